/*
 * Runs the argument mapping alone, without starting cpp, and compares the whole resulting vector,
 * so a moved, missing or extra word fails. Refusal cases compare the error text only.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/edgcpfe/cpp_arguments.h"

namespace {

using Args = std::vector<std::string>;

TEST(EdgcpfeArguments, MapsTheCompilersVectorInOrder) {
    CppCommand c = cpp_command({"--diag_suppress=9", "--preprocess", "-IInclude", "-I/root/include", "-DA=1", "-DB",
                                "-o", "/tmp/x/out.i", "/tmp/x/blank_a.s"});
    ASSERT_EQ(c.error, "");
    EXPECT_EQ(c.argv, (Args{"cpp", "-E", "-x", "c", "-undef", "-nostdinc", "-w", "-IInclude", "-I/root/include",
                            "-DA=1", "-DB", "-o", "/tmp/x/out.i", "/tmp/x/blank_a.s"}));
}

TEST(EdgcpfeArguments, SeparateValuesAndDashNamesAreMadeSafe) {
    // The word after -o is taken as its value before the option checks see it, so "-out" is
    // accepted here and becomes "./-out".
    CppCommand c = cpp_command({"-I", "inc", "-D", "X", "-o", "-out", "in.s"});
    ASSERT_EQ(c.error, "");
    EXPECT_EQ(c.argv,
              (Args{"cpp", "-E", "-x", "c", "-undef", "-nostdinc", "-w", "-Iinc", "-DX", "-o", "./-out", "in.s"}));
}

TEST(EdgcpfeArguments, RefusesWhatCppWouldReadDifferently) {
    struct Case {
        Args args;
        const char *error;
    } cases[] = {
        {{}, "no input file"},
        {{"a.s", "b.s"}, "more than one input file: b.s"},
        {{"-include", "/etc/passwd", "a.s"}, "unknown option -include"},
        {{"a.s", "-o"}, "-o needs a value"},
        {{"a.s", "-D"}, "-D needs a value"},
    };
    for (const Case &c : cases) EXPECT_EQ(cpp_command(c.args).error, c.error);
}

}  // namespace
