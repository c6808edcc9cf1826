// Code of expressions and assignments: each snippet is the main statement
// (after the shared declarations) and compiles to the statement marker, the
// expression's postfix code, the statement's pop and the main statement's 0.
#include "tests/vucomp/corpus/corpus_case.h"

namespace corpus {
namespace {

// Compiles short snippets and compares the generated words with a literal pattern. Each table row
// becomes one test: main_statement wraps the row's source, the pattern gets the marker in front
// and the closing 0 behind, and expect_code compares the two. In a pattern @name refers to a
// symbol, #n to a number constant, quoted text to a pooled string, and a >label word to the place
// marked :label. The two tests at the end compile whole scripts with their own declarations.
class CorpusExpressionCode : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CorpusExpressionCode, MatchesPostfixCode) {
    const CodeCase &c = GetParam();
    expect_code(main_statement(c.source), std::string("204 F 2 ") + c.pattern + " 0");
}

// The order of the operator words shows the grouping: with b=9, c=3, d=2 the first row gives
// (9-3)-2=4, where grouping from the right would give 8. An assignment leaves its value on the
// stack, so a = b = c loads c once, stores it twice and needs a single pop 7. The string
// comparisons 43 to 48 are the int ones, 23 to 28, plus 20.
const CodeCase ARITHMETIC[] = {
    {"SubtractsLeftToRight", "a = b - c - d;", "4 @b 4 @c 17 4 @d 17 1 @a 7"},
    {"AssignsRightToLeft", "a = b = c;", "4 @c 1 @b 1 @a 7"},
    {"NumberIsConstantIndex", "a = 5;", "13 #5 1 @a 7"},
    {"MultiplyBindsTighter", "a = b + c * d;", "4 @b 4 @c 4 @d 18 16 1 @a 7"},
    {"DivideThenRemainder", "a = b / c % d;", "4 @b 4 @c 19 4 @d 20 1 @a 7"},
    {"BitOperatorLevels", "a = b | c ^ d & b;", "4 @b 4 @c 4 @d 4 @b 88 90 89 1 @a 7"},
    {"Shifts", "a = b << 1 >> c;", "4 @b 13 #1 92 4 @c 93 1 @a 7"},
    {"ShiftBelowAdditive", "a = b << c + d;", "4 @b 4 @c 4 @d 16 92 1 @a 7"},
    {"UnaryComplementAndMinus", "a = ~b + -c;", "4 @b 91 4 @c 22 16 1 @a 7"},
    {"Not", "a = !b;", "4 @b 31 1 @a 7"},
    {"Parentheses", "a = (b + c) * d;", "4 @b 4 @c 16 4 @d 18 1 @a 7"},
    {"RelationalBeforeEquality", "a = b < c == d > b;", "4 @b 4 @c 25 4 @d 4 @b 23 27 1 @a 7"},
    {"Greater", "a = b > c;", "4 @b 4 @c 23 1 @a 7"},
    {"GreaterOrEqual", "a = b >= c;", "4 @b 4 @c 24 1 @a 7"},
    {"Less", "a = b < c;", "4 @b 4 @c 25 1 @a 7"},
    {"LessOrEqual", "a = b <= c;", "4 @b 4 @c 26 1 @a 7"},
    {"Equal", "a = b == c;", "4 @b 4 @c 27 1 @a 7"},
    {"NotEqual", "a = b != c;", "4 @b 4 @c 28 1 @a 7"},
    {"StringGreater", "a = s > t;", "41 @s 41 @t 43 1 @a 7"},
    {"StringGreaterOrEqual", "a = s >= t;", "41 @s 41 @t 44 1 @a 7"},
    {"StringLess", "a = s < t;", "41 @s 41 @t 45 1 @a 7"},
    {"StringLessOrEqual", "a = s <= t;", "41 @s 41 @t 46 1 @a 7"},
    {"StringEqual", "a = s == t;", "41 @s 41 @t 47 1 @a 7"},
    {"StringNotEqual", "a = s != t;", "41 @s 41 @t 48 1 @a 7"},
    {"IncrementsAndDecrements", "++a; --a; a++; a--;", "52 @a 7 53 @a 7 54 @a 7 55 @a 7"},
    {"ReadOnlyVariables", "a = _uid; s = _cmd_id;", "71 7 1 @a 7 72 5 40 @s 7"},
};
INSTANTIATE_TEST_SUITE_P(Arithmetic, CorpusExpressionCode, ::testing::ValuesIn(ARITHMETIC), case_name);

// One to_bool per nesting of AND/OR, every exit past it.
const CodeCase LOGIC[] = {
    {"And", "a = b && c;", "4 @b 29 >x 4 @c 21 :x 1 @a 7"},
    {"AndChainSharesOneToBool", "a = b && c && d;", "4 @b 29 >x 4 @c 29 >x 4 @d 21 :x 1 @a 7"},
    // (b && c) || d: a false b must still try d, so the AND ends its own nesting.
    {"AndThenOrIsTwoNestings", "a = b && c || d;", "4 @b 29 >i 4 @c 21 :i 30 >o 4 @d 21 :o 1 @a 7"},
    {"OrOfAndBindsAndFirst", "a = b || c && d;", "4 @b 30 >x 4 @c 29 >x 4 @d 21 :x 1 @a 7"},
    {"ParenthesisedAndThenOr", "a = (b && c) || d;", "4 @b 29 >i 4 @c 21 :i 30 >o 4 @d 21 :o 1 @a 7"},
    {"Conditional", "a = b ? c : d;", "4 @b 64 >else >end 4 @c 0 :else 4 @d :end 1 @a 7"},
    {"ConditionalInElseGroupsRight", "a = b ? c : d ? b : c;",
     "4 @b 64 >e1 >n1 4 @c 0 :e1 4 @d 64 >e2 >n2 4 @b 0 :e2 4 @c :n2 :n1 1 @a 7"},
    {"StringConditional", "s = a ? s : \"no\";", "4 @a 64 >e >n 41 @s 0 :e 34 'no' :n 40 @s 7"},
};
// 29 and 30 carry the exit taken when the left side already decides the result; its label lies
// behind 21, so the exit skips the to_bool. 64 holds the offsets of the else arm and of the end.
// The first arm closes with 0, while the else arm runs on into the code after it.
INSTANTIATE_TEST_SUITE_P(Logic, CorpusExpressionCode, ::testing::ValuesIn(LOGIC), case_name);

// Compound assignments carry the operator's character.
const CodeCase COMPOUND[] = {
    {"AddAssign", "a += 2;", "13 #2 50 43 @a 7"},
    {"SubAssign", "a -= 2;", "13 #2 50 45 @a 7"},
    {"MulAssign", "a *= 2;", "13 #2 50 42 @a 7"},
    {"DivAssign", "a /= 2;", "13 #2 50 47 @a 7"},
    {"ModAssign", "a %= 2;", "13 #2 50 37 @a 7"},
    {"AndAssign", "a &= 2;", "13 #2 50 38 @a 7"},
    {"OrAssign", "a |= 2;", "13 #2 50 124 @a 7"},
    {"XorAssign", "a ^= 2;", "13 #2 50 94 @a 7"},
    {"ShiftLeftAssign", "a <<= 2;", "13 #2 50 60 @a 7"},
    {"ShiftRightAssign", "a >>= 2;", "13 #2 50 62 @a 7"},
    {"SharedAssignments", "h = 1; h += 2; a = h;", "13 #1 85 61 @h 7 13 #2 85 43 @h 7 83 @h 1 @a 7"},
    {"SharedIncrementsByLetter", "++h; --h; h++; h--;", "84 80 @h 7 84 77 @h 7 84 112 @h 7 84 109 @h 7"},
};
// The character is its ASCII code: 43 is +, and the shifts use a single < (60) or > (62). Shared
// variables use 85 even for plain assignment, with 61 for =. Their increments use 84 and a letter,
// capital P or M for prefix and small p or m for postfix.
INSTANTIATE_TEST_SUITE_P(Compound, CorpusExpressionCode, ::testing::ValuesIn(COMPOUND), case_name);

// s += t has no compound word: it gives the same code as s = s + t. The two 1s after 49 @bank are
// the argument count and the packed code of one string. 78 takes 0 for [int] and 1 for [string];
// an item index is pushed first, then read by 79 as int or by 80 as string.
const CodeCase STRINGS_AND_BANKS[] = {
    {"StringAssignAndConcat", "s = \"x\"; s = s + t; s += t;",
     "34 'x' 40 @s 7 41 @s 41 @t 42 40 @s 7 41 @s 41 @t 42 40 @s 7"},
    {"Eval", "a = eval Timeout_val; s = eval Think_dist;", "82 @Timeout_val 1 @a 7 82 @Think_dist 40 @s 7"},
    {"BankAsInt", "a = bank(\"x\")[int];", "34 'x' 49 @bank 1 1 78 0 1 @a 7"},
    {"BankAsString", "a = bank(\"x\")[string];", "34 'x' 49 @bank 1 1 78 1 1 @a 7"},
    {"BankIntItem", "a = bank(\"x\")[int][2];", "34 'x' 49 @bank 1 1 13 #2 79 1 @a 7"},
    {"BankStringItem", "s = bank(\"x\")[string][2];", "34 'x' 49 @bank 1 1 13 #2 80 40 @s 7"},
    {"BankConcat", "a = (bank(\"x\") + bank(\"y\"))[int];", "34 'x' 49 @bank 1 1 34 'y' 49 @bank 1 1 81 78 0 1 @a 7"},
    {"EvalBankVariable", "a = eval Escape_seq[int];", "82 @Escape_seq 78 0 1 @a 7"},
};
INSTANTIATE_TEST_SUITE_P(StringsAndBanks, CorpusExpressionCode, ::testing::ValuesIn(STRINGS_AND_BANKS), case_name);

// Built-in calls: 15 for fixed arguments, 49 with packed 6-bit codes
// (string 1, & int 2, & string 3) for variable ones.
const CodeCase CALLS[] = {
    {"FixedBuiltin", "a = abs(b);", "4 @b 15 @abs 1 1 @a 7"},
    {"StringBuiltin", "s = itoa(a);", "4 @a 15 @itoa 1 40 @s 7"},
    {"VariableBuiltinPacksCodes", "a = printf(\"x\", b, s);", "34 'x' 4 @b 41 @s 49 @printf 3 4097 1 @a 7"},
    {"StringAddressArgument", "a = sprintf(&s, \"x\");", "5 @s 34 'x' 49 @sprintf 2 67 1 @a 7"},
    {"IntAddressArgument", "a = sscanf(\"1\", \"%d\", &b);", "34 '1' 34 '%d' 5 @b 49 @sscanf 3 8257 1 @a 7"},
    {"SixArgumentsTakeTwoCodeWords", "a = printf(\"x\", 1, 2, 3, 4, 5);",
     "34 'x' 13 #1 13 #2 13 #3 13 #4 13 #5 49 @printf 6 1 0 1 @a 7"},
    {"FunctionCallStatementPops", "abs(b);", "4 @b 15 @abs 1 7"},
};
// An int argument has code 0, and the first argument takes the lowest six bits: printf("x", b, s)
// gives 1 + 0*64 + 1*4096 = 4097, and the sscanf row 1 + 1*64 + 2*4096 = 8257. A word holds five
// codes, so a sixth argument needs a second word even when its code is 0.
INSTANTIATE_TEST_SUITE_P(Calls, CorpusExpressionCode, ::testing::ValuesIn(CALLS), case_name);

// Arrays: element references are the indices, outermost first, and the
// array push; array values carry their dimension count.
const CodeCase ARRAYS[] = {
    {"ElementValue", "a = x[1];", "13 #1 136 @x 139 0 1 @a 7"},
    {"TwoDimensionalElement", "a = m[1][2];", "13 #1 13 #2 136 @m 139 0 1 @a 7"},
    {"ElementAssign", "x[1] = a;", "13 #1 136 @x 4 @a 137 0 7"},
    {"ElementCompoundAssign", "x[1] -= a;", "13 #1 136 @x 4 @a 138 45 0 7"},
    {"ElementIncrements", "++x[1]; --x[1]; x[1]++; x[1]--;",
     "13 #1 136 @x 144 0 7 13 #1 136 @x 145 0 7 13 #1 136 @x 146 0 7 13 #1 136 @x 147 0 7"},
    {"StringElementAssignAndAppend", "sa[1] = \"v\"; sa[1] += \"w\";",
     "13 #1 136 @sa 34 'v' 137 0 7 13 #1 136 @sa 34 'w' 138 43 0 7"},
    {"ArrayAssign", "y = x;", "136 @y 136 @x 139 1 137 1 7"},
    {"ArrayAppend", "y += x;", "136 @y 136 @x 139 1 138 43 1 7"},
    {"ArrayConstantAssign", "y = {4, 5};", "136 @y 134 -5 137 1 7"},
    {"ArrayConstantAppend", "y += {4};", "136 @y 134 -5 138 43 1 7"},
    {"ArrayConcat", "y = x + y;", "136 @y 136 @x 139 1 136 @y 139 1 140 137 1 7"},
    {"RowOfTwoDimensions", "y = m[1];", "136 @y 13 #1 136 @m 139 1 137 1 7"},
    {"Limitof", "a = limitof x;", "136 @x 139 1 141 1 @a 7"},
    {"ElementAddress", "a = sprintf(&sa[1], \"x\");", "13 #1 136 @sa 143 0 34 'x' 49 @sprintf 2 67 1 @a 7"},
};
// The dimension count is what remains after indexing: m[1][2] leaves 0, m[1] leaves 1. An array
// target is pushed before the value, whereas a scalar's name follows the value in the store.
// &sa[1] becomes an address through 143 and packs to the same 67 as &s.
INSTANTIATE_TEST_SUITE_P(Arrays, CorpusExpressionCode, ::testing::ValuesIn(ARRAYS), case_name);

// Array assignments by dimension count: string arrays, and arrays of three
// dimensions with their rows and planes.
TEST(CorpusExpressionArrays, StringAndThreeDimensionalArrays) {
    // q has three dimensions, so q keeps 3, q[1] keeps 2 and q[1][0] keeps 1; 139 and the store
    // after it carry the same count.
    expect_code(
        "string sa[2], sb[2], sm[2][2]; int q[2][2][2], p2[2][2], r[2];\n"
        "{ sb = sa; sb += sa; sm = sm; q = q; p2 = q[1]; r = q[1][0]; sb = sm[0]; }\n",
        "204 F 2 136 @sb 136 @sa 139 1 137 1 7 136 @sb 136 @sa 139 1 138 43 1 7 "
        "136 @sm 136 @sm 139 2 137 2 7 136 @q 136 @q 139 3 137 3 7 "
        "136 @p2 13 #1 136 @q 139 2 137 2 7 136 @r 13 #1 13 #0 136 @q 139 1 137 1 7 "
        "136 @sb 13 #0 136 @sm 139 1 137 1 7 0");
}

// A string literal outside a routine body is pooled as kind 1, inside one
// as kind 2.
TEST(CorpusExpressionStrings, LiteralKindFollowsRoutineBody) {
    Compilation result = expect_code("string s;\nproc p() { s = \"in\"; }\n{ s = \"out\"; }\n",
                                     "204 F 2 34 'in' 40 @s 7 9 205 3 34 'out' 40 @s 7 0");
    ASSERT_TRUE(result.object);
    // Slot 0 and other pooled texts match neither branch. Without the count the test would pass
    // when a literal is absent from the pool; it also fails when one is pooled twice.
    int kinds_found = 0;
    for (const PoolString &pooled : result.object->strings) {
        if (pooled.text == "in") {
            EXPECT_EQ(pooled.kind, vuobj::STRING_INSIDE_ROUTINE);
            ++kinds_found;
        }
        if (pooled.text == "out") {
            EXPECT_EQ(pooled.kind, vuobj::STRING_OUTSIDE_ROUTINE);
            ++kinds_found;
        }
    }
    EXPECT_EQ(kinds_found, 2);
}

}  // namespace
}  // namespace corpus
