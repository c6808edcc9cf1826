// Environment variables: defaults, keywords by word and number, the value
// stack, save/restore/reset, per-line values, the player's cells, lists and
// the errors of refused requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vusvc/vusvc.h"

namespace {

constexpr int ENV_ROW = TSS_ENV_COUNT;
enum {
    THINK_AVG = 0,
    THINK_DIST = 2,
    LINE = 5,
    PARITY = 6,
    BAUD = 7,
    TIMEOUT_ACT = 11,
    ESCAPE_SEQ = 12,
    FLOW_CONTROL = 17,
    MYSSTACK = 20,
    CHECK_UNREAD = 29
};

tss_env_value int_value(int n) { return tss_env_value{TSS_ENV_INT, n, nullptr, nullptr}; }
tss_env_value text_value(const char *t) { return tss_env_value{TSS_ENV_TEXT, 0, t, nullptr}; }

// A fatal ASSERT cannot be used in a function that returns a value, so a failed eval is recorded
// and the zeroed slot returned.
tss_env_value eval(int var) {
    tss_env_value slot{};
    EXPECT_EQ(tss_env_eval(var, &slot), 0);
    return slot;
}

// Gives the code the latest call left, with the text dropped. A successful call leaves 0, so read
// it before making another.
int detail() {
    char text[TSS_ERROR_TEXT_SIZE];
    return TSSErrorDetail(text, nullptr);
}

class VusvcEnvVars : public ::testing::Test {
protected:
    void SetUp() override {
        tee_data()->env_int_cells = ints.data();
        tee_data()->env_text_cells = texts.data();
        ASSERT_EQ(tss_init_env(), 0);
    }
    void TearDown() override {
        // The arrays die with the fixture, so the record must not keep pointers into them.
        tee_data()->env_int_cells = nullptr;
        tee_data()->env_text_cells = nullptr;
    }
    // The fill of -1 and null differs from the defaults the tests look for, so a cell that was
    // never written shows up.
    std::vector<int> ints = std::vector<int>(TSS_MAX_LINES * TSS_ENV_COUNT, -1);
    std::vector<const char *> texts = std::vector<const char *>(TSS_MAX_LINES * TSS_ENV_COUNT, nullptr);
};

TEST_F(VusvcEnvVars, KeywordsTakeWordsOrNumbersAndFillBothCells) {
    struct Case {
        int var;
        tss_env_value value;
        int number;
        const char *word;
    } cases[] = {
        {PARITY, text_value("EVEN"), 2, "EVEN"},        {PARITY, int_value(3), 3, "ODD"},
        {TIMEOUT_ACT, text_value("FATAL"), 1, "FATAL"}, {CHECK_UNREAD, int_value(3), 3, "EVERY_INPUT_CMD"},
        {FLOW_CONTROL, text_value("BOTH"), 4, "BOTH"},  {THINK_DIST, text_value("NEGEXP"), 3, "NEGEXP"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        ASSERT_EQ(tss_env_set(c.var, &c.value), 0);
        tss_env_value now = eval(c.var);
        // A keyword reads back as text with its number even when it was set by number: PARITY set
        // to 3 gives "ODD".
        EXPECT_EQ(now.kind, TSS_ENV_TEXT);
        EXPECT_EQ(now.number, c.number);
        EXPECT_STREQ(now.text, c.word);
        EXPECT_EQ(ints[c.var], c.number);
        EXPECT_STREQ(texts[c.var], c.word);
    }
}

TEST_F(VusvcEnvVars, RefusedRequestsArePositiveCodes) {
    tss_env_value even = text_value("even"), seven = int_value(7), word = text_value("9600"), none = int_value(1);
    EXPECT_EQ(tss_env_set(PARITY, &even), 3);  // keywords are exact
    EXPECT_EQ(tss_env_set(PARITY, &seven), 4);
    // Code 2 marks a value of the wrong kind, here a text for a number and below a number for a
    // text; 4 above marks a number without a keyword.
    EXPECT_EQ(tss_env_set(BAUD, &word), 2);
    EXPECT_EQ(tss_env_set(MYSSTACK, &none), 2);
    EXPECT_EQ(tss_env_set(30, &none), 1);  // no variable has number 30
    EXPECT_EQ(tss_env_set(63, &none), 1);
    EXPECT_EQ(tss_env_set(BAUD, nullptr), 6);
    tss_env_value no_line = int_value(0), far_line = int_value(TSS_MAX_LINES + 1);
    EXPECT_EQ(tss_env_set(LINE, &no_line), 5);
    EXPECT_EQ(tss_env_push(LINE, &far_line), 5);
    // Read before the evals, whose success sets the detail back to 0.
    EXPECT_EQ(detail(), 5);
    EXPECT_EQ(eval(LINE).number, 1);
    EXPECT_EQ(eval(PARITY).number, 1);  // unchanged: NONE
    EXPECT_EQ(detail(), 0);
}

TEST_F(VusvcEnvVars, StackSaveRestoreAndReset) {
    tss_env_value a = int_value(100), b = int_value(200), c = int_value(300);
    ASSERT_EQ(tss_env_set(THINK_AVG, &a), 0);
    // The saved 100 is kept apart from the stack, so the two pushes leave it alone.
    ASSERT_EQ(tss_env_save(THINK_AVG), 0);
    ASSERT_EQ(tss_env_push(THINK_AVG, &b), 0);
    ASSERT_EQ(tss_env_push(THINK_AVG, &c), 0);
    EXPECT_EQ(eval(THINK_AVG).number, 300);
    EXPECT_EQ(ints[THINK_AVG], 300);
    // Restore overwrites the top only: 100, 200, 300 becomes 100, 200, 100, which is why the pops
    // then give 200 and 100.
    EXPECT_EQ(tss_env_restore(THINK_AVG), 0);
    EXPECT_EQ(eval(THINK_AVG).number, 100);  // the top takes the saved value
    EXPECT_EQ(tss_env_pop(THINK_AVG), 0);
    EXPECT_EQ(eval(THINK_AVG).number, 200);
    EXPECT_EQ(tss_env_pop(THINK_AVG), 0);
    EXPECT_EQ(eval(THINK_AVG).number, 100);
    EXPECT_NE(tss_env_pop(THINK_AVG), 0);  // the bottom value stays
    EXPECT_EQ(eval(THINK_AVG).number, 100);
    EXPECT_EQ(tss_env_reset(THINK_AVG), 0);
    EXPECT_EQ(eval(THINK_AVG).number, 0);  // the default
    EXPECT_EQ(ints[THINK_AVG], 0);
}

TEST_F(VusvcEnvVars, DefaultsPerLineAndTheCurrentLine) {
    // The line argument counts from 0 while the LINE setting counts from 1, so argument 1 below
    // means the line chosen by LINE = 2.
    EXPECT_EQ(tss_env_set_dflt(PARITY, 0, "ODD", 0), 0);
    EXPECT_EQ(tss_env_set_dflt(PARITY, 1, nullptr, 2), 0);  // a choice key: no text, the number
    EXPECT_EQ(tss_env_set_dflt(BAUD, 1, nullptr, 0), 0);
    // The highest valid index is TSS_MAX_LINES - 1.
    EXPECT_EQ(tss_env_set_dflt(BAUD, TSS_MAX_LINES, nullptr, 0), 5);
    // A new default takes effect on the current line at once, without a reset.
    EXPECT_EQ(eval(PARITY).number, 3);
    tss_env_value second = int_value(2);
    ASSERT_EQ(tss_env_set(LINE, &second), 0);
    EXPECT_EQ(eval(PARITY).number, 2);
    EXPECT_EQ(eval(BAUD).number, 0);
    EXPECT_EQ(ints[ENV_ROW + BAUD], 0);
    EXPECT_EQ(ints[BAUD], 9600);
    tss_env_value fatal = text_value("FATAL");
    ASSERT_EQ(tss_env_set(TIMEOUT_ACT, &fatal), 0);
    EXPECT_EQ(ints[ENV_ROW + TIMEOUT_ACT], 1);
    EXPECT_EQ(ints[TIMEOUT_ACT], 2);  // line 1 keeps IGNORE
    EXPECT_EQ(tss_env_reset(PARITY), 0);
    EXPECT_EQ(eval(PARITY).number, 2);  // the line's default, not the table's
}

// The logout step sends every Escape_seq entry: eval, then pop until none is left.
TEST_F(VusvcEnvVars, ListsAreCopiedAndWalkedByEvalAndPop) {
    std::vector<std::string> owned = {"\x1b", "quit\r"};
    char *strings[] = {owned[0].data(), owned[1].data()};
    int numbers[] = {5, -1};
    tss_env_list list{2, 2, strings, numbers};
    tss_env_value value{TSS_ENV_LIST, 0, nullptr, &list};
    ASSERT_EQ(tss_env_push(ESCAPE_SEQ, &value), 0);
    // The pushed list pointed at this string; finding "\x1b" again in the walk shows that the text
    // itself was copied.
    owned[0] = "changed";  // the caller's texts are released afterwards
    char *one[] = {owned[1].data()};
    tss_env_list second_list{1, 0, one, nullptr};
    tss_env_value second{TSS_ENV_LIST, 0, nullptr, &second_list};
    ASSERT_EQ(tss_env_push(ESCAPE_SEQ, &second), 0);
    std::vector<int> sizes;
    tss_env_value slot{};
    // Newest first: one string, then two, then the empty default. The bottom entry cannot be
    // popped, so the refused pop ends the loop after that entry was read.
    do {
        ASSERT_EQ(tss_env_eval(ESCAPE_SEQ, &slot), 0);
        ASSERT_EQ(slot.kind, TSS_ENV_LIST);
        ASSERT_NE(slot.list, nullptr);
        sizes.push_back(slot.list->string_count);
        if (slot.list->string_count == 2) {
            EXPECT_STREQ(slot.list->texts[0], "\x1b");
            EXPECT_EQ(slot.list->ints[0], 5);
        }
    } while (tss_env_pop(ESCAPE_SEQ) == 0);
    EXPECT_EQ(sizes, (std::vector<int>{1, 2, 0}));
}

TEST_F(VusvcEnvVars, ShowWritesTheValueThroughTheOutputCallback) {
    // Static, because the callback is a plain function pointer and its lambda can capture nothing.
    // Cleared for a repeated run in the same process.
    static std::string shown;
    shown.clear();
    tee_data()->write_output_text = [](const char *text) { shown += text; };
    tss_env_value word = text_value("abc");
    tss_env_set(MYSSTACK, &word);
    EXPECT_EQ(tss_env_show(MYSSTACK), 0);
    EXPECT_EQ(tss_env_show(BAUD), 0);
    tee_data()->write_output_text = nullptr;
    EXPECT_EQ(shown, "Mysstack = \"abc\"\nBaud = 9600\n");
    EXPECT_EQ(tss_env_log(), -10);  // no log open
}

}  // namespace
