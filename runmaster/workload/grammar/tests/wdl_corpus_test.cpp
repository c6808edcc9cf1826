// The WDL corpus (tests/runmaster/wdl): each workload is read as a file and
// the run parameters, object lists, assignments and schedule trees it
// builds are checked, not only that it parsed.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/workload/grammar/tests/wdl_test_fixture.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/schedule/schedule_tree.h"
#include "runmaster/workload/symbols/run_parameters.h"
#include "runmaster/workload/symbols/shared_variables.h"
#include "runmaster/workload/symbols/symbol_table.h"
#include "runmaster/workload/symbols/wdl_tokens.h"

namespace {
// Checks what the WDL reader builds by passing corpus files through the fixture's parse and then
// looking up the resulting parameters, hosts, users and trees by name or number. The helpers read
// a file, require that it adds no diagnostics, and flatten user lists and child chains into
// vectors so that whole sequences compare at once. The lookups go to the one current workload,
// which the fixture sets up before a test and releases after it. A test that needs environment
// entries has to restart the workload before it reads its file, because a restart discards what
// was read.
class WdlCorpusTest : public WdlTest {
protected:
    // A file that cannot be opened fails the expectation but does not end the test: the text is
    // then empty, parse reads it as an empty workload, and the checks that follow still run.
    std::string read(const char *name) {
        std::ifstream file(std::string(WDL_CORPUS_DIR) + "/" + name);
        EXPECT_TRUE(file.good()) << name;
        std::stringstream text;
        text << file.rdbuf();
        return parse(text.str());
    }
    // Compares the counts with those taken just before the read, so diagnostics from earlier in
    // the same test do not count against this file. The printed text goes into the failure
    // message, since a changed count alone would not say what was reported.
    void read_clean(const char *name) {
        const int errors = master_error_count(), warnings = master_warning_count();
        const std::string output = read(name);
        EXPECT_EQ(master_error_count(), errors) << output;
        EXPECT_EQ(master_warning_count(), warnings) << output;
    }
    // Keeps the order of the list and does not sort, so the tests can check order as well as
    // membership. A null list gives an empty vector.
    static std::vector<int> users(const Userlist *list) {
        return list ? std::vector<int>(list->users.begin(), list->users.end()) : std::vector<int>{};
    }
    // An unknown name gives an empty vector, so a missing list shows up as a failed comparison and
    // not as a null dereference.
    static std::vector<int> users(const char *name) {
        const WdlSymbol *symbol = find_symbol(name);
        return symbol ? users(userlist_of(symbol)) : std::vector<int>{};
    }
    // Follows first_child and then the next_sibling chain, so the result holds the direct children
    // in order; a deeper level needs another call. The node itself must not be null.
    static std::vector<const ScheduleNode *> kids(const ScheduleNode *node) {
        std::vector<const ScheduleNode *> result;
        for (const ScheduleNode *child = node->first_child; child; child = child->next_sibling) result.push_back(child);
        return result;
    }
    // The case of the letter matters: below, 'L' is "ALL" for user 2 while 'l' is "gpd" for user
    // 5. A field has a text and a number as separate members, so the check must ask for the one
    // that the field uses.
    static const char *line_text(const WdlLine *line, char letter) { return line->fields[wdl_field_slot(letter)].text; }
    static long line_number(const WdlLine *line, char letter) { return line->fields[wdl_field_slot(letter)].number; }
};

TEST_F(WdlCorpusTest, Parameters) {
    read_clean("parameters.wdl");
    // The entries stand in the order of the IntParam enumerators, and the loop runs to the enum's
    // own count. A parameter added to the enum therefore needs its value here at the same
    // position.
    const int expected_ints[] = {12, 30, 20, 45, 10, 8, 3, 16, 100, 12345, 5, 128};
    for (int i = 0; i < static_cast<int>(IntParam::count); ++i)
        EXPECT_EQ(int_param(static_cast<IntParam>(i)).value, expected_ints[i])
            << int_param_name(static_cast<IntParam>(i));
    // Same rule as for the numbers: one text for each StrParam enumerator, in enum order. An empty
    // string is an expected value here, not a gap.
    const char *expected_texts[] = {"ON",   "scripts",  "TASK", "results", "tasks", "/opt/vu/bin", "/dev/pts/",
                                    "%03d", "ON",       "ON",   "OFF",     "4.1",   "SAVE",        "ON",
                                    "",     "linehost", "ue",   ".exe",    ".gui",  ".vu"};
    for (int i = 0; i < static_cast<int>(StrParam::count); ++i)
        EXPECT_STREQ(str_param(static_cast<StrParam>(i)).value, expected_texts[i])
            << str_param_name(static_cast<StrParam>(i));
    EXPECT_EQ(int_param(IntParam::Run_time).assigned, 2);
    // User 12 comes before 1 to 11, which shows that the run order follows the execution list and
    // is not sorted by user number.
    EXPECT_EQ(users(run_order()), (std::vector<int>{12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(execution_list_param().item_count, 6);  // 12, range, UNION(, 11, range, )
}

TEST_F(WdlCorpusTest, UsersAndLines) {
    read_clean("users_and_lines.wdl");
    const Host *one = find_host("agent-1");
    const Host *two = find_host("agent 2");
    // Ends the test here if either host is missing, since the lines below dereference both
    // pointers.
    ASSERT_TRUE(one && two);
    EXPECT_STREQ(one->address, "10.0.0.1");
    EXPECT_STREQ(two->address, "10.0.0.2");
    EXPECT_STREQ(two->working_dir, "/work");
    EXPECT_STREQ(one->return_files, "*.log");
    EXPECT_STREQ(one->remove_files, "*.tmp");
    EXPECT_EQ(two->task_transfer, 0);
    EXPECT_EQ(one->task_transfer, 2);
    // A host's user list is found under an underscore and the host name, with the hyphen or the
    // space turned into an underscore: "agent-1" gives "_agent_1" and "agent 2" gives "_agent_2".
    EXPECT_EQ(users("_agent_1"), (std::vector<int>{1, 2}));
    EXPECT_EQ(users("_agent_2"), (std::vector<int>{3}));
    EXPECT_EQ(users("_MASTER"), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(user_item(6).on_master, 1);

    const UserItem &u1 = user_item(1);
    // The count is asserted before lines[0] is used, so a user without a line ends the test
    // instead of reading a missing entry.
    ASSERT_EQ(u1.line_count, 1);
    const WdlLine *l1 = u1.lines[0];
    EXPECT_STREQ(l1->name, "/dev/tty01");
    EXPECT_STREQ(line_text(l1, 'G'), "info");
    EXPECT_STREQ(line_text(l1, 'H'), "NONE");
    EXPECT_EQ(line_number(l1, 'I'), 9600);
    EXPECT_EQ(line_number(l1, 'J'), 2);
    EXPECT_EQ(line_number(l1, 'K'), 7);
    EXPECT_STREQ(line_text(l1, 'Q'), "npi1");
    const WdlLine *l2 = user_item(2).lines[0];
    EXPECT_EQ(line_number(l2, 'I'), 19200);
    EXPECT_STREQ(line_text(l2, 'L'), "ALL");
    EXPECT_STREQ(line_text(l2, 'M'), "TIMEOUT");
    EXPECT_STREQ(line_text(l2, 'W'), "xs2");
    EXPECT_STREQ(line_text(l2, 'X'), "xp2");
    const WdlLine *l3 = user_item(3).lines[0];
    EXPECT_STREQ(line_text(l3, 'Q'), "telnet");
    EXPECT_STREQ(line_text(l3, 'U'), "VT220");
    EXPECT_STREQ(line_text(l3, 'i'), "db3");
    EXPECT_STREQ(line_text(l3, 'j'), "sat3");
    const WdlLine *l4 = user_item(4).lines[0];
    EXPECT_EQ(line_number(l4, 'I'), 19200);
    EXPECT_STREQ(line_text(l4, 'W'), "xs");
    EXPECT_STREQ(line_text(l4, 'X'), "xp");
    EXPECT_STREQ(line_text(l4, 'f'), "OFF");
    EXPECT_STREQ(line_text(l4, 'k'), "srv4");
    EXPECT_STREQ(line_text(l4, 'l'), "gpd4");
    const UserItem &u5 = user_item(5);
    // With two lines the order counts as well: /dev/tty20 has to be the first and /dev/ttyX the
    // second.
    ASSERT_EQ(u5.line_count, 2);
    EXPECT_STREQ(u5.lines[0]->name, "/dev/tty20");
    EXPECT_STREQ(line_text(u5.lines[0], 'i'), "db");
    EXPECT_STREQ(line_text(u5.lines[0], 'j'), "sat");
    EXPECT_STREQ(line_text(u5.lines[0], 'k'), "srv");
    EXPECT_STREQ(line_text(u5.lines[0], 'l'), "gpd");
    EXPECT_STREQ(line_text(u5.lines[0], 'u'), "Timeout_val=5");
    EXPECT_STREQ(u5.lines[1]->name, "/dev/ttyX");
    EXPECT_STREQ(line_text(u5.lines[1], 'N'), "XON");
    EXPECT_STREQ(line_text(u5.lines[1], 'P'), "OFF");
    // User 6 belongs to the master's list but has no line, so being on a host does not imply
    // having one.
    EXPECT_EQ(user_item(6).line_count, 0);

    EXPECT_STREQ(u1.logins, "u1");
    EXPECT_STREQ(user_item(6).logins, "u6");
    EXPECT_STREQ(user_item(4).log_level, "ALL");
    EXPECT_STREQ(u1.vu_env_vars, "Think_avg=100");
    EXPECT_STREQ(u1.record_level, "ALL");
    EXPECT_STREQ(user_item(2).emulation, "VT100_ATTR");
    EXPECT_EQ(user_item(6).tasklimits, 5);
    EXPECT_STREQ(u1.rand_flags, "rf");
    // Indexed by user number less one: user 4 reads seeds[3], which is 7.
    const int seeds[] = {6, 7, 8, 7, 8};
    for (int user = 1; user <= 5; ++user) EXPECT_EQ(user_item(user).rand_seeds, seeds[user - 1]) << user;
    EXPECT_EQ(user_item(3).start_tasks, 2);
    EXPECT_EQ(user_item(4).buf_sizes, 4096);
    EXPECT_STREQ(u1.environment, "LANG=C");
    EXPECT_STREQ(user_item(6).gui_options, "opt=1");
    EXPECT_STREQ(u1.watch_modes, "w");
    EXPECT_STREQ(user_item(2).screenview, "ON");
    EXPECT_STREQ(user_item(6).guis, "desk");
    // Compares pointers, not contents: the six users have to share one schedule tree, not hold
    // equal copies.
    for (int user = 1; user <= 6; ++user) EXPECT_EQ(user_item(user).task, u1.task);
    // User 7 is outside the three host lists above, and its item can still be asked for; the task
    // is then null.
    EXPECT_EQ(user_item(7).task, nullptr);
}

TEST_F(WdlCorpusTest, Userlists) {
    read_clean("userlists.wdl");
    // The expected order is not ascending, so a list that sorted its members on the way would fail
    // here.
    EXPECT_EQ(users("managers"), (std::vector<int>{5, 6, 3, 4, 7, 8}));
    EXPECT_EQ(users("remote"), (std::vector<int>{9, 10}));
    EXPECT_EQ(users("local"), (std::vector<int>{1, 2}));
    EXPECT_EQ(users("clerks"), (std::vector<int>{2, 3, 4, 8}));
    EXPECT_STREQ(user_item(5).logins, "boss");
    EXPECT_STREQ(user_item(6).logins, "boss");
    // User 3 is in both managers and clerks and still has no login. An unassigned text is a null
    // pointer, not an empty string, so EXPECT_EQ with nullptr is used in place of a string
    // comparison.
    EXPECT_EQ(user_item(3).logins, nullptr);
    EXPECT_STREQ(user_item(10).logins, "far");
    // The symbol's kind is checked too, because a list made for a host is told apart from other
    // symbols by its token kind and not by its underscore.
    EXPECT_EQ(find_symbol("_far")->kind, wdl_token::HOST_USERLIST_NAME);
}

TEST_F(WdlCorpusTest, SyncPointsTransactorsEventsAndJobclasses) {
    read_clean("objects.wdl");
    const SyncPoint *login = find_sync_point("login");
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->timeout, 60);
    EXPECT_EQ(login->min_release_delay, 100);
    EXPECT_EQ(login->max_release_delay, 500);
    EXPECT_EQ(find_sync_point("logout")->timeout, 120);
    const Transactor *orders = find_transactor("orders");
    const Transactor *browse = find_transactor("browse");
    ASSERT_TRUE(orders && browse);
    EXPECT_EQ(orders->type, TRANS_COORDINATED_TOTALRATE);
    EXPECT_EQ(browse->type, TRANS_INDEPENDENT);
    EXPECT_EQ(browse->rate, 30);
    EXPECT_EQ(orders->rate_unit, 2);
    EXPECT_EQ(orders->distribution, 3);
    EXPECT_EQ(browse->distribution, 1);
    EXPECT_EQ(orders->iat_pct_range, 20);
    // The coordinated transactor made its own sync point in front of its sequence.
    const SyncPoint *coordination = find_sync_point("orders");
    ASSERT_NE(coordination, nullptr);
    // The link back is the transactor's number, not a pointer to it.
    EXPECT_EQ(coordination->transactor, orders->number);

    const WdlSymbol *buyer = find_symbol("buyer");
    ASSERT_EQ(buyer->kind, wdl_token::JOBCLASS_NAME);
    // The value of a job class symbol is the root of its schedule tree. The cast is valid only for
    // that kind of symbol, which is why the kind is asserted first.
    const auto *root = static_cast<const ScheduleNode *>(buyer->value);
    ASSERT_EQ(root->children, 3);
    // The second child is a sequence put around the transactor: its first child is the sync point
    // and its second the transactor, so users meet before the transactor starts.
    const ScheduleNode *coordinated = kids(root)[1];
    EXPECT_EQ(sched_type(coordinated), SCHED_SEQ);
    EXPECT_EQ(sched_type(kids(coordinated)[0]), SCHED_SYNC_POINT);
    EXPECT_TRUE(kids(coordinated)[1]->type & SCHED_TRANSACTOR);
    ASSERT_NE(root->sync_points, nullptr);
    EXPECT_EQ(root->sync_points->count, 2);
    EXPECT_EQ(root->transactors->count, 1);
    // User 1's task is the very tree of the job class, while for user 2 the job class symbol
    // itself is compared.
    EXPECT_EQ(user_item(1).task, root);
    EXPECT_EQ(user_item(2).jobclass, buyer);
    EXPECT_EQ(user_item(3).jobclass, find_symbol("viewer"));
    const WdlEvent *bought = find_event("bought");
    EXPECT_EQ(bought->sets, 1);
    EXPECT_EQ(bought->depends, 1);
}

TEST_F(WdlCorpusTest, EveryScheduleConstruct) {
    read_clean("schedules.wdl");
    // In this test user N carries schedule N, with users 10 and 11 sharing one, so a failure on sN
    // points to that user's schedule in the corpus file.
    const ScheduleNode *s1 = user_item(1).task;
    ASSERT_EQ(s1->children, 5);
    EXPECT_EQ(sched_type(kids(s1)[0]), SCHED_TEST_SCRIPT);
    // Delays are held in milliseconds, so 2000 is two seconds and 43200 is 43.2 seconds.
    EXPECT_EQ(kids(s1)[1]->payload.delay->duration_ms, 2000);
    EXPECT_EQ(kids(s1)[2]->payload.delay->duration_ms, 500);
    EXPECT_EQ(kids(s1)[3]->payload.delay->kind, DELAY_FROM_RUN_START);
    EXPECT_EQ(kids(s1)[4]->payload.delay->duration_ms, 43200);

    const ScheduleNode *s2 = user_item(2).task;
    const uint32_t types2[] = {SCHED_TC_START, SCHED_SYNC_POINT, SCHED_EVENT, SCHED_DEPENDENCY, SCHED_TC_END};
    // sched_type gives the basic type to compare for equality, whereas modifiers such as
    // SCHED_PERMUTE or SCHED_PARALLEL are tested as bits of the type member.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sched_type(kids(s2)[i]), types2[i]);

    const ScheduleNode *s3 = user_item(3).task;
    EXPECT_EQ(kids(s3)[0]->duration, 3);
    EXPECT_EQ(kids(s3)[1]->duration, 1);
    EXPECT_EQ(kids(s3)[2]->duration, 0);

    const ScheduleNode *s4 = kids(user_item(4).task)[0];
    ASSERT_EQ(sched_type(s4), SCHED_OR);
    EXPECT_EQ(kids(s4)[0]->weight, 2);
    EXPECT_EQ(kids(s4)[0]->duration, 1);
    // The first alternative has weight 2 out of a total of 4, so it stands for half of the choice.
    // Its duration of 1 is a separate value and does not enter the total.
    EXPECT_EQ(s4->payload.choice->total_weight, 4);
    EXPECT_EQ(kids(user_item(4).task)[1]->duration, 0);

    const ScheduleNode *s5 = user_item(5).task;
    const int durations[] = {4, 30, 150, 3723, 0};
    // The number means little without its type: 4 counts repetitions while 30 is a time, and the
    // final 0 is again a repetition count.
    const int types5[] = {DURATION_REPS, DURATION_TIME, DURATION_TIME, DURATION_TIME, DURATION_REPS};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(kids(s5)[i]->duration, durations[i]) << i;
        EXPECT_EQ(kids(s5)[i]->duration_type, types5[i]) << i;
    }

    const ScheduleNode *s6 = user_item(6).task;
    EXPECT_TRUE(kids(s6)[0]->type & SCHED_TRANSACTOR);
    EXPECT_TRUE(kids(s6)[1]->type & SCHED_TC);
    EXPECT_EQ(kids(s6)[1]->payload.index, 3);

    const ScheduleNode *s7 = user_item(7).task;
    EXPECT_TRUE(kids(s7)[0]->type & SCHED_PRECOND);
    EXPECT_EQ(sched_type(kids(s7)[1]), SCHED_OR);
    // A choice with one alternative stays a choice node; it is not replaced by its child.
    EXPECT_EQ(kids(s7)[1]->children, 1);

    const ScheduleNode *s8 = user_item(8).task;
    ASSERT_TRUE(s8->type & SCHED_PERMUTE);
    EXPECT_EQ(s8->payload.choice->child_counts[0], 2);
    EXPECT_EQ(s8->payload.choice->child_counts[1], 6);

    const ScheduleNode *s9 = user_item(9).task;
    EXPECT_TRUE(kids(s9)[0]->type & SCHED_PARALLEL);
    EXPECT_TRUE(kids(s9)[1]->type & SCHED_PARALLEL_MAX_TC_COV);

    const ScheduleNode *s10 = user_item(10).task;
    EXPECT_EQ(user_item(11).task, s10);
    const ScheduleNode *dlb = kids(s10)[0];
    ASSERT_TRUE(dlb->type & SCHED_DLB_FREQ);
    // Users 10 and 11 share this tree, and their entries sit at 9 and 10, one below the user
    // numbers.
    EXPECT_EQ(dlb->payload.choice->dlb_list[9], 1);
    EXPECT_EQ(dlb->payload.choice->dlb_list[10], 2);
    EXPECT_TRUE(kids(s10)[1]->type & SCHED_DLB_TIME);
    // Balancing by time has no list, so code that reads dlb_list has to allow for null.
    EXPECT_EQ(kids(s10)[1]->payload.choice->dlb_list, nullptr);

    const ScheduleNode *s12 = user_item(12).task;
    EXPECT_EQ(kids(s12)[0]->nest_level, 1);
    EXPECT_EQ(kids(s12)[0]->scenario, 2);
    EXPECT_EQ(kids(s12)[0]->location, 3);
    EXPECT_EQ(kids(s12)[1]->incr_iter, 1);
    // Compares the whole type for equality, so a further flag on this node would fail the test;
    // the bit tests above would let it pass.
    EXPECT_EQ(kids(s12)[2]->type, SCHED_OR | SCHED_CLOSED);
    EXPECT_EQ(kids(s12)[2]->duration, 2);
}

TEST_F(WdlCorpusTest, SharedVariablesAndEnvironment) {
    // Replaces the empty environment from SetUp. It has to come before the read, as the expected
    // user count of 3 and the /base folders rest on these entries.
    restart({"WDL_USERS=3", "WDL_BASE=/base"});
    read_clean("shared_and_environment.wdl");
    EXPECT_EQ(symbol_value<SharedVarValue>(find_symbol("hits"))->value, 0);
    EXPECT_EQ(symbol_value<SharedVarValue>(find_symbol("limit"))->value, 30);
    EXPECT_EQ(int_param(IntParam::N_users).value, 3);
    EXPECT_STREQ(str_param(StrParam::Results_dir).value, "/base/results");
    // The \t is a tab character in the expected path, so the test requires a real tab in the value
    // and not a backslash and a letter.
    EXPECT_STREQ(str_param(StrParam::Task_dir).value, "/base/tasks\tx");
    EXPECT_EQ(users("the clerks"), (std::vector<int>{1, 2}));
    EXPECT_STREQ(user_item(2).logins, "clerk");
    // User 3 exists, since N_users is 3, but is not one of "the clerks" and so gets no login.
    EXPECT_EQ(user_item(3).logins, nullptr);
}

TEST_F(WdlCorpusTest, ErrorsAreReportedWithTheirLinesAndReadingGoesOn) {
    const std::string output = read("errors.wdl");
    const char *expected[] = {
        "test.wdl(5): RMA-15-085 ",   // Start_time = 2 (seen at the next line's token)
        "test.wdl(5): RMA-15-087 ",   // Quiet_mode
        "test.wdl(7): RMA-15-103 ",   // Unknown = 4
        "test.wdl(7): RMA-15-002 ",   // tasks TO hosts
        "test.wdl(9): RMA-15-090 ",   // Results_dir = 5
        "test.wdl(9): RMA-15-089 ",   // Execution_list = "all"
        "test.wdl(11): RMA-15-105 ",  // SHARED N_users
        "test.wdl(11): parse error",  // N_users = = 5
        "test.wdl(15): RMA-15-013 ",  // three users, two values
        "test.wdl(17): RMA-15-010 ",  // a seed below 1
    };
    // The search for a message starts where the last one was found, so the messages must appear in
    // the order listed, not merely somewhere in the output.
    std::size_t at = 0;
    for (const char *line : expected) {
        const std::size_t found = output.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\n" << output;
        // A missing message leaves the position unchanged, so one failure does not make the later
        // messages fail as well.
        if (found != std::string::npos) at = found;
    }
    // Equals the number of entries above, so an extra error is noticed too; the syntax error
    // counts as one of the ten. The absolute count works because SetUp resets the diagnostics.
    EXPECT_EQ(master_error_count(), 10) << output;
    // Neither the refused SHARED declaration nor the malformed assignment changed the value.
    EXPECT_EQ(int_param(IntParam::N_users).value, 3);
    EXPECT_EQ(int_param(IntParam::Run_time).value, 0);       // swallowed by the syntax error
    EXPECT_EQ(user_item(1).logins, nullptr);                 // so was this block
    EXPECT_EQ(int_param(IntParam::Cleanup_time).value, 60);  // read after the "}"
}
}  // namespace
