// The suite conversion outside the schedules: run parameters, user
// distribution and execution lists, computers and hosts, sync points,
// transactors, user data, shared variables and GUI groups. Every WDL that
// converts is read back through the WDL reader.
#include <cstdlib>

#include "runmaster/workload/conversion/conversion_state.h"
#include "runmaster/workload/conversion/tests/conversion_fixture.h"
#include "runmaster/workload/launchfile/launch_settings.h"
#include "runmaster/workload/registry/install_registry.h"
#include "runmaster/diagnostics/master_setting_table.h"

namespace {
// Checks the converted WDL piece by piece against expected text, and the refusals by their error
// identity. Each test builds a SuitePlan, sets the user count where the suite needs it, converts,
// and cuts the statements of interest out with between(). That helper keeps the start marker,
// leaves out the end marker, runs to the end of the text if the end marker is missing, and returns
// a readable "missing" text if the start is, so a failed comparison explains itself. Tests with
// several cases call fresh() between them to drop the previous workload.
std::string between(const std::string &text, const std::string &from, const std::string &to) {
    const std::size_t start = text.find(from);
    if (start == std::string::npos) return "<" + from + " missing>";
    const std::size_t end = text.find(to, start + from.size());
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

class SuiteConversion : public ConversionTest {
protected:
    void SetUp() override {
        ConversionTest::SetUp();
        // Removed before the setting table is read, so that a value in the caller's environment
        // cannot change the results.
        unsetenv("ZR_MASTER_SERVER");
        read_master_setting_table();
        // Has to follow the base SetUp(), which empties the install registry.
        install_sources();
    }
};

// Compares the complete output, so a change to any default, blank line or tab shows up here. The
// start time of 15, the cleanup time of 30 and the COMMAND mode appear although the plan sets none
// of them.
TEST_F(SuiteConversion, MinimalSuiteIsWrittenByteForByte) {
    SuitePlan plan;
    plan.groups.push_back(group("G", 2, {vu_script("s1")}));
    set_users(2);
    const std::string wdl = convert_clean(plan);
    EXPECT_EQ(wdl, "Results_dir = \"" + dir_.path() +
                       "\"\nPreremove_files = \"\"\nStart_time = 15\nCleanup_time = 30\n"
                       "User_term_mode = \"COMMAND\"\n\nASSIGN users TO userlists: G = 1 THRU 2\n\n"
                       "ASSIGN     tasks TO users: G =\n[\n(0,0, 1)\t( (1) TSIDX(0) )\n]\n\n"
                       "ASSIGN SERVERs TO users: ALL = \"\"\t#use null server\n");
    // TSIDX(0) in the text refers to this entry, so the index and the script table have to agree.
    // The assertion stops the test before a null entry is used.
    ASSERT_NE(testscript_entry(0), nullptr);
    EXPECT_EQ(testscript_entry(0)->script_id, "s1");
}

TEST_F(SuiteConversion, RunParametersAreWrittenOnlyWhenSet) {
    SuitePlan plan;
    // The file removal value 0xf has four bits set and gives the four letters "uedo". The order of
    // the expected lines is fixed by the writer, not by the order of this list.
    plan.rti = {{RTI_REMOVE_FILES, 0xf}, {RTI_TERMINATION_MODE, 1}, {RTI_START_GROUP_SIZE, 2},
                {RTI_SEED, 7},           {RTI_NO_DELAYS, 1},        {RTI_INIT_TIMESTAMPS, 1},
                {RTI_RUN_DURATION, 60},  {RTI_TERM_NORMAL, 3},      {RTI_IP_ALIASING, 1}};
    plan.groups.push_back(group("G", 1, {elements::delay(0, 1)}));
    const std::string wdl = convert_clean(plan);
    EXPECT_EQ(between(wdl, "Preremove_files", "\n\n"),
              "Preremove_files = \"uedo\"\nStart_time = 15\nCleanup_time = 30\nUser_term_mode = \"TASK\"\n"
              "Start_group_size = 2\nSeed = 7\nZap_mode = \"ON\"\nTask_ts_init = \"ON\"\nRun_time = 60\n"
              "Normal_term_cnt = 3\nIP_aliasing = \"ON\"");
    // Mode 1 was written as "TASK" above, and 2 is refused.
    plan.rti[RTI_TERMINATION_MODE] = 2;
    expect_fatal(plan, fatal_id(69));
}

TEST_F(SuiteConversion, PercentageGroupsShareTheRemainingUsers) {
    // Percentages are given in thousandths, so 50000 is 50 percent. Both groups have no fixed
    // users, which leaves all of N_users to be shared.
    auto two_groups = [](int a, int b) {
        SuitePlan plan;
        plan.groups.push_back(group("A", 0, {elements::delay(0, 1)}));
        plan.groups.push_back(group("B", 0, {elements::delay(0, 2)}));
        plan.groups[0].percentage = a;
        plan.groups[1].percentage = b;
        return plan;
    };
    // Equal shares and percentages: the first group takes the odd user.
    set_users(3);
    // Each group is due 1.5 of 3 users and gets 1. The remainders are equal, so the user left over
    // goes to A, giving A users 1 to 2 and B user 3.
    std::string wdl = convert_clean(two_groups(50000, 50000));
    EXPECT_EQ(between(wdl, "ASSIGN users", "\n\n"),
              "ASSIGN users TO userlists: A = 1 THRU 2\nASSIGN users TO userlists: B = 3 THRU 3");
    // 99.6 percent is the total; the larger remainder wins.
    fresh();
    set_users(10);
    // Of 10 users A is due 6 and B 3.96, which gives 6 and 3 with one left over. B has the larger
    // remainder and ends with 4 users, 7 to 10.
    wdl = convert_clean(two_groups(60000, 39600));
    EXPECT_EQ(between(wdl, "ASSIGN users", "\n\n"),
              "ASSIGN users TO userlists: A = 1 THRU 6\nASSIGN users TO userlists: B = 7 THRU 10");
    fresh();
    // The sum is 99.499 percent, just too far from 100, whereas 99.6 passed above.
    expect_fatal(two_groups(60000, 39499), fatal_id(81));
    // More users than fixed groups hold, and no percentages.
    fresh();
    set_users(3);
    SuitePlan fixed;
    // The only group holds 2 users of the 3 asked for, so one user has no place to go.
    fixed.groups.push_back(group("F", 2, {elements::delay(0, 1)}));
    expect_fatal(fixed, fatal_id(82));
}

TEST_F(SuiteConversion, ExecutionOrderOneListsUsersByShare) {
    SuitePlan plan;
    plan.rti[RTI_EXEC_ORDER] = 1;
    plan.groups.push_back(group("A", 0, {elements::delay(0, 1)}));
    plan.groups.push_back(group("B", 0, {elements::delay(0, 2)}));
    // With 4 users the shares come to 3 for A and 1 for B. B's single user is expected second
    // rather than last, which shows that the list is mixed by share and not written group by
    // group.
    plan.groups[0].percentage = 75000;
    plan.groups[1].percentage = 25000;
    set_users(4);
    const std::string wdl = convert_clean(plan);
    // The newline in front of the marker ties the match to the start of a line.
    EXPECT_EQ(between(wdl, "\nExecution_list", "\n\n"), "\nExecution_list =\n\tA[1],\n\tB[1],\n\tA[2],\n\tA[3]");
}

TEST_F(SuiteConversion, ExecutionOrderTwoFollowsTheCustomGroups) {
    SuitePlan plan;
    plan.rti[RTI_EXEC_ORDER] = 2;
    plan.groups.push_back(group("A", 3, {elements::delay(0, 1)}));
    plan.groups.push_back(group("B", 2, {elements::delay(0, 2)}));
    // An entry holds a zero-based group, then its first and last user. {1, 1, 2} is B[1..2], and
    // zeros for both users stand for the whole group, written as plain A. Together they cover all
    // 5 users.
    plan.custom = {{1, 1, 2}, {0, 0, 0}};
    set_users(5);
    const std::string wdl = convert_clean(plan);
    EXPECT_EQ(between(wdl, "\nExecution_list", "\n\n"), "\nExecution_list =\n\tB[1..2],\n\tA");
    // In turn: a list that covers one user of five, a first user beyond the last, a group number
    // the suite does not have, and an empty list. Each has its own error number.
    const struct {
        std::vector<CustomEntry> entries;
        std::string id;
    } bad[] = {
        {{{1, 1, 1}}, fatal_id(80)}, {{{0, 3, 2}}, fatal_id(79)}, {{{5, 0, 0}}, fatal_id(927)}, {{}, fatal_id(75)}};
    for (const auto &c : bad) {
        fresh();
        // fresh() dropped the workload and the user count with it, so the count is set again for
        // each case.
        set_users(5);
        plan.custom = c.entries;
        expect_fatal(plan, c.id);
    }
}

TEST_F(SuiteConversion, HostsAndComputerProperties) {
    SuitePlan plan;
    plan.revision = 12;
    plan.computers = {{"pc1", "pc1", "C:\\work", 1, 1, 3, 0}, {"pc\"2", "", "", 1, 0, 0, 4}, {"idle", "", "", 1}};
    GroupSpec g = group("G", 4, {elements::delay(0, 1)});
    // Computer numbers start at 1, and 0 stands for the master. With the counts 2, 1 and 1 the
    // list is pc1 twice, the second computer once and MASTER once, which makes up the group's 4
    // users.
    g.computers = {1, 2, 0};
    g.counts = {2, 1, 1};
    plan.groups.push_back(g);
    plan.groups.push_back(group("One", 1, {elements::delay(0, 1)}));
    // A single computer without counts is written as a plain name, with no parentheses or repeat
    // dots.
    plan.groups.back().computers = {1};
    add_computer_alias("pc1", "10.0.0.1");
    set_users(5);
    const std::string wdl = convert_clean(plan);
    EXPECT_EQ(between(wdl, "ASSIGN hosts", "\n\n"),
              "ASSIGN hosts TO users: G = ( \"pc1\", \"pc1\", \"pc\\\"2\", MASTER) ...\n"
              "ASSIGN hosts TO users: One = \"pc1\"");
    // Properties appear per computer. The second one has no working directory and no alias, so
    // those two lines are absent for it, while its empty return_files is still written. The quote
    // in its name must be escaped.
    EXPECT_EQ(between(wdl, "ASSIGN working_dir", "\n\nASSIGN     tasks"),
              "ASSIGN working_dir TO hosts: \"pc1\" = \"C:\\\\work\"\n"
              "ASSIGN task_transfers TO hosts: \"pc1\" = \"ON\"\n"
              "ASSIGN return_files TO hosts: \"pc1\" = \"uo\"\n"
              "ASSIGN remove_files TO hosts: \"pc1\" = \"\"\n"
              "ASSIGN address TO hosts: \"pc1\" = \"10.0.0.1\"\n\n"
              "ASSIGN task_transfers TO hosts: \"pc\\\"2\" = \"OFF\"\n"
              "ASSIGN return_files TO hosts: \"pc\\\"2\" = \"\"\n"
              "ASSIGN remove_files TO hosts: \"pc\\\"2\" = \"e\"\n");
    // No group uses this computer, so it must leave no trace in the WDL.
    EXPECT_EQ(wdl.find("idle"), std::string::npos);
}

TEST_F(SuiteConversion, ComputerSuitesExpandListsAndDropUnreachableComputers) {
    SuitePlan plan;
    plan.revision = 12;
    plan.suite_type = 1;
    plan.computers = {{"localhost", "localhost", "", 1}, {"listrec", "L1", "", 2}};
    // The group has no user count of its own and set_users() is not called. The conversion works
    // out N_users from the computers it can use.
    GroupSpec g = group("Gc", -1, {elements::delay(0, 1)});
    g.type = 19;
    // Number 2 is the list record, counted from 1. Its three names shrink to two once the
    // unreachable one is dropped, hence N_users of 2.
    g.computers = {2};
    plan.groups.push_back(g);
    // The list's "localhost" is the computer already in the table.
    add_computer_list("L1", {"127.0.0.2", "far.example", "localhost"});
    const std::string wdl = convert_clean(plan);
    EXPECT_NE(wdl.find("N_users := 2\n"), std::string::npos) << wdl;
    EXPECT_EQ(between(wdl, "ASSIGN hosts", "\n"), "ASSIGN hosts TO users: Gc = ( \"127.0.0.2\", \"localhost\") ...");
    EXPECT_EQ(wdl.find("far.example"), std::string::npos);
    // One entry is the original localhost, shared with the list, and the other is the address the
    // list added. A duplicate localhost would make it three.
    ASSERT_EQ(conversion().computers.size(), 2u);
    // A list the launch file does not give.
    fresh();
    // The plan still refers to L1, so emptying the lists leaves the reference without a target.
    computer_lists().clear();
    expect_fatal(plan, fatal_id(167));
}

TEST_F(SuiteConversion, SyncPointsTransactorsAndSharedVariables) {
    SuitePlan plan;
    plan.groups.push_back(group("G", 1, {elements::sync_point("sp\\1")}));
    // Type 1 with 2, 5 and 10 gives 2000, 5000 and 10000 below. The name holds one backslash,
    // which the WDL literal doubles.
    plan.syncs = {{"sp\\1", 1, 2, 5, 10}};
    // Rate 5 with codes 2, 2 and 3 becomes a total rate in MINUTES with UNIFORM spacing, and the
    // range of 20 is written because the distribution is 3.
    plan.transactors = {{"T1", 1, 5, 2, 2, 3, 20, 0}};
    plan.scenarios = {{"S1", 1, 0, {elements::delay(0, 1)}}};
    // A name with a space needs backquotes. The line break in the description must become a space,
    // since a # comment ends with its line and the rest would be read as a statement.
    plan.shared = {{"count", 5, "a counter"}, {"my var", -0, "second\nline"}};
    const std::string wdl = convert_clean(plan);
    EXPECT_EQ(between(wdl, "ASSIGN min", "\n\n"),
              "ASSIGN min_release_delay  TO sync_points: \"sp\\\\1\" = 2000\n"
              "ASSIGN max_release_delay  TO sync_points: \"sp\\\\1\" = 5000\n"
              "ASSIGN rendezvous_timeout TO sync_points: \"sp\\\\1\" = 10000");
    EXPECT_EQ(between(wdl, "ASSIGN trans_type", "\n\n"),
              "ASSIGN trans_type TO transactors: \"T1\" = \"COORDINATED_TOTALRATE\"\n"
              "ASSIGN trans_rate TO transactors: \"T1\" = 5\n"
              "ASSIGN trans_rate_unit TO transactors: \"T1\" = \"MINUTES\"\n"
              "ASSIGN iat_dist TO transactors: \"T1\" = \"UNIFORM\"\n"
              "ASSIGN iat_pct_range TO transactors: \"T1\" = 20");
    EXPECT_EQ(between(wdl, "SHARED", "\n\n"), "SHARED count = 5  # a counter\nSHARED `my var` = 0  # second line\n");
    // Revision 7 records have no description.
    fresh();
    plan.revision = 7;
    plan.transactors.clear();
    const std::string old = convert_clean(plan);
    EXPECT_NE(old.find("SHARED count = 5\nSHARED `my var` = 0\n"), std::string::npos) << old;
    fresh();
    // A backquote in the name would end the quoted form early, so the name cannot be written and
    // is refused.
    plan.shared = {{"a`b", 1, ""}};
    expect_fatal(plan, fatal_id(174));
    fresh();
    plan.shared.clear();
    plan.revision = 12;
    // The rate of 0 is below the lower bound of 1. The shared variables are removed first so that
    // their error cannot come up instead.
    plan.transactors = {{"T1", 1, 0, 2, 2, 1, 0, 0}};
    expect_fatal(plan, fatal_id(87));
}

TEST_F(SuiteConversion, UserDataAndCommentedOutTargets) {
    SuitePlan plan;
    plan.groups.push_back(group("A", 2, {elements::delay(0, 1)}));
    plan.groups.push_back(group("P", 0, {elements::delay(0, 1)}));
    // The group takes all remaining users, but A already holds both, so P ends up with none. Its
    // assignment is therefore written with a leading #, because it has no user to apply to.
    plan.groups[1].percentage = 100000;
    UserDataSpec all;
    all.start = 3;
    all.seed_flags = 2;
    all.env = {"PATH=C:\\bin", "X=1"};
    // VU variables add up from the general record to the group and then to the single user: A gets
    // AB and CD, and A[2] gets AB, CD and EF. The other settings are written just at the level
    // that gives them.
    all.vu_env = {{'A', 'B', 5}};
    UserDataSpec whole;
    whole.group = 0;
    whole.limits = 7;
    whole.vu_env = {{'C', 'D', 6}};
    UserDataSpec member;
    member.group = 0;
    member.user = 2;
    member.seed = 9;
    member.vu_env = {{'E', 'F', 1}};
    UserDataSpec empty;
    empty.group = 1;
    empty.start = 1;
    plan.user_data = {all, whole, member, empty};
    set_users(2);
    const std::string wdl = convert_clean(plan);
    EXPECT_EQ(between(wdl, "ASSIGN start_tasks TO users: ALL", "\n\n"),
              "ASSIGN start_tasks TO users: ALL := 3\n"
              "ASSIGN rand_flags TO users: ALL := \"TI\"\n"
              "ASSIGN environment TO users: ALL := \"PATH=C:\\\\bin\\tX=1\"\n"
              "ASSIGN VU_env_vars TO users: ALL := \"AB=5\"\n"
              "ASSIGN tasklimits TO users: A := 7\n"
              "ASSIGN VU_env_vars TO users: A := \"AB=5,CD=6\"\n"
              "ASSIGN rand_seeds TO users: A[2] := 9\n"
              "ASSIGN VU_env_vars TO users: A[2] := \"AB=5,CD=6,EF=1\"\n"
              "#ASSIGN start_tasks TO users: P := 1");
    fresh();
    // Group A has 2 users, so user 5 does not exist.
    member.user = 5;
    plan.user_data = {member};
    expect_fatal(plan, fatal_id(91));
}

TEST_F(SuiteConversion, GuiGroupsBecomeGuiTasksAndNeedPlaybackOptions) {
    add_source("gui", "", "guitype", "GUI", "", 1, "");
    SuitePlan plan;
    plan.groups.push_back(group("G", 1, {elements::script("gui", "g1", "g1")}));
    launch_settings().gui_field[0] = "C:\\gui";
    launch_settings().gui_field[4] = "D:\\data";
    launch_settings().userlogdir_path = "/res/run1";
    // Set before converting, because the playback options get their values while it is on.
    gap_strings_served = true;
    const std::string wdl = convert(plan);
    const std::size_t statement = wdl.find("ASSIGN gui_tasks TO users: G =\n[\n");
    ASSERT_NE(statement, std::string::npos) << wdl;
    // The leading spaces match the ordinary tasks statement and not gui_tasks, which has no space
    // before the word.
    EXPECT_EQ(wdl.find("    tasks"), std::string::npos);
    // The users statement, ending in 1 and a blank line, has to come directly before the GUI
    // tasks.
    EXPECT_EQ(wdl.substr(statement - 4, 4), " 1\n\n");
    EXPECT_NE(wdl.find("\nASSIGN GUIs TO users: G = \"PELLWICK\"\n"), std::string::npos);
    const std::string options = between(wdl, "ASSIGN gui_options", "\n");
    // rfind with position 0 tests for a prefix without searching the rest of the line. The
    // separators are a backslash and a t, not real tabs.
    EXPECT_EQ(
        options.rfind(
            "ASSIGN gui_options TO users: G = \"GAPSO_DORNBASIC_SRC=C:\\\\gui\\tGAPSO_DORNBASIC_OBJ=C:\\\\gui\\t", 0),
        0u)
        << options;
    // The log folder is placed beside the user log folder: /res/run1 leads to /res/agentlogfiles.
    EXPECT_NE(options.find("\\tGAPSETIMP_LogFile=/res/agentlogfiles/Agent%d.log\\t"), std::string::npos);
    EXPECT_NE(options.find("\\tGAPFILE_recog_ord=D:\\\\data/C++ Recognition Order.ord\\t"), std::string::npos);
    EXPECT_NE(options.find("\\tGAPSO_CAPTION_TERMINATING_CHAR=\\\"\\t"), std::string::npos);
    EXPECT_NE(options.find("\\tGAPSO_TESTLOG_DETAIL=v353\""), std::string::npos) << options;
    parse_clean(wdl);
    // Without GUI playback no option has a value.
    fresh();
    gap_strings_served = false;
    expect_fatal(plan, catalog_id(9, 203));
    fresh();
    // The playback strings are still switched off, yet the error is now 143, so the missing folder
    // is noticed first. fresh() keeps launch settings, which is why the field is cleared by hand.
    launch_settings().gui_field[0].clear();
    expect_fatal(plan, fatal_id(143));
}

TEST_F(SuiteConversion, FindGroupByNameGivesTheConversionRecord) {
    SuitePlan plan;
    plan.groups.push_back(group("plain", 1, {vu_script("s1")}));
    plan.groups.push_back(group("adapted", 1, {elements::script("ad", "a1", "a1")}));
    set_users(2);
    convert_clean(plan);
    ASSERT_NE(find_group_by_name("plain"), nullptr);
    EXPECT_EQ(find_group_by_name("plain")->script_types, SCRIPT_VU);
    const GroupConversion *adapted = find_group_by_name("adapted");
    ASSERT_NE(adapted, nullptr);
    EXPECT_TRUE(adapted->uses_adapter);
    // The string joins the adapter name and the type label that install_sources() registered, with
    // a colon between them.
    EXPECT_EQ(adapted->adapter_strings, std::vector<std::string>{"testadapter:Adapter Type"});
    // The lookup is case-sensitive, so a different capital finds nothing.
    EXPECT_EQ(find_group_by_name("Plain"), nullptr);
}

TEST_F(SuiteConversion, TextsWithEnvironmentReferencesAreRefused) {
    SuitePlan plan;
    // The same text names the sync point in the chain and in its record, so the reference has a
    // match and the ${ } form is what gets refused.
    plan.groups.push_back(group("G", 1, {elements::sync_point("${HOME}")}));
    plan.syncs = {{"${HOME}", 0, 1, 1, 1}};
    expect_fatal(plan, fatal_id(924));
}
}  // namespace
