// The WDL preprocessor: markers and line counts, definitions and their
// replacement rules, conditionals, includes, and the errors that make it fail.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/vuror/wdl_preprocessor.h"

namespace {

// Each test gets its own directory and its own preprocessor. Within a test, macros stay defined
// from one run to the next.
class WdlPreprocessorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
        char pattern[] = "/tmp/vuror-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // rmdir removes only an empty directory, so the files go first. A path written twice is
        // listed twice, and its second removal fails without effect.
        for (const std::string &f : files_) std::remove(f.c_str());
        rmdir(dir_.c_str());
    }
    std::string write(const std::string &name, const std::string &text) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path) << text;
        files_.push_back(path);
        return path;
    }
    bool run(const std::string &path) {
        // Both streams are emptied so that a test with several runs compares only the latest
        // output.
        out_.str("");
        err_.str("");
        return pre_.run(path, out_, err_);
    }
    std::string dir_;
    std::vector<std::string> files_;
    WdlPreprocessor pre_;
    std::ostringstream out_, err_;
};

TEST_F(WdlPreprocessorTest, EverySourceLineKeepsItsLineAndWordsAreReplaced) {
    // USERSX, USERS2 and 12USERS stay because a macro must match a whole word. Quotes, backquotes
    // and comments keep their text too.
    std::string p = write("a.wdl",
                          "#define USERS 10\n"
                          "N_users = USERS\n"
                          "# comment USERS stays\n"
                          "Results_dir = \"USERS\" # USERS\n"
                          "ASSIGN `USERS` USERSX USERS2 12USERS\n");
    ASSERT_TRUE(run(p)) << err_.str();
    EXPECT_EQ(out_.str(), "#line 1 \"" + p +
                              "\"\n"
                              "\n"
                              "N_users = 10\n"
                              "# comment USERS stays\n"
                              "Results_dir = \"USERS\" # USERS\n"
                              "ASSIGN `USERS` USERSX USERS2 12USERS\n");
}

TEST_F(WdlPreprocessorTest, CommandLineDefinitionsAndConditionals) {
    ASSERT_TRUE(pre_.define("BIG"));
    ASSERT_TRUE(pre_.define("N=7"));
    // A name may not begin with a digit.
    EXPECT_FALSE(pre_.define("1x=2"));
    std::string p = write("c.wdl",
                          "#ifdef BIG\n"
                          "a N\n"
                          "#ifndef BIG\n"
                          "b\n"
                          "#endif\n"
                          "#else\n"
                          "c\n"
                          "#endif\n"
                          "#undef N\n"
                          "d N\n");
    ASSERT_TRUE(run(p)) << err_.str();
    // Ten source lines give ten lines after the marker. "a 7" is the second and "d N" the tenth,
    // with N left alone after its #undef.
    EXPECT_EQ(out_.str(), "#line 1 \"" + p + "\"\n\na 7\n\n\n\n\n\n\n\nd N\n");
}

TEST_F(WdlPreprocessorTest, SelfReferenceIsNotExpandedForever) {
    std::string p = write("s.wdl", "#define A B A\n#define B A\nA\n");
    ASSERT_TRUE(run(p));
    // A becomes "B A". B gives A, which is switched off by then and stays, as does the second A,
    // so the result is "A A".
    EXPECT_EQ(out_.str(), "#line 1 \"" + p + "\"\n\n\nA A\n");
}

TEST_F(WdlPreprocessorTest, IncludeGivesMarkersForTheIncludedAndTheReturn) {
    std::string inc = write("inc.wdl", "x = 1\n");
    std::string p = write("m.wdl", "a\n#include \"inc.wdl\"\nb\n");
    ASSERT_TRUE(run(p)) << err_.str();
    EXPECT_EQ(out_.str(), "#line 1 \"" + p + "\"\na\n#line 1 \"" + inc + "\"\nx = 1\n#line 3 \"" + p + "\"\nb\n");
}

TEST_F(WdlPreprocessorTest, ErrorsNameTheFileAndLineAndFail) {
    // Each message begins with the line number in parentheses, which directly follows the path in
    // the error text.
    struct Case {
        const char *text;
        const char *message;
    } cases[] = {
        {"a\n#include \"missing.wdl\"\n", "(2): cannot open the include file \"missing.wdl\""},
        {"#ifdef X\na\n", "(1): #ifdef or #ifndef without #endif"},
        {"#endif\n", "(1): #endif without #ifdef or #ifndef"},
        {"#ifdef X\n#else\n#else\n#endif\n", "(3): a second #else"},
        {"#define\n", "(1): #define needs a name"},
        {"#include missing\n", "(1): #include needs a file name in double quotes"},
        {"#ifdef\n#endif\n", "(1): #ifdef needs one name"},
    };
    for (const Case &c : cases) {
        std::string p = write("e.wdl", c.text);
        EXPECT_FALSE(run(p)) << c.text;
        EXPECT_NE(err_.str().find(p + c.message), std::string::npos) << err_.str();
    }
    // A missing main file fails as well, with no including line to name.
    EXPECT_FALSE(run(dir_ + "/none.wdl"));
}

TEST_F(WdlPreprocessorTest, RecursiveIncludeStopsWithAnError) {
    // The file includes itself, so only the depth limit can end the run.
    std::string p = write("r.wdl", "#include \"r.wdl\"\n");
    EXPECT_FALSE(run(p));
    EXPECT_NE(err_.str().find("nested too deeply"), std::string::npos);
}

}  // namespace
