// Run parameter assignment: limits, allowed values, repeated assignment
// with "=" and ":=", the user-limit defaults and the run-parameter listing.
#include <gtest/gtest.h>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/workload/grammar/tests/wdl_test_fixture.h"
#include "runmaster/workload/symbols/run_parameters.h"
#include "runmaster/workload/symbols/symbol_table.h"

namespace {
// Checks run parameters by parsing short WDL texts and then reading the parameter records, the
// warning count and the printed output. Records keep their values from one parse to the next
// within a test, and the tests of repeated and refused assignments depend on that.
class WdlRunParameterTest : public WdlTest {};

TEST_F(WdlRunParameterTest, DefaultsAndLimits) {
    EXPECT_EQ(int_param(IntParam::N_users).value, 1);
    EXPECT_EQ(int_param(IntParam::Start_time).value, 15);
    // The table holds a marker for this default, not a number; it reads as the user limit 65535
    // once the defaults are set, and default_is_limit records where the value came from.
    EXPECT_EQ(int_param(IntParam::Total_term_cnt).value, 65535);
    EXPECT_TRUE(int_param(IntParam::Total_term_cnt).default_is_limit);
    EXPECT_EQ(int_param(IntParam::Seed).maximum, 2147483647);
    EXPECT_STREQ(str_param(StrParam::Line_suffix).value, "%02d");
    EXPECT_STREQ(str_param(StrParam::VUbin_dir).value, "/usr/Strova/bin");
    EXPECT_STREQ(str_param(StrParam::Preremove_files).value, "uedo");

    struct Case {
        const char *text;
        const char *diagnostic;
    } cases[] = {
        {"Start_time = 2", "RMA-15-085"},       {"Cleanup_time = 29", "RMA-15-085"},
        {"Recv_buf_size = 4097", "RMA-15-086"}, {"N_users = 65536", "RMA-15-086"},
        {"Quiet_mode = \"on\"", "RMA-15-087"},  {"VUcompatible = \"6.0\"", "RMA-15-087"},
    };
    // The integer cases lie one step outside a limit: 2 is under the minimum 3, 29 under 30, 4097
    // over 4096 and 65536 over 65535. Too small gives message 085, too large 086, and a text
    // missing from the allowed list 087.
    for (const Case &c : cases) {
        const std::string output = parse(c.text);
        EXPECT_EQ(count(output, c.diagnostic), 1) << c.text << output;
    }
    // A refused assignment leaves the record as it was, so the defaults 15, 8 and OFF are still
    // there after all six cases.
    EXPECT_EQ(int_param(IntParam::Start_time).value, 15);
    EXPECT_EQ(int_param(IntParam::Recv_buf_size).value, 8);
    EXPECT_STREQ(str_param(StrParam::Quiet_mode).value, "OFF");
    const std::string releases = parse("VUcompatible = \"0.9\"");
    // The message lists the allowed values in table order, joined by a comma and a space, so a
    // change to the releases table also changes this text.
    EXPECT_NE(releases.find("1.0, 1.1, 2.0, 2.1, 2.2, 3.0, 3.1, 3.2, 3.3, 3.4, 3.5, 4.0, 4.1, 5.0, 5.1"),
              std::string::npos)
        << releases;
    EXPECT_NE(parse("Quiet_mode = \"x\"").find("ON, OFF"), std::string::npos);
}

TEST_F(WdlRunParameterTest, RepeatedAssignmentKeepsTheFirstUnlessForced) {
    // Both names are assigned twice with "=", so each second value is dropped with one warning: 21
    // for the integer, 22 for the string.
    std::string output = parse("Run_time = 60\nRun_time = 90\nTask_dir = \"a\"\nTask_dir = \"b\"\n");
    EXPECT_EQ(int_param(IntParam::Run_time).value, 60);
    EXPECT_STREQ(str_param(StrParam::Task_dir).value, "a");
    EXPECT_EQ(count(output, wwarn(21)), 1) << output;
    EXPECT_EQ(count(output, wwarn(22)), 1);
    // The count is taken before the forced assignments and compared afterwards, which shows that
    // ":=" adds no warning of any number.
    const int warnings = master_warning_count();
    output = parse("Run_time := 90\nTask_dir := \"b\"\n");
    EXPECT_EQ(master_warning_count(), warnings) << output;
    EXPECT_EQ(int_param(IntParam::Run_time).value, 90);
    EXPECT_STREQ(str_param(StrParam::Task_dir).value, "b");
    // The counted assignments are 60 and the forced 90; the 90 refused in the first parse is not
    // counted.
    EXPECT_EQ(int_param(IntParam::Run_time).assigned, 2);
    // Repeating the list assignment warns even though both values are the same.
    output = parse("Execution_list = 1\nExecution_list = 1\n");
    EXPECT_EQ(count(output, wwarn(23)), 1) << output;
}

TEST_F(WdlRunParameterTest, VerboseSwitchTracesAssignments) {
    set_master_verbosity("w");
    // The trace goes to standard output while the text is parsed, so the capture has to start
    // before parse.
    testing::internal::CaptureStdout();
    parse("N_users = 4\nZap_mode = \"ON\"\nExecution_list = 1 THRU 2\n");
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("assigned 4 to N_users\n"), std::string::npos) << output;
    EXPECT_NE(output.find("assigned ON to Zap_mode\n"), std::string::npos);
    EXPECT_NE(output.find("integer list assignment to Execution_list\n"), std::string::npos);
}

TEST_F(WdlRunParameterTest, RunParameterListingShowsValuesAndTheRunOrder) {
    // The list is written out of numeric order on purpose: the listing must give back 3, 1 THRU 2
    // as the run order, neither sorted nor expanded.
    parse_clean("N_users = 3\nExecution_list = 3, 1 THRU 2\nResults_dir = \"res\"\n");
    testing::internal::CaptureStdout();
    print_run_parameters();
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("\tN_users = 3\n"), std::string::npos) << output;
    EXPECT_NE(output.find("\tResults_dir = res\n"), std::string::npos);
    EXPECT_NE(output.find("\tExecution_list = 3, 1 THRU 2\n"), std::string::npos) << output;
    // Recv_x_buf_size is the last integer row and IP_aliasing the first string row, so this one
    // comparison shows that the integers are listed before the strings.
    EXPECT_LT(output.find("\tRecv_x_buf_size = "), output.find("\tIP_aliasing = "));
}
}  // namespace
