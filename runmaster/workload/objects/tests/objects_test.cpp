// The object lists: hosts and their host userlists with "_MASTER", userlists
// with UNION and references, the run order, jobclasses, sync points,
// transactors, events, lines and the per-user fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runmaster/workload/assignments/mva_assignment.h"
#include "runmaster/workload/assignments/mva_operands.h"
#include "runmaster/workload/grammar/tests/wdl_test_fixture.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/schedule/schedule_tree.h"
#include "runmaster/workload/symbols/run_parameters.h"
#include "runmaster/workload/symbols/symbol_table.h"
#include "runmaster/workload/symbols/wdl_tokens.h"

namespace {
// The tests feed workload text to the parser and then inspect the object lists, the user items and
// the numbered errors and warnings the text produced. Calls to parse within one test build on each
// other, so a later text sees the hosts, lists and parameters of an earlier one until restart is
// called. Many cases rest on the difference between the two assignment signs: "=" leaves a value
// that is already there in place, while ":=" replaces it. Work that belongs after reading, such as
// settling the run order or counting event use, is called by hand once the text has been parsed.
class WdlObjectsTest : public WdlTest {
protected:
    // A missing symbol, a symbol without a value and an empty list all give an empty vector, so an
    // empty result says that nobody is on the list and not that the list exists. The users come in
    // list order, which the comparisons below depend on.
    std::vector<int> users_of(const char *list) {
        const WdlSymbol *symbol = find_symbol(list);
        if (!symbol || !symbol->value) return {};
        const Userlist *users = userlist_of(symbol);
        return std::vector<int>(users->users.begin(), users->users.end());
    }
};

TEST_F(WdlObjectsTest, HostsGetSanitisedHostUserlistsAndMasterKeepsTheRest) {
    parse_clean(
        "N_users = 8\n"
        "ASSIGN hosts TO users: 1 THRU 5 = \"lab-pc 1\"\n"
        "ASSIGN hosts TO users: 8 = MASTER\n");
    const Host *host = find_host("lab-pc 1");
    ASSERT_NE(host, nullptr);
    // Both the hyphen and the space of "lab-pc 1" turn into underscores behind a leading one, and
    // the symbol's kind sets the list apart from a userlist written in the workload.
    EXPECT_EQ(find_symbol("_lab_pc_1")->kind, wdl_token::HOST_USERLIST_NAME);
    EXPECT_EQ(users_of("_lab_pc_1"), (std::vector<int>{1, 2, 3, 4, 5}));
    // Users 6 and 7 were never mentioned and land here because they lie within N_users; user 8 was
    // put here by name, which is what its on_master flag records.
    EXPECT_EQ(users_of("_MASTER"), (std::vector<int>{6, 7, 8}));
    // This is the host's own tally of its users, kept apart from the list. rebuild_master_userlist
    // stops the run if the two differ.
    EXPECT_EQ(host->users, 5);
    EXPECT_EQ(user_item(8).on_master, 1);

    // Growing N_users rebuilds "_MASTER"; moving users with ":=" empties the
    // old host, which is then removed.
    parse_clean("N_users := 10\nASSIGN hosts TO users: 1 THRU 5 := \"other\"\n");
    EXPECT_EQ(users_of("_MASTER"), (std::vector<int>{6, 7, 8, 9, 10}));
    EXPECT_EQ(find_host("lab-pc 1"), nullptr);
    // Removing the host empties its list but leaves the symbol behind, so the name can still be
    // looked up.
    EXPECT_EQ(users_of("_lab_pc_1"), std::vector<int>{});
    EXPECT_EQ(users_of("_other"), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(WdlObjectsTest, HostFieldsAndTheirChecks) {
    // No host exists yet at this point, and naming one in an address assignment does not create
    // it.
    std::string output = parse("ASSIGN address TO hosts: \"h\" = \"10.0.0.1\"\n");
    EXPECT_EQ(count(output, werr(30)), 1) << output;
    output = parse(
        "ASSIGN hosts TO users: 1 = \"h\"\n"
        "ASSIGN address TO hosts: \"h\" = \"10.0.0.1\"\n"
        "ASSIGN address TO hosts: \"h\" = \"10.0.0.2\"\n"
        "ASSIGN task_transfers TO hosts: ALL = \"ON\"\n"
        "ASSIGN working_dir TO hosts: \"nohost\" = \"/w\"\n"
        "ASSIGN task_transfers TO hosts: \"h\" := \"MAYBE\"\n"
        "ASSIGN remove_files TO hosts: \"h\", \"h\" = \"a\", \"b\"\n");
    const Host *host = find_host("h");
    ASSERT_NE(host, nullptr);
    // The second address came with a plain "=", so the first one stays.
    EXPECT_STREQ(host->address, "10.0.0.1");
    // ALL reaches the one existing host and changes the 2 that make_host stored to 1; the later
    // "MAYBE" is refused and leaves that 1 alone even though it came with ":=".
    EXPECT_EQ(host->task_transfer, 1);
    // The same host is selected twice in one statement, and the first value wins.
    EXPECT_STREQ(host->remove_files, "a");
    EXPECT_EQ(count(output, wwarn(3)), 1) << output;
    EXPECT_EQ(count(output, wwarn(7)), 1);
    EXPECT_EQ(count(output, werr(66)), 1);
    EXPECT_EQ(count(output, werr(31)), 1);
}

TEST_F(WdlObjectsTest, UserlistsWithUnionsReferencesAndDuplicates) {
    std::string output = parse(
        "N_users = 8\n"
        "ASSIGN users TO userlists: first = 1 THRU 3, UNION(2 THRU 5), 3\n"
        "ASSIGN users TO userlists: second = first[4..5], 8\n"
        "ASSIGN users TO userlists: first := first[2..3], 7\n"
        "ASSIGN users TO userlists: second = 1\n"
        "ASSIGN users TO userlists: a, b = 1\n");
    EXPECT_EQ(count(output, werr(64)), 1) << output;
    EXPECT_EQ(count(output, wwarn(15)), 1);
    EXPECT_EQ(count(output, werr(63)), 1);
    // Positions in a list reference count from 1. At that moment first was {1, 2, 3, 4, 5},
    // because UNION added only the 4 and 5 it lacked, so [4..5] gives 4 and 5. The later change to
    // first does not reach back into second, and neither does the plain "=" that follows.
    EXPECT_EQ(users_of("second"), (std::vector<int>{4, 5, 8}));
    // The list is read before it is replaced: elements 2 and 3 of the old {1, 2, 3, 4, 5} are kept
    // and 7 is added.
    EXPECT_EQ(users_of("first"), (std::vector<int>{2, 3, 7}));
    EXPECT_EQ(find_symbol("first")->kind, wdl_token::USERLIST_NAME);
    // A parameter is no userlist.
    // A jobclass is no userlist: kind error 20.
    output = parse("ASSIGN tasks TO jobclasses: jc = [DELAY(1)]\nASSIGN users TO userlists: jc = 1\n");
    // The error number follows the kind the symbol has, not the kind that was wanted;
    // check_object_kind picks it.
    EXPECT_EQ(count(output, werr(20)), 1) << output;
    // A name never defined is a workload error, and nothing is built from it.
    output = parse("ASSIGN users TO userlists: third = nowhere, 1\n");
    EXPECT_EQ(count(output, werr(103)), 1) << output;
    // The unknown name is skipped while the rest of the assignment still takes effect.
    EXPECT_EQ(users_of("third"), (std::vector<int>{1}));
}

TEST_F(WdlObjectsTest, ExecutionListOrdersTheRunAndAllFollowsIt) {
    parse_clean(
        "N_users = 4\n"
        "Execution_list = 4, 2, UNION(1 THRU 3)\n"
        "ASSIGN start_tasks TO users: ALL = 9\n");
    ASSERT_NE(run_order(), nullptr);
    // Users stand in the order written. The range in UNION offers 1, 2 and 3, and 2 is passed over
    // because it is already present, which gives 4, 2, 1, 3.
    EXPECT_EQ(std::vector<int>(run_order()->users.begin(), run_order()->users.end()), (std::vector<int>{4, 2, 1, 3}));
    for (int user = 1; user <= 4; ++user) EXPECT_EQ(user_item(user).start_tasks, 9);
}

TEST_F(WdlObjectsTest, SettlingTheRunOrderAfterReading) {
    parse_clean(
        "N_users = 3\n"
        "ASSIGN logins TO users: 1 THRU 3 = \"a\", \"b\", \"c\"\n");
    // No Execution_list was given, so the default of users 1 to 3 is built; with an assigned one
    // this call would change nothing.
    set_default_run_order(3);
    EXPECT_EQ(std::vector<int>(run_order()->users.begin(), run_order()->users.end()), (std::vector<int>{1, 2, 3}));
    // Three users are described by one range item. A count of 1 would give a single number item
    // instead.
    EXPECT_EQ(execution_list_param().items[0].type, ITEM_RANGE);

    // A fresh start is needed because the run order and logins of the first half would otherwise
    // carry over.
    restart({});
    parse_clean(
        "N_users = 3\n"
        "ASSIGN logins TO users: 1 THRU 4 = \"a\", \"b\", \"c\", \"d\"\n"
        "Execution_list = 3, 1, 4, 2\n"
        "ASSIGN users TO userlists: pair = 1 THRU 2\n");
    // From here on user_item(n) means the nth place in the run order and no longer user n. With
    // the order 3, 1, 4, 2, place 1 holds the login of user 3, which is "c".
    reorder_user_items();
    EXPECT_STREQ(user_item(1).logins, "c");
    EXPECT_STREQ(user_item(2).logins, "a");
    EXPECT_STREQ(user_item(3).logins, "d");
    EXPECT_STREQ(user_item(4).logins, "b");
    // Trimming cuts from the end of 3, 1, 4, 2, so user 2 drops out although its number is below
    // the limit of 3. The totals further down count the shortened order.
    trim_run_order(3);
    EXPECT_EQ(run_order()->count, 3);
    EXPECT_FALSE(run_order()->contains(2));
    const UserlistTotals totals = count_userlists();
    EXPECT_EQ(totals.lists, 3);  // run order, pair, _MASTER
    // With a run order "_MASTER" holds every user up to the user limit.
    EXPECT_EQ(totals.entries, 3 + 2 + 65535);
    // The names take 15, 5 and 8 bytes with their terminators, 28 in all, which rounds up to 32.
    EXPECT_EQ(totals.pool_bytes, 32);  // "Execution_list", "pair", "_MASTER" padded to 8
}

TEST_F(WdlObjectsTest, JobclassesCarryASchedulesForTheirUsers) {
    const std::string output = parse(
        "N_users = 3\n"
        "ASSIGN tasks TO jobclasses: clerk = [DELAY(5)]\n"
        "ASSIGN tasks TO jobclasses: clerk = [DELAY(6)]\n"
        "ASSIGN jobclasses TO users: 1 THRU 3 = clerk\n"
        "ASSIGN jobclasses TO users: 1 := N_users\n");
    const WdlSymbol *clerk = find_symbol("clerk");
    ASSERT_EQ(clerk->kind, wdl_token::JOBCLASS_NAME);
    ASSERT_NE(clerk->value, nullptr);
    // The user item points at the jobclass's own schedule and holds no copy. User 2 is looked at
    // because the last statement tries to change user 1.
    EXPECT_EQ(user_item(2).task, clerk->value);
    EXPECT_EQ(user_item(2).jobclass, clerk);
    // The second schedule was assigned with "=", so the delay of 5 seconds stays, held in
    // milliseconds.
    EXPECT_EQ(static_cast<ScheduleNode *>(clerk->value)->payload.delay->duration_ms, 5000);
    EXPECT_EQ(count(output, wwarn(14)), 1) << output;
    EXPECT_EQ(count(output, werr(7)), 1) << output;
}

TEST_F(WdlObjectsTest, SyncPointsAndTransactors) {
    const std::string output = parse(
        "ASSIGN rendezvous_timeout TO sync_points: \"s1\", \"s2\" = 30, 40\n"
        "ASSIGN min_release_delay TO sync_points: ALL = 1\n"
        "ASSIGN max_release_delay TO sync_points: \"s1\" = 9\n"
        "ASSIGN rendezvous_timeout TO sync_points: \"s1\" = 99\n"
        "ASSIGN trans_type TO transactors: \"t\" = \"COORDINATED_TOTALRATE\"\n"
        "ASSIGN trans_type TO transactors: \"t\" = \"INDEPENDENT\"\n"
        "ASSIGN trans_type TO transactors: \"u\" = \"COORDINATED\"\n"
        "ASSIGN trans_rate TO transactors: \"t\" = 120\n"
        "ASSIGN trans_rate_unit TO transactors: \"t\" = \"MINUTES\"\n"
        "ASSIGN iat_dist TO transactors: \"t\" = \"NEGEXP\"\n"
        "ASSIGN iat_pct_range TO transactors: \"t\" = 101\n"
        "ASSIGN iat_pct_range TO transactors: \"t\" = 25\n");
    const SyncPoint *s1 = find_sync_point("s1");
    const SyncPoint *s2 = find_sync_point("s2");
    ASSERT_TRUE(s1 && s2);
    EXPECT_EQ(s1->timeout, 30);
    EXPECT_EQ(s2->timeout, 40);
    // Numbers start at 0 in order of creation, so the second sync point has number 1.
    EXPECT_EQ(s2->number, 1);
    // ALL covers the sync points that exist when the statement is read, here both of them.
    EXPECT_EQ(s1->min_release_delay, 1);
    EXPECT_EQ(s2->min_release_delay, 1);
    EXPECT_EQ(s1->max_release_delay, 9);
    const Transactor *t = find_transactor("t");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type, TRANS_COORDINATED_TOTALRATE);
    EXPECT_EQ(t->rate, 120);
    EXPECT_EQ(t->rate_unit, 2);
    EXPECT_EQ(t->distribution, 2);
    // The refused 101 left the field unset, which is why the following 25 can be stored with a
    // plain "=".
    EXPECT_EQ(t->iat_pct_range, 25);
    // The transactor is created even though its type text is refused, and -1 marks the type as not
    // yet given. transactor_number can be asked to reject such a transactor.
    EXPECT_EQ(find_transactor("u")->type, -1);
    EXPECT_EQ(count(output, wwarn(4)), 1) << output;
    EXPECT_EQ(count(output, wwarn(5)), 1);
    EXPECT_EQ(count(output, werr(67)), 1);
    EXPECT_EQ(count(output, werr(11)), 1);
}

TEST_F(WdlObjectsTest, The257thSyncPointIsFatal) {
    std::string text;
    // The loop runs from 0 to 256 inclusive and so names 257 sync points, one more than fit.
    for (int i = 0; i <= 256; ++i)
        text += "ASSIGN rendezvous_timeout TO sync_points: \"s" + std::to_string(i) + "\" = 1\n";
    EXPECT_THROW(parse(text), FatalStop);
    // The exception keeps parse from returning its output, so the text is taken from the fixture.
    EXPECT_NE(last_output_.find("RMA-16-001"), std::string::npos) << last_output_;
    // The limit is checked before anything is created, so the count stays at 256.
    EXPECT_EQ(wdl_objects().sync_point_count, 256);
}

TEST_F(WdlObjectsTest, EventUseIsCountedAfterReading) {
    parse_clean(
        "N_users = 3\n"
        "ASSIGN tasks TO users: 1 = [EVENT(\"ready\") ; DEPENDENCY(\"go\") ; EVENT(\"only\")]\n"
        "ASSIGN tasks TO users: 2 = [DEPENDENCY(\"ready\")]\n");
    // Reading only adds up the uses; the diagnostics come from the call below, so its output is
    // captured separately.
    testing::internal::CaptureStderr();
    count_event_use();
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(output, werr(32)), 1) << output;  // go
    EXPECT_EQ(count(output, wwarn(8)), 1);            // only
    const WdlEvent *ready = find_event("ready");
    EXPECT_EQ(ready->sets, 1);
    EXPECT_EQ(ready->depends, 1);
    // This is N_users and not the number of users whose tasks mention the event.
    EXPECT_EQ(ready->users, 3);
}

TEST_F(WdlObjectsTest, LinesAreNamedByNumberOrTextAndCarryTheirFields) {
    const std::string output = parse(
        "N_users = 3\n"
        "Line_suffix = \"%03d\"\n"
        "ASSIGN lines TO users: 1 THRU 2 = 5, \"/dev/ttyS9\"\n"
        "ASSIGN multilines TO users: 3 = 10 THRU 12\n"
        "ASSIGN Baud TO lines: 5 = 19200\n"
        "ASSIGN Parity TO lines: \"/dev/ttyS9\" = \"EVEN\"\n"
        "ASSIGN Stopbits TO lines: 10 THRU 12 = 1, 2, 1\n"
        "ASSIGN Baud TO lines: 7 = 300\n"
        "ASSIGN NPIs TO users: 1 = \"telnet:host\"\n"
        "ASSIGN Emulation TO users: 2 = \"VT100\"\n"
        "ASSIGN Emulation TO users: 3 = \"VT52\"\n"
        "ASSIGN multilines TO users: 1, 2 = 1\n"
        "ASSIGN multilines TO users: 1 THRU 2 = 1\n");
    const UserItem &one = user_item(1);
    ASSERT_EQ(one.line_count, 1);
    EXPECT_STREQ(one.lines[0]->name, "/dev/tty005");
    EXPECT_EQ(one.lines[0]->fields[wdl_field_slot('I')].number, 19200);
    // NPIs is assigned to a user but stored on the line that user has.
    EXPECT_STREQ(one.lines[0]->fields[wdl_field_slot('Q')].text, "telnet:host");
    EXPECT_STREQ(user_item(2).lines[0]->fields[wdl_field_slot('H')].text, "EVEN");
    EXPECT_STREQ(user_item(2).emulation, "VT100");
    // Emulation is kept on the user item. User 3 has three lines and the value is refused, whereas
    // user 2 with one line accepts it.
    EXPECT_EQ(user_item(3).emulation, nullptr);
    ASSERT_EQ(user_item(3).line_count, 3);
    EXPECT_EQ(user_item(3).lines[1]->fields[wdl_field_slot('J')].number, 2);
    EXPECT_EQ(count(output, wwarn(10)), 1) << output;
    EXPECT_EQ(count(output, werr(16)), 1);
    EXPECT_EQ(count(output, werr(37)), 1);
    EXPECT_EQ(count(output, werr(38)), 1);
}

TEST_F(WdlObjectsTest, AServerGivenToAUserWithoutLinesGetsALineOfItsOwn) {
    const std::string output = parse(
        "N_users = 3\n"
        "Line_suffix = \"%03d\"\n"
        "ASSIGN lines TO users: 3 = 7\n"
        "ASSIGN SERVERs TO users: ALL = \"\"\n"
        "ASSIGN lines TO users: 2 = 8\n"
        "ASSIGN Baud TO lines: ALL = 300\n");
    EXPECT_EQ(count(output, wwarn(1)), 0) << output;  // a later lines assignment replaces the own line
    const UserItem &one = user_item(1);
    ASSERT_EQ(one.line_count, 1);
    // An own line is named from the user number, so user 1 gets 001.
    EXPECT_STREQ(one.lines[0]->name, "/dev/tty001");
    EXPECT_TRUE(one.lines[0]->fields[wdl_field_slot('k')].set);
    EXPECT_STREQ(one.lines[0]->fields[wdl_field_slot('k')].text, "");
    EXPECT_FALSE(one.lines[0]->fields[wdl_field_slot('I')].set) << "no lines selector picks an own line";
    ASSERT_EQ(user_item(2).line_count, 1);
    EXPECT_STREQ(user_item(2).lines[0]->name, "/dev/tty008");
    EXPECT_FALSE(user_item(2).lines[0]->fields[wdl_field_slot('k')].set);
    ASSERT_EQ(user_item(3).line_count, 1);  // an assigned line gets the server
    EXPECT_STREQ(user_item(3).lines[0]->name, "/dev/tty007");
    EXPECT_TRUE(user_item(3).lines[0]->fields[wdl_field_slot('k')].set);
    EXPECT_EQ(user_item(3).lines[0]->fields[wdl_field_slot('I')].number, 300);
}

TEST_F(WdlObjectsTest, EnvironmentTextsPassTheUserProcessCheck) {
    set_user_environment_check([](const char *, const char *text) { return text[0] == 'A' ? 1 : 0; });
    parse_clean(
        "N_users = 2\nASSIGN environment TO users: 1 THRU 2 = \"ALPHA\", \"beta\"\n"
        "ASSIGN gui_options TO users: 1 = \"bad\"\n");
    // The check is installed through a free function and does not belong to the fixture, so it is
    // taken out again here.
    set_user_environment_check(nullptr);
    EXPECT_STREQ(user_item(1).environment, "ALPHA");
    // A refused text leaves the field null, and the accepted text of user 1 in the same statement
    // is still stored.
    EXPECT_EQ(user_item(2).environment, nullptr);
    EXPECT_EQ(user_item(1).gui_options, nullptr);
}

TEST_F(WdlObjectsTest, LinesStructureWithoutLinesIsAnError) {
    const std::string output = parse("ASSIGN Baud TO lines: ALL = 9600\n");
    EXPECT_EQ(count(output, werr(40)), 1) << output;
}
}  // namespace
