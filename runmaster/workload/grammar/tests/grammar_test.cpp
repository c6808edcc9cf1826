// The WDL grammar end to end: parameter statements and expressions, wrong
// kinds, shared variables, ASSIGN headers, userlist indexes and syntax
// error recovery at "}".
#include <gtest/gtest.h>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/workload/grammar/tests/wdl_test_fixture.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/symbols/run_parameters.h"
#include "runmaster/workload/symbols/shared_variables.h"
#include "runmaster/workload/symbols/symbol_table.h"
#include "runmaster/workload/symbols/wdl_tokens.h"

namespace {
// Feeds short WDL texts to the real scanner and parser and checks the parameters, symbols and user
// items they leave, together with the diagnostics. parse returns the diagnostic output as text, in
// which count looks for an error's identifier. Parameters and symbols are global, so a test that
// needs a fresh start or its own environment calls restart first; otherwise later parse calls
// build on earlier ones.
int n_users() { return int_param(IntParam::N_users).value; }

class WdlGrammarTest : public WdlTest {};

// 100 - 10 - 10 must group from the left: 80, where grouping from the right would give 100. The
// sum with 4 is 4294967298, which wraps to 2.
TEST_F(WdlGrammarTest, ExpressionsFollowPrecedenceAndWrapAt32Bits) {
    struct Case {
        const char *text;
        int expected;
        // Null means that the text must raise no error at all.
        const char *diagnostic;
    } cases[] = {
        {"N_users = 10 * 2 + 5", 25, nullptr},
        {"N_users = 2 + 3 * 4 - 1", 13, nullptr},
        {"N_users = (2 + 3) * 4", 20, nullptr},
        {"N_users = 100 - 10 - 10", 80, nullptr},
        {"N_users = 7 / 2", 3, nullptr},
        {"N_users = 7 % 4", 3, nullptr},
        {"N_users = 7 / 0", 7, "RMA-15-104"},
        {"N_users = 9 % 0", 9, "RMA-15-104"},
        // INT_MIN / -1 would trap: it wraps to INT_MIN, which is below the minimum.
        {"N_users = (0 - 2147483647 - 1) / (0 - 1)", 1, "RMA-15-085"},
        {"N_users = 2147483647 + 2147483647 + 4", 2, nullptr},
        {"N_users = END", 1, "RMA-15-091"},
    };
    for (const Case &c : cases) {
        // A refused value leaves the parameter unchanged, so without a restart the result of the
        // case before would show instead of the default 1.
        restart({});
        // Taken after the restart, so that only errors from this text count.
        const int errors = master_error_count();
        const std::string output = parse(c.text);
        EXPECT_EQ(n_users(), c.expected) << c.text;
        if (c.diagnostic)
            EXPECT_EQ(count(output, c.diagnostic), 1) << c.text << output;
        else
            EXPECT_EQ(master_error_count(), errors) << c.text << output;
    }
}

TEST_F(WdlGrammarTest, ParameterReadInExpressionUsesNUsersUntilAssigned) {
    // Total_term_cnt has not been assigned and reads as N_users, so Run_time is 12 + 1.
    // Cleanup_time is not assigned either and gives its default, 30.
    parse_clean("N_users = 12\nRun_time = Total_term_cnt + 1\nStart_time = Cleanup_time");
    EXPECT_EQ(int_param(IntParam::Run_time).value, 13);
    EXPECT_EQ(int_param(IntParam::Start_time).value, 30);
}

TEST_F(WdlGrammarTest, WrongKindsAndUndeclaredNamesAreReported) {
    const std::string output = parse(
        "N_users = \"ten\"\n"       // 88
        "Results_dir = 5\n"         // 90
        "Execution_list = \"x\"\n"  // 89
        "Foo = 3\n"                 // 103 integer parameter
        "Bar = \"s\"\n");           // 103 string parameter
    EXPECT_EQ(count(output, werr(88)), 1) << output;
    EXPECT_EQ(count(output, werr(90)), 1);
    EXPECT_EQ(count(output, werr(89)), 1);
    EXPECT_EQ(count(output, werr(103)), 2);
    // The diagnostic must carry the line of the faulty statement, not the line the parser had
    // reached by the end.
    EXPECT_NE(output.find("test.wdl(1): RMA-15-088"), std::string::npos) << output;
    EXPECT_NE(output.find("integer parameter"), std::string::npos);
    EXPECT_NE(output.find("string parameter"), std::string::npos);
    // Statements with a value of the wrong kind change nothing: both parameters still have their
    // defaults.
    EXPECT_EQ(n_users(), 1);
    EXPECT_STREQ(str_param(StrParam::Results_dir).value, ".");
}

TEST_F(WdlGrammarTest, SharedVariablesAreNumberedAndRedeclarationIsRefused) {
    // The keyword is accepted in either case. The second declaration of counter is error 105 and
    // leaves its value at 5, and numbers are given from 0 in order of declaration.
    const std::string output = parse("SHARED counter = 5\nshared limit = 2 * 3\nSHARED counter = 7\n");
    const WdlSymbol *counter = find_symbol("counter");
    const WdlSymbol *limit = find_symbol("limit");
    ASSERT_TRUE(counter && limit);
    EXPECT_EQ(counter->kind, wdl_token::SHARED_VAR);
    EXPECT_EQ(symbol_value<SharedVarValue>(counter)->value, 5);
    EXPECT_EQ(symbol_value<SharedVarValue>(counter)->number, 0);
    EXPECT_EQ(symbol_value<SharedVarValue>(limit)->value, 6);
    EXPECT_EQ(symbol_value<SharedVarValue>(limit)->number, 1);
    EXPECT_EQ(count(output, werr(105)), 1) << output;
}

TEST_F(WdlGrammarTest, EnvironmentNumbersInExpressions) {
    restart({"COUNT=40", "EMPTY=", "TEXT=12abc"});
    // Both spellings of a reference give the number, 40 + 40.
    std::string output = parse("N_users = $COUNT + ${COUNT}");
    EXPECT_EQ(n_users(), 80) << output;
    // Three failures with three different errors. Text that merely starts with digits, "12abc", is
    // not read as 12 but is error 121.
    output = parse("Run_time := $EMPTY\nRun_time := $TEXT\nRun_time := $NOPE");
    EXPECT_EQ(count(output, werr(120)), 1) << output;
    EXPECT_EQ(count(output, werr(121)), 1);
    EXPECT_EQ(count(output, werr(103)), 1);
}

TEST_F(WdlGrammarTest, AssignHeaderWithANonOperandAppliesNothing) {
    // The first two headers each have one name that is no operand, hence two errors 103. In the
    // third both names are operands but the pair is not allowed, which is error 2.
    const std::string output = parse(
        "ASSIGN logins TO nothing: 1 = \"a\"\n"
        "ASSIGN nothing TO users: 1 = \"a\"\n"
        "ASSIGN tasks TO hosts: \"h\" = [DELAY(1)]\n");
    EXPECT_EQ(count(output, werr(103)), 2) << output;
    EXPECT_EQ(count(output, werr(2)), 1);
    // The first header's value parses correctly, but with no assignment open it reaches no user.
    EXPECT_EQ(user_item(1).logins, nullptr);
}

TEST_F(WdlGrammarTest, SyntaxErrorSwallowsUpToTheNextBrace) {
    // The second "=" is the error. Everything up to "}" is dropped, including the valid Run_time
    // and the whole ASSIGN, and parsing resumes with Cleanup_time.
    const std::string output = parse(
        "N_users = = 3\n"
        "Run_time = 50\n"
        "ASSIGN logins TO users: { 1 = \"x\" }\n"
        "Cleanup_time = 40\n");
    EXPECT_EQ(count(output, "parse error"), 1) << output;
    EXPECT_NE(output.find("test.wdl(1): parse error"), std::string::npos) << output;
    // 0 is the default, which shows that the skipped statement had no effect.
    EXPECT_EQ(int_param(IntParam::Run_time).value, 0);
    EXPECT_EQ(user_item(1).logins, nullptr);
    EXPECT_EQ(int_param(IntParam::Cleanup_time).value, 40);
}

TEST_F(WdlGrammarTest, InputEndingInsideAStatementIsAParseError) {
    const std::string output = parse("N_users =");
    EXPECT_EQ(count(output, "parse error"), 1) << output;
    // The parse error must raise the error count, not just print a message, and must do so once.
    EXPECT_EQ(master_error_count(), 1);
}

TEST_F(WdlGrammarTest, UserlistIndexesSelectEntriesAndEndIsTheEntryCount) {
    // group has 8 entries, users 3 to 10, so entry 1 is user 3 and [2..END] means entries 2 to 8,
    // users 4 to 10. The bounds are entry positions, not user numbers.
    const std::string output = parse(
        "N_users = 10\n"
        "ASSIGN users TO userlists: group = 3 THRU 10\n"
        "ASSIGN logins TO users: group[2..END] = \"late\"\n"
        "ASSIGN logins TO users: group[1] = \"first\"\n"
        "ASSIGN logins TO users: group[0..3] = \"bad\"\n"
        "ASSIGN logins TO users: group[5..2] = \"bad\"\n");
    EXPECT_EQ(count(output, werr(126)), 1) << output;
    EXPECT_EQ(count(output, werr(128)), 1) << output;
    // The bad slices apply no part of themselves: [0..3] would otherwise have replaced the logins
    // of users 3 to 5.
    EXPECT_STREQ(user_item(3).logins, "first");
    for (int user = 4; user <= 10; ++user) EXPECT_STREQ(user_item(user).logins, "late") << user;
    EXPECT_EQ(user_item(2).logins, nullptr);
}

TEST_F(WdlGrammarTest, PreprocessedInputNamesTheSourceFileAndLine) {
    const std::string output =
        parse("#line 1 \"/w/main.wdf\"\nN_users = 2\n#line 40 \"C:/w/inc.wdf\"\nQuiet_mode = \"on\"\n", true);
    EXPECT_NE(output.find("/w/inc.wdf(40): RMA-15-087"), std::string::npos) << output;
    EXPECT_EQ(n_users(), 2);
}

TEST_F(WdlGrammarTest, DeepNestingOverflowsTheParserStack) {
    std::string text = "N_users = ";
    // Each open parenthesis stays on the parser's stack until it is closed, so 12000 of them
    // exceed its limit. The stack runs out before the parser can notice that none is closed, so
    // the overflow is reported.
    for (int i = 0; i < 12000; ++i) text += "(";
    text += "1";
    const std::string output = parse(text);
    EXPECT_NE(output.find("parser stack overflow"), std::string::npos);
}
}  // namespace
