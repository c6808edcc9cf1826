// One row of a code table: a VU snippet and the code words it must compile
// to (code_pattern.h), with the helpers every table test shares.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vucomp/corpus/code_pattern.h"
#include "tests/vucomp/corpus/compile_run.h"

namespace corpus {

struct CodeCase {
    const char *name;     // the test's name
    const char *source;   // a snippet (see the table for how it is wrapped)
    const char *pattern;  // the expected code words
};

inline std::string case_name(const ::testing::TestParamInfo<CodeCase> &info) { return info.param.name; }

// Compiles `source`, requires a clean compilation (no diagnostics) and
// matches the code against `pattern`; returns the compilation for further
// checks.
inline Compilation expect_code(const std::string &source, const std::string &pattern,
                               const std::vector<std::string> &environment = {}) {
    Compilation result = compile_script(source, {}, environment);
    EXPECT_EQ(result.status, 0) << "source:\n" << source << "\ndiagnostics:\n" << result.diagnostics;
    EXPECT_TRUE(diagnostic_lines(result.diagnostics).empty()) << result.diagnostics;
    if (!result.object) {
        ADD_FAILURE() << "no object file for:\n" << source << "\n" << result.read_error;
        return result;
    }
    std::string why = mismatch(*result.object, pattern);
    EXPECT_TRUE(why.empty()) << "source:\n" << source << "\n" << why;
    return result;
}

// Declarations on line 1 that the snippets of the tables use: int and
// string variables, a shared int, int arrays of one and two dimensions
// (array constants -1, -2, -3) and a string array (-4).
inline constexpr const char *SNIPPET_DECLARATIONS =
    "int a, b, c, d; string s, t; shared int h; int x[3], m[2][3], y[]; string sa[2];\n";

// The snippet as the main statement on line 2.
inline std::string main_statement(const std::string &body) {
    return std::string(SNIPPET_DECLARATIONS) + "{ " + body + " }\n";
}

}  // namespace corpus
