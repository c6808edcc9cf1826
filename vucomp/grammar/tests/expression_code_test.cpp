// Code of expressions: operator order and associativity, AND/OR with one
// to_bool per nesting, the conditional, strings, shared variables, array
// elements and calls.
#include <gtest/gtest.h>

#include "vucomp/grammar/tests/grammar_fixture.h"

namespace {

// Compiles expressions and compares the whole emitted body word for word, so a changed order, an
// additional word or a moved jump target fails the test. Operands are pushed before their
// operator. Jump targets are byte offsets: 12 for the marker in front plus four per word. sym, num
// and str supply the table indices, which keeps the expected lists free of fixed numbers.
class ExpressionCode : public GrammarTest {};

TEST_F(ExpressionCode, BinaryOperatorsGroupLeftAndAssignmentRight) {
    EXPECT_EQ(compile("int a, b, c, d;\n{ a = b - c - d; a = b = c; }\n"), "");
    uint32_t a = sym("a"), b = sym("b"), c = sym("c"), d = sym("d");
    // In b - c - d the first 17 comes before d is pushed, which shows left grouping. In a = b = c
    // the value stays on the stack after 1 b, so 1 a stores it again and a single 7 ends the
    // statement.
    EXPECT_EQ(body(), join({{4, b, 4, c, 17, 4, d, 17, 1, a, 7}, {4, c, 1, b, 1, a, 7}, {0}}));
}

TEST_F(ExpressionCode, PrecedenceOfArithmeticShiftsAndComparisons) {
    EXPECT_EQ(compile("int a, b, c;\na = b + c * 2 << 1 == a & ~b;\n"), "");
    // The opcode order shows the grouping: 18 for the product, 16 for the sum, 92 for the shift
    // and 27 for the comparison, with ~ and & applied last.
    uint32_t a = sym("a"), b = sym("b"), c = sym("c");
    // ((b + (c * 2)) << 1) == a, then & ~b.
    EXPECT_EQ(body(), join({{4, b, 4, c, 13, num(2), 18, 16, 13, num(1), 92, 4, a, 27}, {4, b, 91, 88, 1, a, 7, 0}}));
}

TEST_F(ExpressionCode, OrOfAndEndsWithOneToBool) {
    EXPECT_EQ(compile("int a, b, c, x;\nx = a || b && c;\n"), "");
    uint32_t a = sym("a"), b = sym("b"), c = sym("c"), x = sym("x");
    std::vector<uint32_t> w = body();
    // 4 a 30 E 4 b 29 E 4 c 21 | 1 x 7 0, every exit past the 21.
    ASSERT_EQ(w.size(), 15u);
    // The 21 is word 10, so both exits go to word 11, offset 56, where the store into x begins.
    uint32_t exit = 12 + 11 * 4;  // the marker (3 words) and 11 words
    EXPECT_EQ(w, (std::vector<uint32_t>{4, a, 30, exit, 4, b, 29, exit, 4, c, 21, 1, x, 7, 0}));
}

TEST_F(ExpressionCode, ParenthesisedAndBeforeOrGivesTwoToBools) {
    EXPECT_EQ(compile("int a, b, c, x;\nx = (a && b) || c;\n"), "");
    uint32_t a = sym("a"), b = sym("b"), c = sym("c"), x = sym("x");
    // The AND's exit is word 7, offset 40, the OR's own opcode; the OR's exit is word 12, offset
    // 60, the store.
    uint32_t first_exit = 12 + 7 * 4, second_exit = 12 + 12 * 4;
    EXPECT_EQ(body(), (std::vector<uint32_t>{4, a, 29, first_exit, 4, b, 21, 30, second_exit, 4, c, 21, 1, x, 7, 0}));
}

TEST_F(ExpressionCode, ChainOfOneOperatorSharesOneToBool) {
    EXPECT_EQ(compile("int a, b, c, x;\nx = a && b && c;\n"), "");
    uint32_t a = sym("a"), b = sym("b"), c = sym("c"), x = sym("x");
    // Both ANDs leave for word 11, just past the single 21, instead of jumping from exit to exit.
    uint32_t exit = 12 + 11 * 4;
    EXPECT_EQ(body(), (std::vector<uint32_t>{4, a, 29, exit, 4, b, 29, exit, 4, c, 21, 1, x, 7, 0}));
}

TEST_F(ExpressionCode, AndBeforeOrCompletesBeforeTheOr) {
    // (a && b) || c: when a is false, c must still be evaluated, so the
    // AND's exit lands on its own to_bool before the OR.
    EXPECT_EQ(compile("int a, b, c, x;\nx = a && b || c;\n"), "");
    uint32_t a = sym("a"), b = sym("b"), c = sym("c"), x = sym("x");
    uint32_t first_exit = 12 + 7 * 4, second_exit = 12 + 12 * 4;
    // The same words as with parentheses around the AND, so the parentheses change nothing here.
    EXPECT_EQ(body(), (std::vector<uint32_t>{4, a, 29, first_exit, 4, b, 21, 30, second_exit, 4, c, 21, 1, x, 7, 0}));
}

TEST_F(ExpressionCode, LimitofBindsTighterThanPlus) {
    EXPECT_EQ(compile("int v[]; int x;\nx = limitof v + 1;\n"), "");
    uint32_t v = sym("v"), x = sym("x");
    // 141 comes before the 1 is pushed, so limitof takes v alone and the sum is made afterwards.
    EXPECT_EQ(body(), (std::vector<uint32_t>{136, v, 139, 1, 141, 13, num(1), 16, 1, x, 7, 0}));
}

TEST_F(ExpressionCode, LogicalOperatorInsideAnArgumentStaysInside) {
    EXPECT_EQ(compile("int a, b, x;\nx = a && abs(b || a);\n"), "");
    uint32_t a = sym("a"), b = sym("b"), x = sym("x");
    // The inner OR has its own to_bool before the call; the outer exit
    // points past the outer to_bool.
    uint32_t inner_exit = 12 + 11 * 4, outer_exit = 12 + 15 * 4;
    EXPECT_EQ(body(), (std::vector<uint32_t>{4, a, 29, outer_exit, 4, b, 30, inner_exit, 4, a, 21, 15, sym("abs"), 1,
                                             21, 1, x, 7, 0}));
}

TEST_F(ExpressionCode, ConditionalPointsAtElseAndEnd) {
    EXPECT_EQ(compile("int a, b, c, x;\nx = a ? b : c ? b : a;\n"), "");
    uint32_t a = sym("a"), b = sym("b"), c = sym("c"), x = sym("x");
    std::vector<uint32_t> w = body();
    // 4 a 64 E1 X1 4 b 0 | 4 c 64 E2 X2 4 b 0 | 4 a | 1 x 7 0: the second
    // conditional is the else part of the first (right grouping).
    ASSERT_EQ(w.size(), 22u);
    // The first else part begins at word 8 (offset 44) and the second at word 16 (76). Both
    // conditionals end at word 18 (84), so both carry the same end offset.
    uint32_t else1 = 12 + 8 * 4, else2 = 12 + 16 * 4, end = 12 + 18 * 4;
    EXPECT_EQ(w,
              (std::vector<uint32_t>{4, a, 64, else1, end, 4, b, 0, 4, c, 64, else2, end, 4, b, 0, 4, a, 1, x, 7, 0}));
}

TEST_F(ExpressionCode, StringsConcatenateCompareAndAppend) {
    EXPECT_EQ(compile("string s, t; int x;\n{ s += \"ab\" \"c\"; x = s < t + \"d\"; }\n"), "");
    uint32_t s = sym("s"), t = sym("t"), x = sym("x");
    // The adjacent literals become one constant. += on a string is a plain concatenation, 42,
    // followed by the store 40; in the comparison t + "d" is joined before 45 runs.
    EXPECT_EQ(body(), (std::vector<uint32_t>{41, s, 34, str("abc"), 42, 40, s, 7, 41, s,
                                             41, t, 34, str("d"),   42, 45, 1, x, 7,  0}));
}

TEST_F(ExpressionCode, IncrementsOnVariablesAndSharedVariables) {
    EXPECT_EQ(compile("int a; shared int h;\n{ a = ++a + a--; h += --h; h = h++; }\n"), "");
    uint32_t a = sym("a"), h = sym("h");
    // Increments of ordinary variables have opcodes of their own. Shared ones go through 84 with a
    // character for the form, 'M' for --h and 'p' for h++, and assignments to them through 85 with
    // '+' or '='.
    EXPECT_EQ(body(), (std::vector<uint32_t>{52,  a, 55, a,  16,  1, a,  7,   84, 'M', h, 85,
                                             '+', h, 7,  84, 'p', h, 85, '=', h,  7,   0}));
}

TEST_F(ExpressionCode, CompoundAssignmentsCarryTheirOperatorCode) {
    EXPECT_EQ(compile("int a;\n{ a <<= 1; a >>= 1; a %= 1; a ^= 1; }\n"), "");
    uint32_t a = sym("a"), one = num(1);
    // One opcode, 50, serves all four; the shifts are marked by a single '<' or '>'.
    EXPECT_EQ(body(), (std::vector<uint32_t>{13,  one, 50,  '<', a, 7,  13,  one, 50,  '>', a, 7, 13,
                                             one, 50,  '%', a,   7, 13, one, 50,  '^', a,   7, 0}));
}

TEST_F(ExpressionCode, ArrayElementsPushIndicesThenTheArray) {
    EXPECT_EQ(compile("int v[4]; int m[2][3]; int x;\n{ v[1] = 2; x = m[x][1]; x = v[0]++; }\n"), "");
    uint32_t v = sym("v"), m = sym("m"), x = sym("x");
    // The index is pushed ahead of 136 and the array, with m's two indices in the order written.
    // The inline 0 after 137, 139 and 146 marks element access; whole arrays carry 1 there.
    EXPECT_EQ(body(), (std::vector<uint32_t>{13, num(1), 136, v, 13, num(2), 137, 0, 7,   4, x, 13, num(1), 136, m, 139,
                                             0,  1,      x,   7, 13, num(0), 136, v, 146, 0, 1, x,  7,      0}));
}

TEST_F(ExpressionCode, WholeArraysAssignConcatenateAndTakeConstants) {
    EXPECT_EQ(compile("int v[], w[]; int x;\n{ v = v + w; v += {1, 2}; x = limitof v; }\n"), "");
    uint32_t v = sym("v"), w = sym("w"), x = sym("x");
    std::vector<uint32_t> words = body();
    ASSERT_EQ(words.size(), 31u);
    // The literal is the array constant made after those of v and w.
    uint32_t literal = words[17];
    // v and w took -1 and -2 when they were declared, so the literal is the third constant.
    EXPECT_EQ(static_cast<int32_t>(literal), -3);
    // The target array is pushed before the value, unlike a scalar store, which names its variable
    // at the end.
    EXPECT_EQ(words, (std::vector<uint32_t>{136, v,       136, v,   139, 1, 136, w, 139, 1, 140, 137, 1, 7, 136, v,
                                            134, literal, 138, '+', 1,   7, 136, v, 139, 1, 141, 1,   x, 7, 0}));
}

TEST_F(ExpressionCode, CallsByKindOfRoutine) {
    EXPECT_EQ(compile("int x; string s;\n{ x = abs(x); x = printf(\"%d\", x); s = itoa(x); }\n"), "");
    uint32_t x = sym("x"), s = sym("s");
    // 15 and 49 are followed by the routine's symbol and its argument count: 1 for abs and itoa, 2
    // for printf. The string result of itoa is stored with 40 instead of 1.
    EXPECT_EQ(body(), (std::vector<uint32_t>{
                          4, x, 15, sym("abs"), 1, 1, x, 7,  34,          str("%d"), 4,  x, 49, sym("printf"),
                          2, 1, 1,  x,          7, 4, x, 15, sym("itoa"), 1,         40, s, 7,  0}));
}

TEST_F(ExpressionCode, CallChecksReportWrongArguments) {
    // Three faulty calls share one script, so each must be reported without hiding the ones after
    // it.
    std::string printed = compile("int x;\n{ x = strlen(x); x = substr(\"a\", 1); x = printf(); }\n");
    EXPECT_NE(printed.find("argument 1 has the wrong type"), std::string::npos) << printed;
    EXPECT_NE(printed.find("substr called with 2 arguments"), std::string::npos) << printed;
    EXPECT_NE(printed.find("printf called with 0 arguments"), std::string::npos) << printed;
}

}  // namespace
