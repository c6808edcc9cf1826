// Schedule trees built from schedule expressions: sequences and choices,
// precedence of prefixes and suffixes, default durations, weights,
// PERMUTE shares, DLB lists, transactors, test cases and the tree checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/workload/grammar/tests/wdl_test_fixture.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/schedule/schedule_tree.h"

namespace {
// Checks schedule expressions by parsing them inside a small workload text, then inspecting the
// resulting tree and the diagnostics printed on the way. Each test goes through tree(), which
// assigns the schedule to user 1 and hands back that user's root node; parse() is called directly
// where several users are needed. The helpers turn a node's sibling chain into an indexable vector
// and read a delay in milliseconds. Expected errors are counted in the returned output, while a
// fatal stop is caught as an exception and looked up in last_output_.
class WdlScheduleTest : public WdlTest {
protected:
    // Parses the schedule as user 1's task; returns its root.
    const ScheduleNode *tree(const std::string &schedule, std::string *output = nullptr) {
        // The brackets and the newline complete the statement, so callers pass the bare schedule
        // expression.
        const std::string printed = parse("ASSIGN tasks TO users: 1 := [" + schedule + "]\n");
        if (output) *output = printed;
        // The node belongs to the parsed workload, so the tests finish reading one root before
        // they parse the next schedule.
        return user_item(1).task;
    }
    // Follows first_child and then next_sibling, so index 0 is the leftmost element; a node
    // without children gives an empty vector.
    static std::vector<const ScheduleNode *> children(const ScheduleNode *node) {
        std::vector<const ScheduleNode *> result;
        for (const ScheduleNode *child = node->first_child; child; child = child->next_sibling) result.push_back(child);
        return result;
    }
    static int delay_of(const ScheduleNode *node) { return node->payload.delay->duration_ms; }
};

TEST_F(WdlScheduleTest, SequencesJoinAndParenthesesClose) {
    // Without parentheses the two separators build one flat sequence of three, not a pair nested
    // in a pair.
    const ScheduleNode *root = tree("delay(1) ; delay(2) ; delay(3)");
    ASSERT_EQ(sched_type(root), SCHED_SEQ);
    EXPECT_EQ(root->children, 3);
    EXPECT_EQ(root->duration_type, DURATION_REPS);
    EXPECT_EQ(root->duration, 1);

    // Parentheses keep the first two delays as a node of their own, so the root has two children:
    // the closed group and delay(3).
    root = tree("(delay(1) ; delay(2)) ; delay(3)");
    ASSERT_EQ(root->children, 2);
    const ScheduleNode *first = children(root)[0];
    // Compares the whole type word rather than sched_type(), so an unexpected modifier bit would
    // fail here too.
    EXPECT_EQ(first->type, SCHED_SEQ | SCHED_CLOSED);
    EXPECT_EQ(first->children, 2);
    EXPECT_EQ(first->parent, root);
}

TEST_F(WdlScheduleTest, PrecedenceOfSeparatorsPrefixesAndSuffixes) {
    // a ; b | c is a ; (b | c)
    const ScheduleNode *root = tree("delay(1) ; delay(2) | delay(3)");
    ASSERT_EQ(sched_type(root), SCHED_SEQ);
    EXPECT_EQ(sched_type(children(root)[1]), SCHED_OR);
    // a | b : 3 gives b the weight 3
    root = tree("delay(1) | delay(2) : 3");
    ASSERT_EQ(sched_type(root), SCHED_OR);
    EXPECT_EQ(children(root)[1]->weight, 3);
    // The first alternative has no suffix and counts with weight 1, so the total is 1 + 3 = 4.
    EXPECT_EQ(root->payload.choice->total_weight, 4);
    // PRECOND covers a | b, stopping at ";".
    root = tree("PRECOND (delay(1) ; delay(2)) ; delay(3)");
    EXPECT_EQ(children(root)[0]->type & SCHED_PRECOND, SCHED_PRECOND);
    // (3) a : 2 gives the weight 2 to the element (3) a, which counts iterations.
    root = tree("delay(7) ; (3) delay(1) : 2");
    const ScheduleNode *element = children(root)[1];
    EXPECT_EQ(element->weight, 2);
    EXPECT_EQ(element->incr_iter, 1);
    // Three numbers in the prefix fill nest_level, scenario and location in that order, unlike the
    // single number above, which is checked through incr_iter.
    root = tree("(1, 2, 3) delay(1) ; delay(2)");
    EXPECT_EQ(children(root)[0]->nest_level, 1);
    EXPECT_EQ(children(root)[0]->scenario, 2);
    EXPECT_EQ(children(root)[0]->location, 3);
}

TEST_F(WdlScheduleTest, DurationsWeightsAndTheirWarnings) {
    const ScheduleNode *root = tree("delay(1) : 3 ; delay(2)");
    EXPECT_EQ(children(root)[0]->duration, 3);
    EXPECT_EQ(children(root)[1]->duration, 1);
    // A suffix after the closing parenthesis belongs to the group, so the root itself gets the 3.
    root = tree("(delay(1) ; delay(2)) : 3");
    EXPECT_EQ(root->duration, 3);
    // Times are stored in seconds: 1:30 is 60 + 30 = 90 and 1:00:00 is 3600. A count of * is
    // stored as duration 0, and it stands last because the table below expects a diagnostic when
    // another element follows it.
    root = tree("delay(1) : TIME(1:30) ; delay(2) : TIME(1:00:00) ; delay(3) : REPS(*)");
    EXPECT_EQ(children(root)[0]->duration_type, DURATION_TIME);
    EXPECT_EQ(children(root)[0]->duration, 90);
    EXPECT_EQ(children(root)[1]->duration, 3600);
    EXPECT_EQ(children(root)[2]->duration, 0);

    // Pairs a schedule with the one diagnostic it must raise. The same suffix is judged by its
    // place: * gives RMA-15-109 on an alternative of a choice, RMA-14-028 before a later element
    // of a sequence, and RMA-14-029 inside a group that is itself repeated. RMA-15-108 covers both
    // a weight of 0 and a count of 10001.
    struct Case {
        const char *schedule;
        const char *diagnostic;
    } cases[] = {
        {"delay(1) : REPS(3) : 2 ; delay(2)", "RMA-14-024"},
        {"delay(1) : 0 | delay(2)", "RMA-15-108"},
        {"delay(1) : * | delay(2)", "RMA-15-109"},
        {"delay(1) : * ; delay(2)", "RMA-14-028"},
        {"(delay(1) ; delay(2) : *) : 3", "RMA-14-029"},
        {"delay(1) : REPS(2) : TIME(5)", "RMA-15-106"},
        {"delay(1) : 10001", "RMA-15-108"},
        {"DELAY(0 - 1)", "RMA-15-110"},
    };
    for (const Case &c : cases) {
        std::string output;
        tree(c.schedule, &output);
        // Exactly one hit is required, so a message repeated for the same element fails as well as
        // a missing one.
        EXPECT_EQ(count(output, c.diagnostic), 1) << c.schedule << "\n" << output;
    }
}

TEST_F(WdlScheduleTest, DelayKindsAndTheirUnits) {
    // DELAY and DELAY_FROM_START scale their argument by 1000 (2 becomes 2000, 3 becomes 3000),
    // while lower-case delay and DELAY_UNTIL_TOD keep theirs as given (5 and 1200).
    const ScheduleNode *root = tree("DELAY(2) ; delay(5) ; DELAY_FROM_START(3) ; DELAY_UNTIL_TOD(1200)");
    const auto kids = children(root);
    // Stops the test before the indexing below could run past the end of the vector.
    ASSERT_EQ(kids.size(), 4u);
    EXPECT_EQ(delay_of(kids[0]), 2000);
    EXPECT_EQ(kids[0]->payload.delay->kind, DELAY_PLAIN);
    EXPECT_STREQ(kids[0]->payload.delay->keyword, "DELAY");
    EXPECT_EQ(delay_of(kids[1]), 5);
    EXPECT_EQ(kids[2]->payload.delay->kind, DELAY_FROM_RUN_START);
    EXPECT_EQ(delay_of(kids[2]), 3000);
    EXPECT_EQ(kids[3]->payload.delay->kind, DELAY_UNTIL_TIME_OF_DAY);
    EXPECT_EQ(delay_of(kids[3]), 1200);
}

TEST_F(WdlScheduleTest, PermuteSharesFollowTheLargestRemainder) {
    // Weights 1 and 2 share 10 repetitions as 3.33 and 6.67. The whole parts give 3 and 6, and the
    // one left over goes to the larger remainder, .67, which makes 3 and 7.
    const ScheduleNode *root = tree("PERMUTE (delay(1) : 1 | delay(2) : 2) : REPS(10)");
    ASSERT_EQ(sched_type(root), SCHED_OR);
    ASSERT_TRUE(root->type & SCHED_PERMUTE);
    const int32_t *shares = root->payload.choice->child_counts;
    EXPECT_EQ(shares[0], 3);
    EXPECT_EQ(shares[1], 7);
    // The share list is closed by -1, one place after the last alternative.
    EXPECT_EQ(shares[2], -1);

    std::string output;
    // Each of the three equal alternatives is due 0.67 of the 2 repetitions. The whole parts are
    // all 0, and the tie gives the two units to the earlier alternatives, so the third gets none
    // and warning 30 is expected.
    root = tree("PERMUTE (delay(1) | delay(2) | delay(3)) : REPS(2)", &output);
    shares = root->payload.choice->child_counts;
    EXPECT_EQ((std::vector<int>{shares[0], shares[1], shares[2]}), (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(count(output, wwarn(30)), 1) << output;

    // Shares need a repetition count to divide, and a TIME duration has none, so this combination
    // is fatal.
    EXPECT_THROW(tree("PERMUTE (delay(1) | delay(2)) : TIME(5)"), FatalStop);
    // The exception leaves tree() before it can fill an output argument, so the text is read from
    // last_output_ instead.
    EXPECT_NE(last_output_.find("RMA-16-020"), std::string::npos) << last_output_;
}

TEST_F(WdlScheduleTest, SelectionModifiersAndDlbLists) {
    std::string output;
    // Two selection modifiers on one choice are an error: 112 for two different ones here, 111 for
    // the same one twice below.
    tree("DLB_FREQ PERMUTE (delay(1) | delay(2))", &output);
    EXPECT_EQ(count(output, werr(112)), 1) << output;
    tree("PERMUTE PERMUTE (delay(1) | delay(2))", &output);
    EXPECT_EQ(count(output, werr(111)), 1) << output;

    // Needs several users, so it bypasses tree(). The first list gives users 3 and 4 their
    // starting alternatives 2 and 1; the second names alternative 3 of a choice that has two.
    const std::string printed = parse(
        "N_users = 4\nASSIGN tasks TO users: 3 THRU 4 = [DLB_TIME[2, 1] (delay(1) | delay(2))]\n"
        "ASSIGN tasks TO users: 1 = [DLB_FREQ[3] (delay(1) | delay(2))]\n");
    const ScheduleNode *root = user_item(3).task;
    ASSERT_TRUE(root->type & SCHED_DLB_TIME);
    // The list is indexed by user number minus one, with alternatives counted from 1. Index 2 is
    // therefore user 3, index 3 is user 4, and the 0 at index 0 marks user 1 as not named in this
    // list.
    const int32_t *list = root->payload.choice->dlb_list;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[2], 2);  // user 3 starts with the second alternative
    EXPECT_EQ(list[3], 1);
    EXPECT_EQ(list[0], 0);
    EXPECT_NE(root->payload.choice->current_child, nullptr);
    EXPECT_EQ(count(printed, werr(119)), 1) << printed;
    // A lone element under a modifier is wrapped in a choice of one.
    root = tree("PARALLEL delay(1)");
    EXPECT_EQ(sched_type(root), SCHED_OR);
    EXPECT_EQ(root->children, 1);
}

TEST_F(WdlScheduleTest, TransactorsAndCoordinatedSyncPoints) {
    parse_clean("ASSIGN trans_type TO transactors: \"T\", \"I\" = \"COORDINATED_PERUSERRATE\", \"INDEPENDENT\"\n");
    // The coordinated transactor puts a sync point of its own name in front of the body. The root
    // is thus a sequence of two, sync point then body, rather than the two delays.
    const ScheduleNode *root = tree("TRANSACTOR \"T\" (delay(1) ; delay(2))");
    ASSERT_EQ(sched_type(root), SCHED_SEQ);
    ASSERT_EQ(root->children, 2);
    const ScheduleNode *sync = children(root)[0];
    EXPECT_EQ(sched_type(sync), SCHED_SYNC_POINT);
    const SyncPoint *made = find_sync_point("T");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->transactor, find_transactor("T")->number);
    // The body, not the added sync point, is the node recorded as transferred and marked as the
    // transactor.
    EXPECT_EQ(root->transferred, children(root)[1]);
    EXPECT_TRUE(children(root)[1]->type & SCHED_TRANSACTOR);
    ASSERT_NE(root->transactors, nullptr);
    EXPECT_EQ(root->transactors->count, 1);
    ASSERT_NE(root->sync_points, nullptr);
    EXPECT_EQ(root->sync_points->count, 1);

    std::string output;
    tree("TRANSACTOR \"T\" (delay(1) ; delay(2))", &output);
    EXPECT_EQ(count(output, werr(114)), 1) << output;
    // The independent transactor is used for the placement errors: around a lone element (113),
    // nested inside itself (115), and inside a group repeated 3 times (116).
    tree("TRANSACTOR \"I\" delay(1)", &output);
    EXPECT_EQ(count(output, werr(113)), 1) << output;
    tree("TRANSACTOR \"I\" (delay(1) ; TRANSACTOR \"I\" (delay(2) ; delay(3)))", &output);
    EXPECT_EQ(count(output, werr(115)), 1) << output;
    tree("(delay(0) ; TRANSACTOR \"I\" (delay(1) ; delay(2))) : 3", &output);
    EXPECT_EQ(count(output, werr(116)), 1) << output;
    tree("TRANSACTOR \"missing\" (delay(1) ; delay(2))", &output);
    EXPECT_EQ(count(output, werr(35)), 1) << output;
}

TEST_F(WdlScheduleTest, TestCasesPreconditionsAndIndexes) {
    std::string output;
    // A test case must wrap a group such as the one below with TC_START and TC_END; a bare test
    // script after the prefix gives error 167.
    tree("TCIDX(2) TSIDX(1)", &output);
    EXPECT_EQ(count(output, werr(167)), 1) << output;
    const ScheduleNode *root = tree("TCIDX(2) (TC_START ; TSIDX(1) ; TC_END)");
    // The whole type word is compared, so the test case bit is set on the parenthesized sequence
    // itself and no extra node is wrapped around it.
    EXPECT_EQ(root->type, SCHED_SEQ | SCHED_CLOSED | SCHED_TC);
    EXPECT_EQ(root->payload.index, 2);
    EXPECT_EQ(sched_type(children(root)[1]), SCHED_TEST_SCRIPT);
    EXPECT_EQ(children(root)[1]->payload.index, 1);
    tree("TCIDX(1) TCIDX(2) (TC_START ; TC_END)", &output);
    EXPECT_EQ(count(output, werr(169)), 1) << output;
    // The same prefix is accepted on a sequence in the precedence test; on a choice it is error
    // 177.
    tree("PRECOND (delay(1) | delay(2))", &output);
    EXPECT_EQ(count(output, werr(177)), 1) << output;
    // The index is an expression, so 0 - 1 reaches the check as -1 and tests the lower bound.
    tree("TSIDX(0 - 1)", &output);
    EXPECT_EQ(count(output, werr(901)), 1) << output;
    tree("TCIDX(0 - 1) (TC_START ; TC_END)", &output);
    EXPECT_EQ(count(output, werr(902)), 1) << output;
}

TEST_F(WdlScheduleTest, SyncPointsAndEventsOfASchedule) {
    std::string output;
    // Three uses but two distinct names: the second "a" raises warning 117, and the root's set
    // counts 2.
    const ScheduleNode *root = tree("SYC(\"a\") ; SYC(\"b\") ; SYC(\"a\") ; EVENT(\"e\")", &output);
    EXPECT_EQ(count(output, wwarn(117)), 1) << output;
    ASSERT_NE(root->sync_points, nullptr);
    EXPECT_EQ(root->sync_points->count, 2);
    EXPECT_EQ(sched_type(children(root)[3]), SCHED_EVENT);
}

TEST_F(WdlScheduleTest, DebugLevelPrintsTheCheckedTree) {
    // Must come before tree(), because the tree is printed while the schedule is being parsed.
    set_master_debug_levels(1, 0);
    std::string output;
    tree("(2) (delay(1) ; delay(2))", &output);
    EXPECT_NE(output.find("down_node():\n"), std::string::npos) << output;
    // The number is the full type word with its modifier bits, while the name covers the base type
    // alone; the closed bit is printed on its own Modifier line.
    EXPECT_NE(output.find("\tType: 0x0202 (SEQ)\n"), std::string::npos) << output;
    EXPECT_NE(output.find("\tModifier = CLOSED\n"), std::string::npos);
    EXPECT_NE(output.find("DELAY) delay\n"), std::string::npos);
    EXPECT_NE(output.find("\tSchedule incr_iter = 1\n"), std::string::npos);
    // Matches just up to 0x, since the digits that follow can change from run to run.
    EXPECT_NE(output.find("set_sched_incr_iter(0x"), std::string::npos);
}
}  // namespace
