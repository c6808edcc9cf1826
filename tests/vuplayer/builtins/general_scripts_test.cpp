// The general built-ins as a user meets them: VU scripts compiled by the
// staged vucomp and run by the staged vuplayer, each with the output it
// must print (print ends every item with a blank), the exit status and
// what it must write to the user's error output.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/fixtures/command_events/command_events.h"
#include "tests/vuplayer/builtins/vu_script_runner.h"

namespace {

struct ScriptCase {
    const char *name;
    const char *body;  // the statements of the script's main block
    const char *out;   // its whole standard output
};

// Every script declares one shared variable before its main block.
std::string script_of(const char *body) { return std::string("shared int h;\n{\n") + body + "\n}\n"; }

// Brackets show empty results: print "[" + x + "]".
const ScriptCase STRING_CASES[] = {
    {"substr cuts n to the end", R"(print "[" + substr("abcde", 4, 10) + "]";)", "[de] "},
    {"substr past the end is empty", R"(print "[" + substr("abcde", 6, 1) + "]";)", "[] "},
    {"subfield leading empty field",
     R"(print "[" + subfield(",a,,b", ",", 1) + "|" + subfield(",a,,b", ",", 2) + "|" +
              subfield(",a,,b", ",", 3) + "|" + subfield(",a,,b", ",", 4) + "]";)",
     "[|a|b|] "},
    {"trans star rule and deletion", R"(print trans("abcd", "abc", "x*") + " " + trans("abcd", "abc", "x");)",
     "xxxd xd "},
    {"sqtrans squeezes repeats", R"(print sqtrans("aab", "ab", "xx");)", "x "},
    {"strset stops at 255", R"(print strlen(strset(250, 300)), stoc(strset(250, 300), 6);)", "6 255 "},
    {"strset empty range", R"(print "[" + strset(9, 8) + "]";)", "[] "},
    {"mkprintable escapes", R"(print mkprintable(ctos(9)) + mkprintable(ctos(128)) + mkprintable("a\\b");)",
     "\\t\\200a\\\\b "},
    {"searches", R"(print cindex("abcabc", 99), lcindex("abcabc", 97), sindex("hello", "lo"),
             lsindex("hello", "lh"), lsindex("", "a"), strspan("aabba", "ab", 2), strstr("hello", "ll"),
             strstr("x", ""), stoc("abc", 0), stoc("abc", 4);)",
     "3 4 3 4 0 4 3 1 0 0 "},
    {"character builders", R"(print "[" + ctos(65) + ctos(0) + strrep(122, 3) + strrep(0, 2) + "]",
             strlen(strneg("ab"));)",
     "[Azzz] 253 "},
    {"numbers and texts", R"(print atoi("42x"), itoa(-5) + "!", abs(-7), abs(7), strlen("four");)", "42 -5! 7 7 4 "},
    {"base64", R"(print base64_encode("foobar") + " " + base64_encode("fo") + " " + base64_decode("Zm9vYmFy") +
             " [" + base64_decode("Zm9") + base64_decode("Zm9v!A==") + "]";)",
     "Zm9vYmFy Zm8= foobar [] "},
};

// Loops that run more passes than the value stack has words.
const ScriptCase LOOP_CASES[] = {
    {"for loop of many passes", R"(int i, n; string s; n = 0;
        for (i = 0, s = ""; i < 20000; i++, s = "x") n += 2;
        print n, s;)",
     "40000 x "},
    {"while and do loops of many passes", R"(int i; i = 0; while (i < 20000) i++; do i--; while (i > 0);
        print i;)",
     "0 "},
};

const ScriptCase PROCESS_CASES[] = {
    {"process environment", R"(putenv("ZR_BUILTIN_PROBE=5");
        print getenv("ZR_BUILTIN_PROBE") + "[" + getenv("ZR_BUILTIN_UNSET") + "]";)",
     "5[] "},
    {"tempnam gives a POSIX path", R"(string t; t = tempnam("", "");
        print stoc(t, 1) == 47, sindex(t, "\\:"), unlink(t);)",
     "1 0 0 "},
    {"system gives the wait status", R"(print system("exit 3"), system("true");)", "768 0 "},
    {"tod and time", R"(print strlen(tod()), time() >= 0, log_msg("hello") >= 0;)", "24 1 1 "},
    {"random streams repeat after srand", R"(int a, b; srand(7); a = rand(); srand(7); b = rand();
        print a == b, uniform(3, 3), userlist_member("x"), userlist_length("x"), srand(1), negexp(10) >= 0;)",
     "1 3 0 0 1 1 "},
    {"display writes to the output", R"(print display("shown;");)", "shown;1 "},
    {"delay scaled to nothing", R"(int t; set Delay_dly_scale = 0; t = delay(3000); print t < 1000;)", "1 "},
    {"delay below one", R"(print delay(0);)", "0 "},
    {"environment push, eval, pop", R"(int before; before = eval Timeout_val; push Timeout_val = 77;
        print eval Timeout_val; pop Timeout_val; print eval Timeout_val == before;)",
     "77 1 "},
    {"shared wait inside and outside the bounds", R"(int seen;
        print wait(&h, 0, 5, 4, 0, &seen), seen, wait(&h, 0, 3, 1, 0), h;)",
     "1 4 0 4 "},
    {"list settings as banks", R"(set Logout_seq = bank("q", "r", 5);
        print (eval Logout_seq)[string][2], (eval Logout_seq)[int][1];)",
     "r 5 "},
    {"shared wait times out", R"(print wait(&h, 9, 9, 0, 1), h;)", "0 0 "},
    {"bank values", R"(print bank("x", 3, "y")[string][2] + "", bank(1, 2)[int][2];)", "y 2 "},
};

