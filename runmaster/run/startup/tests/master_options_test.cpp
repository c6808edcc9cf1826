// getargs: the numbered refusals of bad options and settings, the forced
// parameter assignments, the verbosity replacement, the debug levels, the
// workload file list and the launch-mode checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/msgcat/msgcat.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_log.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/run/startup/master_options.h"
#include "runmaster/workload/grammar/wdl_parser.h"
#include "runmaster/workload/reader/workload_reader.h"
#include "runmaster/workload/symbols/run_parameters.h"
#include "runmaster/diagnostics/master_setting_table.h"

// POSIX leaves the declaration of this variable to the program. SetUp hands it to
// init_wdl_workload.
extern char **environ;

namespace {

// Carries the termination reason out of getargs, so that a test can check it after the call was
// abandoned.
struct Terminated {
    int reason;
};
// Throwing unwinds out of the fatal-error path, so the test process survives a refused command
// line and refusal can catch the reason.
void throwing_handler(int reason) { throw Terminated{reason}; }

// Launch mode keeps the console quiet: its fatal lines go to the pipe.
std::string launch_text;
void collect(const char *text) { launch_text += text; }

class MasterOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests below set these variables and never unset them, so clearing them here keeps
        // one test's values, or those of the calling shell, out of the next test.
        for (const char *name : {"ZR_MASTER_DEBUG", "ZR_MASTER_SHM_KEY", "ZR_MASTER_VERBOSITY", "WDL_symbols"})
            unsetenv(name);
        mc_set_pid(1);
        reset_master_settings_for_tests();
        reset_master_diagnostics_for_tests();
        reset_workload_reader_for_tests();
        set_termination_handler(throwing_handler);
        init_wdl_workload(environ);
        init_vuror_cmd();
    }
    void TearDown() override {
        close_master_log();
        clear_wdl_workload();
    }
    // Takes the arguments by value because argv needs writable character pointers. The program
    // name goes in first, since inserting it after the pointers were taken could move the strings.
    // The closing null pointer is not part of the count passed to getargs.
    MasterOptions parse(std::vector<std::string> args) {
        args.insert(args.begin(), "runmaster");
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return getargs(static_cast<int>(args.size()), argv.data());
    }
    // The catalog identity of the fatal error a command line gives.
    std::string refusal(std::vector<std::string> args) {
        // The text is shared by all tests, so a line left from an earlier case would be taken for
        // this one's refusal.
        launch_text.clear();
        set_launch_message_sink(collect);
        testing::internal::CaptureStderr();
        try {
            parse(std::move(args));
        } catch (const Terminated &t) {
            EXPECT_EQ(t.reason, -1);
            // A fatal line can reach stderr or the launch sink depending on the mode, so both are
            // searched as one text.
            std::string err = testing::internal::GetCapturedStderr() + launch_text;
            // An identity such as RMA-16-007 is 10 characters long, so the cut drops the message
            // text behind it. Without an identity the whole text is returned, which makes the
            // failed comparison readable.
            std::size_t at = err.find("RMA-");
            return at == std::string::npos ? err : err.substr(at, 10);
        }
        // The capture must be ended on the accepted path too, because googletest allows only one
        // stderr capture at a time.
        testing::internal::GetCapturedStderr();
        return "accepted";
    }
};

// For -k the cases place 255 inside the range and -1 and 300 outside it. The -t case lacks its
// value and gives the same number as -q.
TEST_F(MasterOptionsTest, RefusedOptionsAndTheirNumbers) {
    struct Case {
        std::vector<std::string> args;
        const char *identity;
    } cases[] = {
        {{"-k", "300"}, "RMA-16-007"}, {{"-k", "-1"}, "RMA-16-007"}, {{"-k", "255"}, "accepted"},
        {{"-w", "2"}, "RMA-16-008"},   {{"-w", "x"}, "RMA-16-008"},  {{"-w", "0"}, "accepted"},
        {{"-C", "0.1"}, "RMA-16-009"}, {{"-C", "x"}, "RMA-16-009"},  {{"-C", "9"}, "accepted"},
        {{"-q"}, "RMA-16-011"},        {{"-t"}, "RMA-16-011"},       {{"-n", "1x"}, "RMA-16-903"},
    };
    for (const Case &c : cases) {
        // Settings made by an accepted case, such as -k 255, must not carry over into the next
        // one.
        reset_master_settings_for_tests();
        EXPECT_EQ(refusal(c.args), c.identity) << c.args[0];
    }
}

TEST_F(MasterOptionsTest, KeyOffsetFromTheEnvironmentIsCheckedBeforeTheOptions) {
    setenv("ZR_MASTER_SHM_KEY", "300", 1);
    // The table has to be read again after each setenv for getargs to see the new value.
    read_master_setting_table();
    // The option value 5 is valid by itself, yet the environment's 300 is refused first and with
    // its own number, 006 instead of 007.
    EXPECT_EQ(refusal({"-k", "5"}), "RMA-16-006");
    setenv("ZR_MASTER_SHM_KEY", "12", 1);
    read_master_setting_table();
    EXPECT_EQ(parse({}).key_offset, 12);
    // A valid option wins over a valid environment value: 5 replaces 12.
    EXPECT_EQ(parse({"-k", "5"}).key_offset, 5);
}

