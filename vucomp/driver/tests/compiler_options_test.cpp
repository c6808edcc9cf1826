/*
 * Checks that parse_compiler_options turns a command line into a CompilerOptions value and sets
 * the state that other modules keep, such as the line table switch, the release word and the
 * library list. Good command lines are parsed in the test process and both kinds of result are
 * compared. Bad ones end the process, so they run as death tests that match the exit status and
 * the error text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/msgcat/msgcat.h"
#include "vucomp/calls/external_libraries.h"
#include "vucomp/driver/compiler_options.h"
#include "vucomp/driver/diagnostics.h"
#include "vucomp/objfile/line_table.h"
#include "vucomp/objfile/object_file_writer.h"

namespace {

using Args = std::vector<std::string>;

CompilerOptions parse(Args args) {
    // The program name must go in before the pointers are taken, since inserting into the vector
    // moves the strings.
    args.insert(args.begin(), "vucomp");
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(arg.data());
    // The closing null is not counted in the argument count passed below, as with the argv of
    // main.
    argv.push_back(nullptr);
    return parse_compiler_options(static_cast<int>(args.size()), argv.data());
}

class DriverOptions : public ::testing::Test {
protected:
    // Parsing changes state outside the returned value, so each test resets it to keep one test's
    // options out of the next.
    void SetUp() override {
        mc_set_pid(15);
        reset_diagnostics_for_tests();
        set_compiler_phase(PHASE_ARGUMENTS);
        reset_line_table();
        reset_external_libraries();
        vuobj::reset_object_file_writer();
    }
};

TEST_F(DriverOptions, OptionsTakeEffectInOrder) {
    CompilerOptions o = parse({"-s",  "-x", "-w",  "0",  "-o", "out.vux", "-O",         "out.xuv", "-D", "A=1",
                               "-DB", "-C", "3.1", "-C", "4",  "-e",      "x.so, y.so", "a.s",     "-w", "b.s"});
    EXPECT_FALSE(o.line_table);
    EXPECT_FALSE(line_table_enabled());
    EXPECT_FALSE(o.preprocess);
    EXPECT_EQ(o.output, "out.vux");
    EXPECT_EQ(o.swapped_output, "out.xuv");
    EXPECT_TRUE(vuobj::swapped_output_wanted());
    // A definition may follow its option or be joined to it; "-D", "A=1" and "-DB" both end up as
    // single "-D..." strings.
    EXPECT_EQ(o.definitions, (Args{"-DA=1", "-DB"}));
    EXPECT_EQ(vuobj::compiled_release_word(), vuobj::RELEASE_WORD);  // the last "-C" counts
    // One "-e" argument can name several libraries: "x.so, y.so" counts as two.
    EXPECT_EQ(library_count(), 2);
    // Options end at the first source.
    EXPECT_EQ(o.sources, (Args{"a.s", "-w", "b.s"}));
}

TEST_F(DriverOptions, DefaultsReadStandardInputIntoVuOut) {
    CompilerOptions o = parse({});
    EXPECT_TRUE(o.line_table);
    EXPECT_TRUE(o.preprocess);
    EXPECT_EQ(o.output, "VU.out");
    EXPECT_EQ(o.swapped_output, "");
    EXPECT_FALSE(vuobj::swapped_output_wanted());
    EXPECT_EQ(o.sources, Args{"-"});
}

TEST_F(DriverOptions, BadCommandLinesAreFatalUserErrors) {
    struct Case {
        Args args;
        const char *text;
    } cases[] = {
        {{"-w", "2"}, "VUC-46-001: the warning level must be a number from 0 to 1\n"},
        {{"-w", "-1"}, "VUC-46-001: the warning level must be a number from 0 to 1\n"},
        {{"-w", "1x"}, "VUC-46-001: the warning level must be a number from 0 to 1\n"},
        {{"-q", "-o", "x", "a.s"},
         "VUC-46-003: usage: vucomp [-Vsx] [-w warning_level] [-o output_file] "
         "[-C compatible_release]\n\t   [-D define] [-e extern_C_libs] [files]\n"},
        {{"-o"}, "VUC-46-003: usage: vucomp"},
        {{"-C", "6.0"}, "VUC-46-002: "},
    };
    // Each text is matched as a substring after the common heading, so a case may give just the
    // start of its message, as "-o" without a value does.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        EXPECT_EXIT(parse(c.args), ::testing::ExitedWithCode(255),
                    ::testing::HasSubstr(std::string("vucomp: fatal user argument parsing error: \n") + c.text));
    }
}

TEST_F(DriverOptions, UnusableListingPathIsSystemError33) {
    EXPECT_EXIT(parse({"-L", "/nonexistent-folder/pipe"}), ::testing::ExitedWithCode(255),
                ::testing::HasSubstr("vucomp: fatal system argument parsing error: \nVUC-38-033: "
                                     "cannot open the listing channel /nonexistent-folder/pipe, "
                                     "No such file or directory\n"));
}

}  // namespace
