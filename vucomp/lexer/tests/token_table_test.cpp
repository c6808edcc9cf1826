// Snippets and the tokens they lex to: operators, numbers in each radix and
// release, character literals, strings and escapes, names of every kind,
// and the errors the lexer reports on the way.
#include <ostream>
#include <string>

#include "vucomp/lexer/lexer.h"
#include "vucomp/lexer/tests/lexer_fixture.h"
#include "vucomp/testing/recording_diagnostics.h"
#include "vucomp/lexer/tokens.h"
#include "vucomp/symbols/symbol_table.h"

namespace {

struct TokenCase {
    std::string source;
    const char *tokens;
    const char *vu_symbols = nullptr;  // null: every release group
    const char *diagnostics = "";
};

const TokenCase TOKEN_CASES[] = {
    // Operators: the first matching continuation wins, others stay unread.
    {"!x != !", "NOT VAR(x) NE NOT"},
    {"a..b", "VAR(a) ELLIPSIS VAR(b)"},
    {". ...", "'.' ELLIPSIS '.'"},
    {"%% %= % ", "HTTP_PERCENT MOD_EQ '%'"},
    {"&& &= & || |= | ^= ^", "AND AND_EQ '&' OR OR_EQ '|' XOR_EQ '^'"},
    {"++ += + -- -= - *= * /= /", "PP ADD_EQ '+' MM SUB_EQ '-' MUL_EQ '*' DIV_EQ '/'"},
    {"<<= << <= < >>= >> >= >", "LSH_EQ LSHIFT LE LT RSH_EQ RSHIFT GE GT"},
    {"== = ===", "EQ '=' EQ '='"},
    {"<<<", "LSHIFT LT"},
    {"a+++b", "VAR(a) PP '+' VAR(b)"},
    {"{ } [ ] ( ) ; , : ? ~ # @", "'{' '}' '[' ']' '(' ')' ';' ',' ':' '?' '~' '#' '@'"},
    // Numbers: octal and hexadecimal from the third release group on.
    {"010 0x1F 0X1f 0 07", "NUMBER(8) NUMBER(31) NUMBER(31) NUMBER(0) NUMBER(7)"},
    {"08 0189", "NUMBER(0) NUMBER(8) NUMBER(1) NUMBER(89)"},
    {"0xg", "NUMBER(0) VAR(g)"},
    {"010 0x1F", "NUMBER(10) NUMBER(0) VAR(x1F)", "2.0"},
    {"010 0x1F", "NUMBER(8) NUMBER(31)", "3.1"},
    {"12abc", "NUMBER(12) VAR(abc)"},
    // Decimal literals up to 2147483647, and 2147483648 after a minus;
    // octal and hexadecimal literals are 32-bit patterns.
    {"2147483647 0x7fffffff 0xFFFFFFFF 037777777777", "NUMBER(2147483647) NUMBER(2147483647) NUMBER(-1) NUMBER(-1)"},
    {"-2147483648 x-2147483648 - 2147483648",
     "'-' NUMBER(-2147483648) VAR(x) '-' NUMBER(-2147483648) '-' NUMBER(-2147483648)"},
    // Larger literals are error 36 and stand as 1.
    {"2147483648 4294967295 0x100000000 040000000000 99999999999999999999999",
     "NUMBER(1) NUMBER(1) NUMBER(1) NUMBER(1) NUMBER(1)", nullptr, "E36@1 E36@1 E36@1 E36@1 E36@1"},
    {"--2147483648 (-)2147483648", "MM NUMBER(1) '(' '-' ')' NUMBER(1)", nullptr, "E36@1 E36@1"},
    // Character literals: one character (or a kept backslash and one).
    {"'a' '\\n' '\\q' '\\'' '\\\\' '\\101' '\\0'",
     "NUMBER(97) NUMBER(10) NUMBER(113) NUMBER(39) NUMBER(92) NUMBER(65) NUMBER(0)"},
    {"'\xe9'", "NUMBER(233)"},
    {"'ab' '' '\\q\\r'", "S_CONST(\"ab\") S_CONST(\"\") S_CONST(\"\\q\r\")"},
    // Strings and their escapes.
    {"\"a\\tb\\\"c\\\\\"", "S_CONST(\"a\tb\"c\\\")"},
    {"\"\\1012\\8\\q\\b\\f\"", "S_CONST(\"A28q\b\f\")"},
    {"\"it's\" 'say \"hi\"'", "S_CONST(\"it's\") S_CONST(\"say \"hi\"\")"},
    {"\"a\\0b\"", "S_CONST(\"a\")"},
    // Names by kind.
    {"while proc string int", "WHILE PROC S_DECL I_DECL"},
    {"_error _response _lineno", "RDONLY(_error) S_RDONLY(_response) RDONLY(_lineno)"},
    {"rand itoa printf screen_dump http_find_values bank",
     "BLTIN(rand) S_BLTIN(itoa) VBLTIN(printf) S_VBLTIN(screen_dump) "
     "S_A_VBLTIN(http_find_values) B_VBLTIN(bank)"},
    {"Think_avg Think_dist Escape_seq", "EVAR STR_EVAR BK_EVAR"},
    {"http_request", "HTTP_REQUEST"},
    {"http_request", "HTTP_REQUEST5", "5.0"},
    {"erecv getenv", "VAR(erecv) VAR(getenv)", "2.0"},
    {"a_1 _ x9", "VAR(a_1) '_' VAR(x9)", nullptr, "E8@1"},
    // White space: '\r' is white space; a NUL cannot end the source early.
    {"a\r\nb\r\n", "VAR(a) VAR(b)"},
    {std::string("a\0b", 3), "VAR(a) INVALID VAR(b)"},
    // Unclosed literals: the text up to the newline, which still counts.
    {"\"abc\nx", "S_CONST(\"abc\") VAR(x)", nullptr, "E9@1"},
    {"'a\nx", "NUMBER(97) VAR(x)", nullptr, "E9@1"},
    {"\"abc\n# 9 \"m.s\"\n\"d\n", "S_CONST(\"abc\") S_CONST(\"d\")", nullptr, "E9@1 E9@9"},
    {"a \"abc", "VAR(a)", nullptr, "E9@1"},
    {"\"abc\\", "", nullptr, "E9@1"},
    {"_nosuch = 1;", "'_' '=' NUMBER(1) ';'", nullptr, "E8@1"},
};

void PrintTo(const TokenCase &c, std::ostream *out) { *out << '"' << c.source.substr(0, 60) << '"'; }

class LexerTokenTableTest : public LexerTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(LexerTokenTableTest, LexesTo) {
    const TokenCase &c = GetParam();
    open_source(c.source, c.vu_symbols);
    EXPECT_EQ(lex_all(), c.tokens);
    EXPECT_EQ(recorded_summary(), c.diagnostics);
}

INSTANTIATE_TEST_SUITE_P(LexerSnippets, LexerTokenTableTest, ::testing::ValuesIn(TOKEN_CASES));

TEST_F(LexerTest, LexesALineOfScript) {
    open_source("int n; n = n << 2 ? \"yes\" : 'y';");
    EXPECT_EQ(lex_all(),
              "I_DECL VAR(n) ';' VAR(n) '=' VAR(n) LSHIFT NUMBER(2) '?' S_CONST(\"yes\") ':' "
              "NUMBER(121) ';'");
}

TEST_F(LexerTest, NumbersShareConstantsAndNewOnesFollowTheFirstThree) {
    open_source("0 1 77 77 -1");
    EXPECT_EQ(lex_token(), vu_token::NUMBER);
    EXPECT_EQ(token_value(), 0);
    EXPECT_EQ(lex_token(), vu_token::NUMBER);
    EXPECT_EQ(token_value(), 1);
    EXPECT_EQ(lex_token(), vu_token::NUMBER);
    EXPECT_EQ(token_value(), 3);
    EXPECT_EQ(lex_token(), vu_token::NUMBER);
    EXPECT_EQ(token_value(), 3);
    EXPECT_EQ(lex_token(), '-');
    EXPECT_EQ(lex_token(), vu_token::NUMBER);
    EXPECT_EQ(token_value(), 1);
}

TEST_F(LexerTest, ConstantContextGivesValuesAndParameterStrings) {
    open_source("5 0x10 \"s\" 'c' 7");
    set_constant_context(true);
    EXPECT_EQ(next(), "L_PARM(5)");
    EXPECT_EQ(token_value(), 5);
    EXPECT_EQ(next(), "L_PARM(16)");
    EXPECT_EQ(next(), "S_PARM(\"s\")");
    EXPECT_EQ(next(), "NUMBER(99)");  // a character literal is always a constant
    set_constant_context(false);
    EXPECT_EQ(next(), "NUMBER(7)");
}

TEST_F(LexerTest, NewNameBecomesAnUndefinedGlobalOfTheDeclarationType) {
    open_source("count label count");
    EXPECT_EQ(next(), "VAR(count)");
    int index = token_value();
    EXPECT_EQ(get_symbol(index)->flags, SYM_UNDEFINED);
    EXPECT_EQ(index, global_count());

    set_declaration_type(TYPE_STRING);
    EXPECT_EQ(next(), "S_VAR(label)");
    EXPECT_EQ(get_symbol(token_value())->type, TYPE_STRING);

    set_declaration_type(TYPE_NONE);
    EXPECT_EQ(next(), "VAR(count)");
    EXPECT_EQ(token_value(), index);  // found again, not defined twice
    EXPECT_EQ(get_symbol(index)->flags, SYM_DECLARED);
}

TEST_F(LexerTest, LocalsAreFoundBeforeGlobals) {
    open_source("x x");
    EXPECT_EQ(next(), "VAR(x)");
    int global = token_value();
    define_local("x", TYPE_STRING, SYM_ARGUMENT, 1);
    EXPECT_EQ(next(), "S_ARG(x)");
    EXPECT_EQ(token_value(), -1);
    EXPECT_NE(token_value(), global);
}

TEST_F(LexerTest, OverlongNameIsReportedAndGoesOnFromTheBufferStart) {
    const std::string filled(2046, 'n');
    open_source(filled + " " + filled + "tail");
    EXPECT_EQ(next(), "VAR(" + filled + ")");
    EXPECT_EQ(recorded_summary(), "");
    EXPECT_EQ(next(), "VAR(tail)");
    ASSERT_EQ(recorded_summary(), "E7@1");
    EXPECT_NE(recorded_diagnostics()[0].text.find(filled), std::string::npos);
}

TEST_F(LexerTest, BankHasNoNameWithOneReleaseGroup) {
    open_source("bank", "1.0");
    EXPECT_EQ(next(), "VAR(bank)");
}

}  // namespace
