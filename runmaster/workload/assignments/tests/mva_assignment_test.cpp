// Multi-valued assignments: the descriptor table, the header check, group
// and type checks, distribution of values with "..." and groups over one or
// several selectors, count mismatches, and the shared helpers.
#include <gtest/gtest.h>

#include <cstring>

#include "runmaster/workload/assignments/mva_assignment.h"
#include "runmaster/workload/assignments/mva_operands.h"
#include "runmaster/workload/grammar/tests/wdl_test_fixture.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/symbols/symbol_table.h"

namespace {
// Runs small workload texts through the parser and checks what lands in the user objects and which
// diagnostics come out. One test compares the operand records with literal expectations, the
// middle ones exercise distribution, errors, forced assignment and brace blocks, and the last
// calls the helper functions directly. Objects keep their state between parses within a test,
// which some tests rely on, so cases that need a fresh start call restart first.
class WdlMvaTest : public WdlTest {
protected:
    // Users are numbered from 1, so element 0 of the result is user 1. A user that received no
    // value shows as -1.
    std::vector<int> limits(int users) {
        std::vector<int> result;
        for (int user = 1; user <= users; ++user) result.push_back(user_item(user).tasklimits);
        return result;
    }
};

TEST_F(WdlMvaTest, DescriptorTableMatchesTheOperands) {
    struct Row {
        const char *name;
        char letter;
        const char *fields;
        unsigned selectors;
        unsigned values;
    } rows[] = {
        {"hosts", 'b', "cdego", ITEM_STRING | ITEM_ALL, ITEM_STRING | ITEM_MASTER},
        {"users", 'A', "FBCDELMORSTUVZabfQWXijklmtu", ITEM_NUMBER | ITEM_ALL | ITEM_RANGE,
         ITEM_NUMBER | ITEM_RANGE | ITEM_IDENTIFIER | ITEM_UNION},
        {"lines", 'D', "GHIJKLMNPQUWXfijklu", ITEM_NUMBER | ITEM_STRING | ITEM_ALL | ITEM_RANGE,
         ITEM_NUMBER | ITEM_STRING | ITEM_RANGE},
        {"userlists", 'h', "A", ITEM_IDENTIFIER, 0},
        {"gui_tasks", 'C', nullptr, 0, ITEM_TASKLIST},
        {"iat_pct_range", '0', nullptr, 0, ITEM_NUMBER},
        {"Parity", 'H', nullptr, 0, ITEM_STRING},
        {"line_info", 'G', nullptr, 0, ITEM_STRING},
    };
    // The lookup goes through the symbol table, so this also checks that each name was entered and
    // leads to the record of its letter.
    for (const Row &row : rows) {
        const MvaOperand *operand = symbol_value<MvaOperand>(find_symbol(row.name));
        EXPECT_EQ(operand->letter, row.letter) << row.name;
        // A null fields entry marks a plain field, whose record must hold a null pointer rather
        // than an empty string.
        if (row.fields)
            EXPECT_STREQ(operand->allowed_fields, row.fields) << row.name;
        else
            EXPECT_EQ(operand->allowed_fields, nullptr) << row.name;
        EXPECT_EQ(operand->selector_types, row.selectors) << row.name;
        EXPECT_EQ(operand->value_types, row.values) << row.name;
    }
    EXPECT_STREQ(type_text(ITEM_NUMBER | ITEM_RANGE | ITEM_MASTER, 0), "NUMBER, RANGE, MASTER");
}

TEST_F(WdlMvaTest, DistributionWithEllipsisAndGroups) {
    struct Case {
        const char *values;
        std::vector<int> expected;
    } cases[] = {
        {"10, 20 ...", {10, 20, 20, 20}},
        {"(10, 20) ...", {10, 20, 10, 20}},
        {"7", {7, 7, 7, 7}},
        {"1, (2, 3) ...", {1, 2, 3, 2}},
    };
    for (const Case &c : cases) {
        // A plain "=" does not replace a value already set, so limits left by the previous case
        // would hide this one's.
        restart({});
        parse_clean(std::string("N_users = 4\nASSIGN tasklimits TO users: 1 THRU 4 = ") + c.values + "\n");
        EXPECT_EQ(limits(4), c.expected) << c.values;
    }
}

TEST_F(WdlMvaTest, ValueIndexCarriesOverBetweenSelectors) {
    // The selectors draw from one running list of values: 1 THRU 2 takes 10 and 20, user 5 takes
    // 30 and user 6 takes 40. Users 3 and 4 are not selected and stay at -1.
    parse_clean("N_users = 6\nASSIGN tasklimits TO users: 1 THRU 2, 5, 6 = 10, 20, 30, 40\n");
    EXPECT_EQ(limits(6), (std::vector<int>{10, 20, -1, -1, 30, 40}));
    parse_clean("ASSIGN start_tasks TO users: ALL = 3\n");
    for (int user = 1; user <= 6; ++user) EXPECT_EQ(user_item(user).start_tasks, 3);
    // ALL stops at N_users, which is 6 here, so user 7 must stay unset.
    EXPECT_EQ(user_item(7).start_tasks, -1);
}

TEST_F(WdlMvaTest, ItemErrorsLeaveObjectsUnchanged) {
    struct Case {
        const char *item;
        const char *diagnostic;
    } cases[] = {
        {"1 THRU 4 = 10, 20", "RMA-15-013"},
        {"1 THRU 2, 3 THRU 4 = 10, 20", "RMA-15-014"},
        {"1, ALL = 5", "RMA-15-009"},
        {"1 = \"text\"", "RMA-15-007"},
        {"\"x\" = 5", "RMA-15-008"},
        {"1 THRU 4 = (10, 20), 30 ...", "RMA-15-005"},
        {"1 THRU 4 = (10 ...", "RMA-15-003"},
        {"1 THRU 4 = (10, 20)", "RMA-15-006"},
        {"1 THRU 4 = (1, 2), (3, 4) ...", "RMA-15-004"},
    };
    for (const Case &c : cases) {
        restart({});
        const std::string output = parse(std::string("N_users = 4\nASSIGN tasklimits TO users: ") + c.item + "\n");
        EXPECT_EQ(count(output, c.diagnostic), 1) << c.item << "\n" << output;
        // strcmp is nonzero when the texts differ, so this branch runs for every code except the
        // two count mismatches. Those are found only while values are being handed out, when some
        // users have already been served.
        if (std::strcmp(c.diagnostic, "RMA-15-013") && std::strcmp(c.diagnostic, "RMA-15-014")) {
            EXPECT_EQ(limits(4), (std::vector<int>{-1, -1, -1, -1})) << c.item;
        }
    }
    // A count mismatch keeps what was served before the values ran out.
    restart({});
    parse("N_users = 4\nASSIGN tasklimits TO users: 1 THRU 4 = 10, 20\n");
    EXPECT_EQ(limits(4), (std::vector<int>{10, 20, -1, -1}));
}

TEST_F(WdlMvaTest, AssignedFieldKeepsItsValueUnlessForced) {
    const std::string output = parse(
        "ASSIGN logins TO users: 1 = \"first\"\n"
        "ASSIGN logins TO users: 1 = \"second\"\n");
    // The second assignment uses "=", so it leaves the field alone and gives warning 1. Only ":="
    // below replaces the value.
    EXPECT_STREQ(user_item(1).logins, "first");
    EXPECT_EQ(count(output, wwarn(1)), 1) << output;
    parse_clean("ASSIGN logins TO users: 1 := \"third\"\n");
    EXPECT_STREQ(user_item(1).logins, "third");
}

TEST_F(WdlMvaTest, BraceBlockAppliesEveryItemAndGuiTasksIsNoted) {
    // Two items stand in one block with no separator between them. Users 2 and 3 come from one
    // item and must share a single task object, while user 1 gets its own.
    parse_clean(
        "N_users = 3\n"
        "ASSIGN gui_tasks TO users: { 1 = [DELAY(1)] 2 THRU 3 = [delay(5)] }\n");
    ASSERT_NE(user_item(1).task, nullptr);
    ASSERT_NE(user_item(2).task, nullptr);
    EXPECT_EQ(user_item(2).task, user_item(3).task);
    EXPECT_NE(user_item(1).task, user_item(2).task);
    EXPECT_TRUE(user_item(1).gui_tasks);
    parse_clean("ASSIGN tasks TO users: 3 := [DELAY(2)]\n");
    // Assigning through "tasks" clears the mark that "gui_tasks" had set, although both names
    // share one operand record.
    EXPECT_FALSE(user_item(3).gui_tasks);
}

TEST_F(WdlMvaTest, HelpersCheckRangesFormatsAndCodes) {
    // The helpers report on stderr, so the capture has to start before the first call and end
    // before the counts below.
    testing::internal::CaptureStderr();
    EXPECT_EQ(check_range("x", 1, 5, 1, 10), 1);
    EXPECT_EQ(check_range("x", 0, 11, 1, 10), 0);
    EXPECT_EQ(check_range("x", 6, 5, 1, 10), 0);
    // A width below 4 is raised to 4, so "%03d" gives 4 and "%6x" keeps 6. A missing width also
    // gives 4.
    EXPECT_EQ(check_format("%03d"), 4);
    EXPECT_EQ(check_format("%6x"), 6);
    EXPECT_EQ(check_format("%u"), 4);
    EXPECT_EQ(check_format("%s"), 0);
    EXPECT_EQ(check_format("%d%d"), 0);
    EXPECT_EQ(check_format("x%d"), 0);
    EXPECT_EQ(on_off_append_code("OFF", 0), 'o');
    EXPECT_EQ(on_off_append_code("ON", 0), 'w');
    EXPECT_EQ(on_off_append_code("APPEND", 0), 'W');
    EXPECT_EQ(on_off_append_code("maybe", 1), 'i');
    const std::string output = testing::internal::GetCapturedStderr();
    // The two rejected ranges above must produce errors 10, 11 and 12 once each, so a single call
    // can report more than one.
    EXPECT_EQ(count(output, werr(10)), 1);
    EXPECT_EQ(count(output, werr(11)), 1);
    EXPECT_EQ(count(output, werr(12)), 1);
    // One report for each rejected format: a wrong conversion letter, a second conversion, and
    // text before the "%".
    EXPECT_EQ(count(output, werr(15)), 3);
    EXPECT_EQ(count(output, werr(65)), 1);
}
}  // namespace