class GeneralScripts : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(GeneralScripts, PrintsWhatTheBuiltinsGive) {
    const ScriptCase &c = GetParam();
    VuScriptRunner runner;
    VuScriptRun r = runner.run(script_of(c.body));
    ASSERT_EQ(r.compile_status, 0) << c.name << ": " << r.compile_err;
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
}

std::string case_name(const ::testing::TestParamInfo<ScriptCase> &info) {
    std::string name;
    for (const char *p = info.param.name; *p != 0; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Strings, GeneralScripts, ::testing::ValuesIn(STRING_CASES), case_name);
INSTANTIATE_TEST_SUITE_P(Process, GeneralScripts, ::testing::ValuesIn(PROCESS_CASES), case_name);
INSTANTIATE_TEST_SUITE_P(Loops, GeneralScripts, ::testing::ValuesIn(LOOP_CASES), case_name);

TEST(GeneralScriptExits, TaskExitEndsOnlyTheScript) {
    VuScriptRunner runner;
    VuScriptRun r = runner.run("{\n  print 1;\n  task_exit(\"enough\");\n  print 2;\n}\n");
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1 ");
    EXPECT_NE(r.err.find(" exited at user's requrest with message:\nenough\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("Script ", 0), 0u) << r.err;
}

TEST(GeneralScriptExits, UserExitEndsTheUserWithItsStatus) {
    VuScriptRunner runner;
    VuScriptRun r = runner.run("{\n  print 1;\n  user_exit(4, \"stop here\");\n  print 2;\n}\n");
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(r.out, "1 ");
    EXPECT_NE(r.err.find(" with status=4 and message:\nstop here\n"), std::string::npos) << r.err;
}

// Whether the process took the signal over within the time: it blocks it for
// its signal thread ("SigBlk" of the main thread in /proc) or catches it
// ("SigCgt"). Before that the signal's default action would end the process.
bool wait_until_handled(pid_t pid, int signal_number, int seconds) {
    const unsigned long long bit = 1ull << (signal_number - 1);
    for (int i = 0; i < seconds * 100; ++i) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        if (!status) return false;
        for (std::string line; std::getline(status, line);)
            if ((line.rfind("SigBlk:", 0) == 0 || line.rfind("SigCgt:", 0) == 0) &&
                (std::stoull(line.substr(7), nullptr, 16) & bit) != 0)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The user-defined signal 1 ends a delay early; the script goes on.
TEST(GeneralScriptDelay, FirstUserSignalEndsTheDelay) {
    VuScriptRunner runner;
    VuScriptRun r = runner.run("{\n  int t;\n  t = delay(60000);\n  print t < 30000;\n}\n", {}, {}, [](pid_t pid) {
        // Repeated, in case the first comes before the delay begins
        // (outside a delay the player passes the signal over).
        if (!wait_until_handled(pid, SIGUSR1, 30)) return;
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(pid, SIGUSR1);
        }
    });
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1 ");
}

// The termination signals end the user at once, inside a delay or a wait
// too: the statements after the wait do not run, and the signal's number is
// the exit status. The signal goes once the player has taken it over; when it
// comes before the first wait begins, that wait ends at once all the same.
std::atomic<int> termination_signal{0};

void send_termination_signal(pid_t pid) {
    const int signal_number = termination_signal.load();
    if (wait_until_handled(pid, signal_number, 30)) kill(pid, signal_number);
}

TEST(GeneralScriptDelay, TerminationSignalsEndTheUserInsideItsWaits) {
    struct SignalCase {
        int signal_number;
        const char *body;
    } cases[] = {
        {SIGINT, "delay(4000); print 1; delay(4000); print 2;"},
        {SIGHUP, "wait(&h, 5, 6, 1, 4000); print 1; wait(&h, 5, 6, 1, 4000); print 2;"},
        {SIGQUIT, "delay(4000); print 1; delay(4000); print 2;"},
        {SIGTERM, "delay(4000); print 1; delay(4000); print 2;"},
    };
    for (const SignalCase &c : cases) {
        SCOPED_TRACE(c.body);
        SCOPED_TRACE(c.signal_number);
        termination_signal = c.signal_number;
        VuScriptRunner runner;
        VuScriptRun r = runner.run(script_of(c.body), {}, {}, send_termination_signal);
        ASSERT_EQ(r.compile_status, 0) << r.compile_err;
        EXPECT_EQ(r.status, c.signal_number) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
}

// A compatibility release logs its notice once for each script the user
// runs.
TEST(GeneralScriptExits, CompatibilityNoticeIsLoggedOncePerScript) {
    VuScriptRunner runner;
    VuScriptRun r = runner.run(script_of("print 1;"), {"-C", "2"});
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string messages = command_log::messages_of(command_log::read_user_folder(r.dir));
    const std::string notice = ": runs with the compatibility of 2 release";
    std::size_t count = 0;
    for (std::size_t at = messages.find(notice); at != std::string::npos; at = messages.find(notice, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << messages;
}

TEST(GeneralScriptExits, ErrorsOfTheBuiltinsStopTheUser) {
    struct ErrorCase {
        const char *body, *identity;
    } cases[] = {
        {"unlink(\"/nonexistent/zr/file\");", "VUP-38-004"},
        {"wait(&h, 5, 6);", "VUP-36-070"},
        {"set Think_dist = \"BOGUS\";", "VUP-36-236"},
    };
    for (const ErrorCase &c : cases) {
        VuScriptRunner runner;
        VuScriptRun r = runner.run(script_of(c.body));
        ASSERT_EQ(r.compile_status, 0) << c.body << ": " << r.compile_err;
        EXPECT_EQ(r.status, 255) << c.body;
        EXPECT_NE(r.err.find(c.identity), std::string::npos) << c.body << ": " << r.err;
    }
}

}  // namespace
