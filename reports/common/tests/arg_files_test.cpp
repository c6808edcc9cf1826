// Argument files: their lines replace the command line after the kept
// arguments; files are deleted only once the new command line stands, and a
// failing file leaves every file and the old command line in place.
#include <gtest/gtest.h>

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include "reports/common/arg_files.h"
#include "reports/common/tests/report_test_support.h"

namespace {

using reports_test::channel_text;
using reports_test::ChannelCapture;
using reports_test::file_exists;
using reports_test::TempDir;
using reports_test::write_file;

std::vector<std::string> args_of(const ArgVector &v) {
    std::vector<std::string> out;
    for (int i = 0; i < v.argc(); ++i) out.push_back(v[i]);
    return out;
}

// The pointers lead into texts, which ends with this function, so the tests depend on ArgVector
// holding its own copy of the strings.
ArgVector make_args(std::vector<std::string> texts) {
    std::vector<char *> p;
    for (std::string &t : texts) p.push_back(t.data());
    return ArgVector(static_cast<int>(p.size()), p.data());
}

TEST(ReportsArgFiles, LinesEndedByANewlineAreTheArguments) {
    ChannelCapture channel;
    TempDir dir;
    std::string path = dir.file("args");
    // Covers four line forms: a carriage return before the newline is dropped, an empty line stays
    // as an empty argument, a plain line is taken as it is, and the last text, lacking a newline,
    // is left out.
    write_file(path, "-o\r\nout.txt\n\n-v\nct\nno newline");
    std::optional<std::vector<std::string>> lines = read_arg_file(path);
    // Stops the test here if there is no list, because the next line dereferences it.
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, (std::vector<std::string>{"-o", "out.txt", "", "-v", "ct"}));
    EXPECT_TRUE(file_exists(path));  // reading alone deletes nothing
    EXPECT_EQ(channel.bytes(), "");
}

TEST(ReportsArgFiles, SpliceReplacesTheTailAndDeletesTheFile) {
    ChannelCapture channel;
    TempDir dir;
    std::string path = dir.file("args");
    write_file(path, "-c\nlogin\n-u\n1-3\n");
    ArgVector args = make_args({"performance", "-a", path, "-x", "dropped"});
    // The first three arguments are kept and the file adds four, so the new count is 3 + 4 = 7;
    // "-x" and "dropped" are gone.
    EXPECT_EQ(splice_arg_file(args, 3, path), 7);
    EXPECT_EQ(args_of(args), (std::vector<std::string>{"performance", "-a", path, "-c", "login", "-u", "1-3"}));
    // The vector must still end in a null pointer at argv[argc], as for a program's own argv.
    EXPECT_EQ(args.argv()[7], nullptr);
    EXPECT_FALSE(file_exists(path));
    EXPECT_EQ(channel.bytes(), "");

    // getopt goes on over the new vector.
    optind = 3;
    // Keeps getopt from printing its own messages to standard error.
    opterr = 0;
    std::string seen;
    // Scanning starts at index 3, the first argument from the file, so the kept "-a" is not seen
    // again. Every option in the string takes a value, which is why optarg can be appended for
    // each.
    for (int c; (c = getopt(args.argc(), args.argv(), "+a:c:u:")) != -1;)
        seen += static_cast<char>(c) + std::string(optarg) + ";";
    EXPECT_EQ(seen, "clogin;u1-3;");
}

TEST(ReportsArgFiles, AFailingFileKeepsTheCommandLineAndEveryFile) {
    ChannelCapture channel(19);
    TempDir dir;
    std::string first = dir.file("one"), missing = dir.file("two");
    write_file(first, "-c\nlogin\n");
    ArgVector args = make_args({"status", "-a", "x", "-r"});
    // The first file reads well and the second does not exist. The result is the old count of 4,
    // and "-r" beyond the kept three is still there, so nothing from the first file was applied.
    EXPECT_EQ(splice_arg_files(args, 3, {first, missing}), 4);
    EXPECT_EQ(args_of(args), (std::vector<std::string>{"status", "-a", "x", "-r"}));
    // The readable file must survive too, since its arguments were not used.
    EXPECT_TRUE(file_exists(first));
    // Two warnings, in this order: why the file failed, then that the command line is unchanged.
    // Both name only the missing file.
    EXPECT_EQ(channel.bytes(), channel_text('w', "RSP-54-213 cannot open the argument file " + missing) +
                                   channel_text('w', "RSP-54-229 the arguments of " + missing +
                                                         " are not used; the command line stays as it was"));
}

TEST(ReportsArgFiles, SeveralFilesInOrderAndOnlyRegularFilesDeleted) {
    ChannelCapture channel;
    TempDir dir;
    std::string a = dir.file("a"), b = dir.file("b"), fifo = dir.file("fifo");
    write_file(a, "-c\nx\n");
    write_file(b, "-r\n");
    ArgVector args = make_args({"result", "-a", a + "," + b});
    // Three kept arguments, two from the first file and one from the second make 6, in the order
    // the files are listed.
    EXPECT_EQ(splice_arg_files(args, 3, {a, b}), 6);
    EXPECT_EQ(args_of(args), (std::vector<std::string>{"result", "-a", a + "," + b, "-c", "x", "-r"}));
    EXPECT_FALSE(file_exists(a));
    EXPECT_FALSE(file_exists(b));

    // Must succeed for the checks below to mean anything: with no fifo there, the read would fail
    // merely because the path is missing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(read_arg_file(fifo));  // not read (it would block), so not used
    // Called directly, because a splice would stop at the failed read and never reach the
    // deletion.
    delete_arg_file(fifo);
    EXPECT_TRUE(file_exists(fifo));
}

}  // namespace
