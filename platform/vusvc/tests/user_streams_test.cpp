// The user's streams: reopening standard output and error on per-user
// files, the text outputs through the record's callbacks, formatted reads
// with an argument vector, and the files' creation mode.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/vusvc/vusvc.h"

namespace {

// Runs the stream calls against real files in a temporary folder that each test gets anew, then
// reads the files back to see what arrived. The reopened streams and the record's callbacks are
// process-wide and outlive a test, so a test that sets callbacks must clear them again.
std::string read_file(const std::string &path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class VusvcUserStreams : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/vusvc-streams-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

TEST_F(VusvcUserStreams, ReopenedOutputsReceiveThePrints) {
    FILE *out = tss_freopen_stdout((dir + "/o007").c_str());
    FILE *err = tss_freopen_stderr((dir + "/e007").c_str());
    ASSERT_NE(out, nullptr);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(tss_getstdout(), out);
    // setbuf is only valid before the first read or write on the stream, hence its place ahead of
    // the prints.
    EXPECT_EQ(tss_setbuf(err, nullptr), 0);
    EXPECT_EQ(tss_print("to out\n"), 0);
    EXPECT_EQ(tss_eprint("to err\n"), 0);
    EXPECT_EQ(TSSDisplay("shown\n"), 0);  // no callback: standard output
    EXPECT_EQ(tss_fprintf(tss_getstdout(), "%d-%s\n", 5, "x"), 4);
    // Output to a file is buffered, so without this flush the read below could find it empty;
    // tss_eprint flushes by itself.
    EXPECT_EQ(tss_fflush(out), 0);
    EXPECT_EQ(read_file(dir + "/o007"), "to out\nshown\n5-x\n");
    EXPECT_EQ(read_file(dir + "/e007"), "to err\n");
    struct stat st {};
    ASSERT_EQ(stat((dir + "/o007").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0007, 0u);  // never world-accessible
    // The new file is opened before the old stream is closed, so a missing folder leaves the slot
    // untouched.
    EXPECT_EQ(tss_freopen_stdout((dir + "/no/such/o007").c_str()), nullptr);
    EXPECT_EQ(tss_getstdout(), out);  // a failed reopen keeps the stream
}

TEST_F(VusvcUserStreams, CallbacksTakeTheServicesTexts) {
    static std::string errors, outputs;
    errors.clear();
    outputs.clear();
    // The callbacks are plain function pointers, so the lambdas cannot capture; that is why the
    // strings are static.
    tee_data()->write_error_text = [](const char *t) { errors += t; };
    tee_data()->write_output_text = [](const char *t) { outputs += t; };
    TSSePrint("bad\n");
    TSSDisplay("good\n");
    tee_data()->write_error_text = nullptr;
    tee_data()->write_output_text = nullptr;
    EXPECT_EQ(errors, "bad\n");
    EXPECT_EQ(outputs, "good\n");
}

TEST_F(VusvcUserStreams, ScanWithAnArgumentVectorAndStdioCalls) {
    std::string path = dir + "/i007";
    std::ofstream(path) << "42 word 7\n";
    FILE *in = tss_fopen(path.c_str(), "r");
    ASSERT_NE(in, nullptr);
    int a = 0, b = 0;
    char word[16] = "";
    void *args[] = {&a, word, &b};
    // A width of 15 leaves room for the null in word[16].
    EXPECT_EQ(tss_fscanf(in, "%d %15s %d", 3, args), 3);
    EXPECT_EQ(a, 42);
    EXPECT_STREQ(word, "word");
    EXPECT_EQ(b, 7);
    // The last %d stops after the 7, leaving the newline unread.
    EXPECT_EQ(tss_fgetc(in), '\n');
    EXPECT_EQ(tss_fgetc(in), EOF);
    EXPECT_EQ(tss_feof(in), 1);
    // A successful seek also clears the end-of-file mark.
    EXPECT_EQ(tss_fseek(in, 0, SEEK_SET), 0);
    EXPECT_EQ(tss_ftell(in), 0);
    EXPECT_EQ(tss_ungetc('x', in), 'x');
    EXPECT_EQ(tss_fgetc(in), 'x');
    EXPECT_EQ(tss_ferror(in), 0);
    // The limit is 32, and the count is refused before args, which holds three pointers, is read.
    EXPECT_EQ(tss_fscanf(in, "%d", 33, args), EOF);  // more pointers than it takes
    fclose(in);
    EXPECT_EQ(tss_fopen(path.c_str(), "x"), nullptr);
    EXPECT_EQ(tss_fputs("x", nullptr), EOF);
}

}  // namespace
