// Keyword levels chosen by WDL_symbols, the environment symbols of level 3
// and above, and the help listings of parameters and operands.
#include <gtest/gtest.h>

#include "runmaster/workload/grammar/tests/wdl_test_fixture.h"
#include "runmaster/workload/symbols/run_parameters.h"
#include "runmaster/workload/symbols/symbol_table.h"
#include "runmaster/workload/symbols/wdl_tokens.h"

namespace {
using namespace wdl_token;
// Rebuilds the symbol table under a chosen environment with restart, then checks which names
// exist, with what kind, and on which side of the built-in boundary. The lookups go through
// find_symbol, which leaves kinds unchanged, so looking at the table does not alter it.
class WdlSymbolLevelTest : public WdlTest {};

int kind_of(const char *name) {
    const WdlSymbol *symbol = find_symbol(name);
    // Token numbers start at 258, so 0 can stand for a name that is not in the table.
    return symbol ? symbol->kind : 0;
}

TEST_F(WdlSymbolLevelTest, LevelsEnterTheirKeywordsAndParameters) {
    struct Case {
        const char *setting;  // null: unset
        int level;
    } cases[] = {{nullptr, 5}, {"5", 5}, {"1", 1}, {"3x", 3}, {"9", 9}};
    // "3x" gives level 3 because only the first character counts, and "9" is reported as 9
    // although it enters the same keywords as 5.
    for (const Case &c : cases) {
        if (c.setting)
            restart({std::string("WDL_symbols=") + c.setting});
        else
            restart({});
        EXPECT_EQ(wdl_symbol_level(), c.level);
        // The expectations use the capped level, since no keyword or parameter has a level above
        // 5.
        const int level = c.level > 5 ? 5 : c.level;
        EXPECT_EQ(kind_of("ASSIGN"), ASSIGN);
        EXPECT_EQ(kind_of("SHARED"), level >= 2 ? SHARED : 0) << c.level;
        EXPECT_EQ(kind_of("END"), level >= 4 ? END : 0);
        EXPECT_EQ(kind_of("SYC"), level >= 5 ? SYC : 0);
        // The lower-case spelling arrives only at level 5 but has the same token as SHARED, which
        // is there from level 2.
        EXPECT_EQ(kind_of("shared"), level >= 5 ? SHARED : 0);
        EXPECT_EQ(kind_of("N_users"), INT_PARAMETER);
        EXPECT_EQ(kind_of("Seed"), level >= 2 ? INT_PARAMETER : 0);
        EXPECT_EQ(kind_of("Export"), level >= 3 ? STRING_PARAMETER : 0);
        EXPECT_EQ(kind_of("Execution_list"), level >= 4 ? LIST_PARAMETER : 0);
        EXPECT_EQ(kind_of("VU_suffix"), level >= 4 ? STRING_PARAMETER : 0);
        // MVA operands at every level; tasks and gui_tasks share one record.
        EXPECT_EQ(kind_of("gui_tasks"), MVA_OPERAND);
        EXPECT_EQ(find_symbol("tasks")->value, find_symbol("gui_tasks")->value);
    }
}

TEST_F(WdlSymbolLevelTest, BadLevelIsFatalUserError15) {
    // These fail on the first character: "0" is below "1", "x" is above "9", and an empty value
    // has only its terminator.
    for (const char *setting : {"WDL_symbols=0", "WDL_symbols=x", "WDL_symbols="}) {
        testing::internal::CaptureStderr();
        EXPECT_THROW(restart({setting}), FatalStop) << setting;
        const std::string output = testing::internal::GetCapturedStderr();
        EXPECT_NE(output.find("RMA-16-015"), std::string::npos) << output;
    }
}

TEST_F(WdlSymbolLevelTest, EnvironmentBecomesSymbolsFromLevelThree) {
    // One entry for each path: a value, an empty value, two names already taken by a keyword and a
    // parameter, an entry without a name and one without an equals sign.
    restart({"HOME=/home/x", "EMPTY=", "ALL=1", "=skip", "NOEQUALS", "N_users=3"});
    EXPECT_EQ(kind_of("HOME"), ENV_STRING);
    EXPECT_STREQ(static_cast<const char *>(find_symbol("HOME")->value), "/home/x");
    EXPECT_EQ(kind_of("EMPTY"), ENV_EMPTY);
    // The keyword was entered first, so the variable of the same name is skipped and cannot hide
    // it.
    EXPECT_EQ(kind_of("ALL"), ALL);
    EXPECT_EQ(kind_of("N_users"), INT_PARAMETER);
    EXPECT_EQ(kind_of("NOEQUALS"), 0);
    // The environment symbols are the workload's own, in front of the boundary.
    bool before_boundary = false;
    for (WdlSymbol *symbol = first_symbol(); symbol != builtin_symbols(); symbol = symbol->next)
        before_boundary = before_boundary || std::string(symbol->name) == "HOME";
    EXPECT_TRUE(before_boundary);

    // Level 2 stops before the environment is read, so HOME has no symbol and $HOME in an
    // expression is reported as error 103.
    restart({"WDL_symbols=2", "HOME=/home/x"});
    EXPECT_EQ(kind_of("HOME"), 0);
    const std::string output = parse("N_users = $HOME");
    EXPECT_EQ(count(output, werr(103)), 1) << output;
}

TEST_F(WdlSymbolLevelTest, HelpListingsNameEveryParameterAndOperandInOrder) {
    testing::internal::CaptureStdout();
    list_parameters();
    list_mva_operands();
    const std::string output = testing::internal::GetCapturedStdout();
    const char *expected_order[] = {
        "Integer Parameters:\n",      "\tN_users\n",        "\tRecv_x_buf_size\n",
        "String Parameters:\n",       "\tIP_aliasing\n",    "\tVU_suffix\n",
        "Integer List Parameters:\n", "\tExecution_list\n", "Multi-Valued Assignment (MVA) Operands:\n",
        "\tiat_pct_range\n",          "\tgui_tasks\n",      "\tusers\n"};
    std::size_t at = 0;
    for (const char *line : expected_order) {
        // Each search starts where the previous line was found, so the test fails if a line is
        // missing or comes too early.
        const std::size_t found = output.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << output;
        at = found;
    }
    // Each listed name has one tab and the headings have none: 12 integer, 20 string and 1 list
    // parameter, and 52 operand names.
    EXPECT_EQ(count(output, "\t"), 12 + 20 + 1 + 52);
}
}  // namespace
