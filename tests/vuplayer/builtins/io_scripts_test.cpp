// Formatted input and output and the VU files, as scripts see them: VU
// sources compiled by the staged vucomp and run by the staged vuplayer,
// each with the output or the error line it must give.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/vuplayer/builtins/vu_script_runner.h"

namespace {

// Compiles and runs short VU statement bodies and compares what the player gives back. script()
// wraps a body in common declarations and braces, and run_cases() takes a table of such bodies
// through one VuScriptRunner, in order. A row without an error must exit with 0 and print its
// exact text; a row with one must exit with 255 and name the error. The rows of a table share the
// runner's folder, so a file written by one row is there for the next. The redirection test calls
// the runner itself, because it passes options and looks into the user's files.
struct ScriptCase {
    const char *name;
    std::string body;    // the statements between the braces
    std::string out;     // exact output, when no error is expected
    const char *error;   // the catalog identity of the fatal error, or null
    const char *detail;  // a part of the error line, or null
};

// Each body gets the same variables, so a row uses these names without declaring them. h is shared
// for the row that expects input into a shared variable to be refused.
const char *const DECLARATIONS = "int n, x, y, c, fd, fd2, ia[4]; string s, t, sa[3];\nshared int h;\n";

std::string script(const std::string &body) { return std::string(DECLARATIONS) + "{\n" + body + "\n}\n"; }

// A row that does not compile ends the whole table, since ASSERT_EQ returns from this function; a
// failed EXPECT lets the following rows run.
void run_cases(VuScriptRunner &runner, const std::vector<ScriptCase> &cases) {
    for (const ScriptCase &c : cases) {
        VuScriptRun r = runner.run(script(c.body));
        ASSERT_EQ(r.compile_status, 0) << c.name << "\n" << r.compile_err;
        if (c.error == nullptr) {
            EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
            EXPECT_EQ(r.out, c.out) << c.name;
            continue;
        }
        // 255 is what the parent sees of an exit status of -1. The row's out is not compared here,
        // so text printed before the error goes unchecked.
        EXPECT_EQ(r.status, 255) << c.name;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << c.name << "\n" << r.err;
        // The detail is searched for on its own, so it may stand anywhere in the error output, not
        // just next to the identity.
        if (c.detail != nullptr) {
            EXPECT_NE(r.err.find(c.detail), std::string::npos) << c.name << "\n" << r.err;
        }
    }
}

// A file that cannot be opened reads as an empty string, the same as an empty file; a test that
// must tell the two apart needs exists().
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

TEST(IoScripts, PrintfFormatsThirtyTwoBitValues) {
    VuScriptRunner runner;
    // Some expected values worked out: -1 is ffffffff under %x and 4294967295 under %u, both its
    // 32-bit pattern. %c prints 321 as 321 - 256 = 65, an A. The text "<7   |z>" has 8 characters,
    // which is the length sprintf returns.
    run_cases(
        runner,
        {
            {"integers as longs of the right sign",
             R"(printf("%d|%x|%X|%o|%u|%5d|%-3d|\n", -5, -1, 255, 8, -1, 42, 7);)",
             "-5|ffffffff|FF|10|4294967295|   42|7  |\n", nullptr, nullptr},
            {"strings, characters and the percent sign", R"(printf("[%5.2s][%s][%c][%%]\n", "abcdef", "", 321);)",
             "[   ab][][A][%]\n", nullptr, nullptr},
            {"the result is the length written", R"(n = printf("abc\n"); printf("%d\n", n);)", "abc\n4\n", nullptr,
             nullptr},
            {"sprintf gives the text and its length",
             R"(n = sprintf(&s, "<%-4d|%s>", 7, "z"); printf("%s %d\n", s, n);)", "<7   |z> 8\n", nullptr, nullptr},
            {"sprintf into an array element", R"(n = sprintf(&sa[1], "%03d", 5); printf("%s %d\n", sa[1], n);)",
             "005 3\n", nullptr, nullptr},
            {"values beyond the format are ignored", R"(printf("%d\n", 1, 2, "x");)", "1\n", nullptr, nullptr},
            {"two flags", R"(printf("%-+d\n", 1);)", "", "VUP-36-220", "'+'"},
            {"no floating point", R"(printf("%f\n", 1);)", "", "VUP-36-220", "'f'"},
            {"a lone percent at the end", R"(printf("abc %");)", "", "VUP-36-222", nullptr},
            {"fewer values than conversions", R"(printf("%d %d\n", 1);)", "", "VUP-36-038", nullptr},
            {"a string for an integer", R"(printf("%d\n", "x");)", "", "VUP-36-039", nullptr},
            {"a huge width", R"(printf("%9999999999d\n", 1);)", "", "VUP-36-220", nullptr},
        });
}

TEST(IoScripts, ScanfFamilyFillsVariables) {
    VuScriptRunner runner;
    // Some expected values worked out: "%*d %d" on "12 34" skips 12 without counting it, so n is 1
    // and x is 34. ff and octal 17 give 255 and 15. "%3c%c" on "xyz!" consumes three characters
    // but stores the code of the first, 120, and the next conversion stores 33 for the exclamation
    // mark.
    run_cases(
        runner,
        {
            {"two strings without width",
             R"(n = sscanf("abc def", "%s %s", &s, &t); printf("%d [%s] [%s]\n", n, s, t);)", "2 [abc] [def]\n",
             nullptr, nullptr},
            {"a suppressed conversion assigns the next to the first variable",
             R"(x = 0; n = sscanf("12 34", "%*d %d", &x); printf("%d %d\n", n, x);)", "1 34\n", nullptr, nullptr},
            {"long forms and hexadecimal",
             R"(n = sscanf("-7 ff 17", "%D %X %o", &x, &y, &c); printf("%d %d %d %d\n", n, x, y, c);)", "3 -7 255 15\n",
             nullptr, nullptr},
            {"a string is read to at most 100 characters",
             "s = \"\"; n = sscanf(\"" + std::string(150, 'q') + "\", \"%s\", &s); printf(\"%d %d\\n\", n, strlen(s));",
             "1 100\n", nullptr, nullptr},
            {"a width before c reads that many characters into its own slot",
             R"(n = sscanf("xyz!", "%3c%c", &x, &y); printf("%d %d %d\n", n, x, y);)", "2 120 33\n", nullptr, nullptr},
            {"into array elements",
             R"(n = sscanf("9 w", "%d %s", &ia[2], &sa[0]); printf("%d %d %s\n", n, ia[2], sa[0]);)", "2 9 w\n",
             nullptr, nullptr},
            {"a scan set", R"(n = sscanf("aab-c", "%[ab]", &s); printf("%d %s\n", n, s);)", "1 aab\n", nullptr,
             nullptr},
            {"nothing matched leaves the variables", R"(x = 5; n = sscanf("zz", "%d", &x); printf("%d %d\n", n, x);)",
             "0 5\n", nullptr, nullptr},
            {"the end of input", R"(n = sscanf("", "%d", &x); printf("%d\n", n);)", "-1\n", nullptr, nullptr},
            {"a format ending inside a scan set", R"(n = sscanf("a", "%[abc", &s);)", "", "VUP-36-221", nullptr},
            {"a width of zero", R"(n = sscanf("a", "%0s", &s);)", "", "VUP-36-220", nullptr},
            {"input into a shared variable", R"(n = sscanf("4", "%d", &h);)", "", "VUP-36-037", "h"},
        });
}

TEST(IoScripts, FilesOpenWriteReadAndClose) {
    VuScriptRunner runner;
    std::string path = runner.dir() + "/data.txt";
    // The path as a quoted VU string, ready to be spliced into the source; the folder's name holds
    // no character that would need an escape.
    std::string q = "\"" + path + "\"";
    // The first row creates data.txt, which later rows open for reading, so it must stay first. It
    // writes "hello 42", a newline, an A and "-3"; after fscanf the position is 8, and the next
    // two reads give the newline and 65. Every row is a new player process, so its first open
    // gives 7 again, and the sixth open without a close gives 12. The last printf of the first row
    // relies on its arguments being evaluated from left to right: read at the end, feof, then
    // close.
    run_cases(
        runner,
        {
            {"write, then read back",
             "fd = open(" + q +
                 ", \"w\"); n = fputs(\"hello 42\\n\", fd); fputc(65, fd); fprintf(fd, \"%d\", -3);"
                 " close(fd); fd = open(" +
                 q +
                 ", \"r\"); c = fgetc(fd); ungetc(c, fd);"
                 " n = fscanf(fd, \"%s %d\", &s, &x); printf(\"%d %d %s %d %d\\n\", fd, c, s, x, ftell(fd));"
                 " c = fgetc(fd); c = fgetc(fd); printf(\"%d\\n\", c); fseek(fd, 0, 2);"
                 " printf(\"%d %d %d\\n\", fgetc(fd), feof(fd), close(fd));",
             "7 104 hello 42 8\n65\n-1 1 0\n", nullptr, nullptr},
            {"append and read-write modes",
             "fd = open(" + q +
                 ", \"w+p\"); fputs(\"ab\", fd); fseek(fd, 0, 0); c = fgetc(fd);"
                 " fflush(fd); fd2 = open(" +
                 q +
                 ", \"a\"); fputs(\"cd\", fd2); close(fd2);"
                 " printf(\"%d %d %d\\n\", c, fd, fd2);",
             "97 7 8\n", nullptr, nullptr},
            {"the table grows when it is full",
             "fd = open(" + q + ", \"r\"); fd = open(" + q + ", \"r\"); fd = open(" + q + ", \"r\"); fd = open(" + q +
                 ", \"r\"); fd = open(" + q + ", \"r\"); fd = open(" + q + ", \"r\"); printf(\"%d\\n\", fd);",
             "12\n", nullptr, nullptr},
            {"standard output by descriptor", R"(fputs("to stdout\n", 1); fprintf(1, "%s\n", "too");)",
             "to stdout\ntoo\n", nullptr, nullptr},
            {"mode rw", "fd = open(" + q + ", \"rw\");", "", "VUP-36-211", "rw"},
            {"mode r++", "fd = open(" + q + ", \"r++\");", "", "VUP-36-211", nullptr},
            {"mode x", "fd = open(" + q + ", \"x\");", "", "VUP-36-211", nullptr},
            {"a file that cannot be opened", "fd = open(\"" + runner.dir() + "/none/x\", \"r\");", "", "VUP-38-086",
             nullptr},
            {"writing to standard input", R"(fputs("x", 0);)", "", "VUP-36-214", "fputs(): stdin"},
            {"reading a file opened for writing", "fd = open(" + q + ", \"w\"); c = fgetc(fd);", "", "VUP-36-215",
             nullptr},
            {"closing a reserved descriptor", R"(close(1);)", "", "VUP-36-213", "stdout"},
            {"a descriptor never opened", R"(c = fgetc(9);)", "", "VUP-36-212", nullptr},
            {"a closed descriptor", "fd = open(" + q + ", \"r\"); close(fd); close(fd);", "", "VUP-36-212", nullptr},
            {"a reserved descriptor without a stream", R"(fputs("x", 3);)", "", "VUP-36-212", nullptr},
            {"a negative descriptor", R"(fprintf(-1, "x");)", "", "VUP-36-212", nullptr},
        });
}

TEST(IoScripts, RedirectionToPerUserFiles) {
    VuScriptRunner runner;
    // A redirected script that writes nothing must leave neither file behind. This has to be
    // checked before the next run, which creates both under the same user number.
    VuScriptRun quiet = runner.run(script("n = 1;"), {"-u", "4", "-r"});
    ASSERT_EQ(quiet.compile_status, 0) << quiet.compile_err;
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_FALSE(exists(runner.dir() + "/o004"));
    EXPECT_FALSE(exists(runner.dir() + "/e004"));

    VuScriptRun loud =
        runner.run(script(R"(printf("into o\n"); fputs("into e\n", 2); n = scanf("%d", &x);)"), {"-u", "4", "-r"});
    // The printf and fputs succeed before scanf stops the script, so both files hold text although
    // the run ends with an error.
    EXPECT_EQ(loud.status, 255);
    EXPECT_EQ(loud.out, "");
    EXPECT_EQ(slurp(runner.dir() + "/o004"), "into o\n");
    // Without an "i" file standard input is closed to the script.
    std::string errors = slurp(runner.dir() + "/e004");
    // Finding the text at position 0 makes this a prefix test: the script's own line must come
    // before the player's error.
    EXPECT_EQ(errors.rfind("into e\n", 0), 0u) << errors;
    EXPECT_NE(errors.find("VUP-36-212"), std::string::npos) << errors;

    // With an "i" file the script reads it as its standard input.
    std::ofstream(runner.dir() + "/i004") << "42 rest\n";
    // The exact match also shows that o004 starts anew in each run, as "into o" from the run
    // before must be gone. scanf stops after 42, and the rest of the input line stays unread.
    VuScriptRun input = runner.run(script(R"(n = scanf("%d", &x); printf("%d %d\n", n, x);)"), {"-u", "4", "-r"});
    EXPECT_EQ(input.status, 0) << slurp(runner.dir() + "/e004");
    EXPECT_EQ(slurp(runner.dir() + "/o004"), "1 42\n");
}

}  // namespace