TEST_F(MasterOptionsTest, RunTimeUsersAndSeedAreForcedAssignments) {
    testing::internal::CaptureStderr();
    // The option -t is given twice to show that the later assignment wins, 90 over 60, and that
    // the repetition raises no warning.
    MasterOptions o = parse({"-t", "60", "-n", "10", "-S", "7", "-t", "90"});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(int_param(IntParam::Run_time).value, 90);
    EXPECT_EQ(int_param(IntParam::N_users).value, 10);
    EXPECT_EQ(int_param(IntParam::Seed).value, 7);
    EXPECT_TRUE(o.n_given);
    EXPECT_EQ(o.raw_n, 10);
    EXPECT_EQ(master_warning_count(), 0);
}

TEST_F(MasterOptionsTest, VerbosityFromTheEnvironmentReplacesOnlyGivenLetters) {
    setenv("ZR_MASTER_VERBOSITY", "z", 1);
    read_master_setting_table();
    // With -v given, the environment's z takes the place of p instead of being added to it.
    parse({"-v", "p"});
    EXPECT_TRUE(master_verbosity('z'));
    EXPECT_FALSE(master_verbosity('p'));
    reset_master_settings_for_tests();
    // Without -v the letter z stays off, although the variable is still set in the environment.
    parse({});
    EXPECT_FALSE(master_verbosity('z'));
}

TEST_F(MasterOptionsTest, DebugLevelsFromTheEnvironment) {
    struct Case {
        const char *value;
        int debug, agent;
    } cases[] = {{"1", 1, 0}, {"yes", 1, 0}, {"3", 3, 3}, {"2", 2, 2}};
    // A value that is not a number counts as level 1. The agent level stays 0 at level 1 and
    // follows the debug level at 2 and 3.
    for (const Case &c : cases) {
        reset_master_settings_for_tests();
        setenv("ZR_MASTER_DEBUG", c.value, 1);
        read_master_setting_table();
        testing::internal::CaptureStderr();
        parse({});
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(master_debug_level(), c.debug) << c.value;
        EXPECT_EQ(master_agent_debug_level(), c.agent) << c.value;
        EXPECT_NE(err.find("getargs(): debug = " + std::to_string(c.debug)), std::string::npos);
    }
}

TEST_F(MasterOptionsTest, WorkloadFilesDefinitionsAndFlags) {
    // The first plain word ends the options, so the -x behind one.wdl is taken as a workload file.
    MasterOptions o = parse({"-m", "-C", "4.1", "-D", "A=1 2", "-I", "fx", "one.wdl", "-x"});
    EXPECT_TRUE(o.preprocess);
    EXPECT_TRUE(o.compatible_release);
    EXPECT_EQ(o.workload_files, (std::vector<std::string>{"one.wdl", "-x"}));
    EXPECT_TRUE(stop_letter('f'));
    std::vector<std::string> argv = vuror_arguments("s.wdl");
    ASSERT_EQ(argv.size(), 4u);
    // The blank inside the definition stays within a single argument; splitting there would make
    // five arguments instead of four.
    EXPECT_EQ(argv[1], "-DA=1 2");
    EXPECT_EQ(argv[3], "s.wdl");
    // With no file on the command line the list holds the default name wdf. Release 3.5 leaves the
    // compatibility flag off, where 4.1 set it.
    EXPECT_EQ(parse({"-C", "3.5"}).workload_files, std::vector<std::string>{"wdf"});
    EXPECT_FALSE(parse({"-C", "3.5"}).compatible_release);
}

// Out-of-range numbers are accepted and clamped, while an empty text, a lone sign, a trailing
// blank or a hexadecimal prefix is refused. The lowest value is written as a subtraction because
// 2147483648 does not fit an int.
TEST(OptionNumbers, WholeNumbersSaturatedToThirtyTwoBits) {
    struct Case {
        const char *text;
        bool ok;
        long value;
    } cases[] = {{"0", true, 0},
                 {"-5", true, -5},
                 {"+7", true, 7},
                 {"99999999999", true, 2147483647},
                 {"-99999999999", true, -2147483647 - 1},
                 {"", false, 0},
                 {"-", false, 0},
                 {"1 ", false, 0},
                 {"0x10", false, 0}};
    for (const Case &c : cases) {
        long v = 0;
        EXPECT_EQ(parse_option_number(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// Blanks and tabs both separate, and runs of them at either end yield no empty words.
TEST(SideCommand, SplitAtBlanks) {
    EXPECT_EQ(split_side_command("  runwatch -x\t-y  "), (std::vector<std::string>{"runwatch", "-x", "-y"}));
    EXPECT_TRUE(split_side_command("   ").empty());
}

}  // namespace
