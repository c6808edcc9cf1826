/*
 * Checks how compile_source counts top-level statements and when it reports error 1, with no real
 * source text. The fixture loads a list of parser results, runs compile_source and returns what
 * that wrote to standard error; the parse_script defined here hands out the results. The
 * Compilation object outlives each run within a test, so two runs stand for two sources of one
 * compilation.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/msgcat/msgcat.h"
#include "vucomp/constants/string_pool.h"
#include "vucomp/driver/compiler_main.h"
#include "vucomp/driver/diagnostics.h"
#include "vucomp/driver/parse_script.h"
#include "vucomp/lexer/lexer.h"

// This test program's parser: returns the scripted results one by one
// (1: a top-level statement ended, 0: the source ended). It takes the place
// of the library's parse_script.
namespace {
std::vector<int> parser_results;
std::size_t parser_calls = 0;
}  // namespace

// Once the list is used up this keeps returning 0, so a further call sees the end of the source.
int parse_script() { return parser_calls < parser_results.size() ? parser_results[parser_calls++] : 0; }

namespace {

class DriverCompileSource : public ::testing::Test {
protected:
    void SetUp() override {
        mc_set_pid(15);
        reset_diagnostics_for_tests();
        reset_lexer();
        init_string_pool();
        set_source_file("m.s");
        set_current_line(3);
        parser_calls = 0;
    }
    std::string compile(std::vector<int> results) {
        parser_results = std::move(results);
        parser_calls = 0;
        ::testing::internal::CaptureStderr();
        compile_source(compilation);
        return ::testing::internal::GetCapturedStderr();
    }
    Compilation compilation;
};

TEST_F(DriverCompileSource, SecondMainStatementIsErrorOneOnceAcrossSources) {
    EXPECT_EQ(compile({1, 0}), "");
    // The first run left the count at 1, so these three bring it to 4.
    std::string text = compile({1, 1, 1, 0});  // the next source: three more
    EXPECT_EQ(compilation.top_level_statements, 4);
    EXPECT_EQ(error_count(), 1);
    std::string error1 = std::string(mc_get_msg_identity(0, 3, 5, 1)) + ": ";
    EXPECT_EQ(text, "m.s(3): " + error1 + "a name or main statement is given twice: \n");
}

TEST_F(DriverCompileSource, ANewCompilationCountsFromNothing) {
    EXPECT_EQ(compile({1, 0}), "");
    // The diagnostics are not reset here, so the error count of 0 covers both runs.
    compilation = Compilation{};
    EXPECT_EQ(compile({1, 0}), "");
    EXPECT_EQ(compilation.top_level_statements, 1);
    EXPECT_EQ(error_count(), 0);
}

TEST_F(DriverCompileSource, NoErrorOneAfterEarlierErrors) {
    ::testing::internal::CaptureStderr();
    report_error(1, "x");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(compile({1, 1, 0}), "");
    EXPECT_EQ(error_count(), 1);
}

}  // namespace
