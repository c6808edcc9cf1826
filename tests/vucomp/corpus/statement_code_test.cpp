// Code of statements: markers, control statements with their patched block
// offsets, loop levels, environment statements, sync points, and routine
// definitions with their entry offsets and calls.
#include "tests/vucomp/corpus/corpus_case.h"

#include <string>
#include <vector>

namespace corpus {
namespace {

// The snippet is the main statement on line 2; the pattern is all of the
// code (control statements place the first marker inside themselves).
class CorpusStatementCode : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CorpusStatementCode, MatchesCode) { expect_code(main_statement(GetParam().source), GetParam().pattern); }

// Each block of a control statement ends with its own 0. For lays out start, condition, step and
// body in that order, so the step's code comes before the body it runs after; when those parts are
// empty, the marker first appears at the break. An if without else holds 0 in place of the else
// offset. break 5 inside two loops becomes 60 2. A string set on Escape_seq is wrapped in a bank
// call, so "ab" compiles like bank("ab").
const CodeCase STATEMENTS[] = {
    {"TwoStatementsOnOneLineShareAMarker", "a = 1; b = 2;", "204 F 2 13 #1 1 @a 7 13 #2 1 @b 7 0"},
    {"EmptyStatementEmitsNothing", ";", "0"},
    {"Print", "print a, s;", "204 F 2 4 @a 32 41 @s 33 0"},
    {"While", "while (a) a--;", "11 >b >x 204 F 2 4 @a 0 :b 55 @a 7 0 :x 0"},
    {"DoWhile", "do a--; while (a);", "63 >c >x 204 F 2 55 @a 7 0 :c 4 @a 0 :x 0"},
    {"For", "for (a = 0; a < 3; a++) b++;",
     "62 >c >n >b >x 204 F 2 13 #0 1 @a 7 0 :c 205 2 4 @a 13 #3 25 0 :n 205 2 54 @a 7 0 :b 54 @b 7 0 :x 0"},
    {"ForWithEmptyParts", "for (;;) break;", "62 >c >n >b >x 0 :c 0 :n 0 :b 204 F 2 60 1 0 :x 0"},
    {"If", "if (a) b = 1;", "12 >t 0 >x 204 F 2 4 @a 0 :t 13 #1 1 @b 7 0 :x 0"},
    {"IfElse", "if (a) b = 1; else b = 2;", "12 >t >e >x 204 F 2 4 @a 0 :t 13 #1 1 @b 7 0 :e 13 #2 1 @b 7 0 :x 0"},
    {"BreakAndContinue", "while (a) { break; continue 1; }", "11 >b >x 204 F 2 4 @a 0 :b 60 1 61 1 0 :x 0"},
    {"BreakLevelStopsAtLoopDepth", "while (a) while (b) break 5;",
     "11 >b1 >x1 204 F 2 4 @a 0 :b1 11 >b2 >x2 205 2 4 @b 0 :b2 60 2 0 :x2 0 :x1 0"},
    {"NestedBlockHasNoMarkerOfItsOwn", "{ { a = 1; } }", "204 F 2 13 #1 1 @a 7 0"},
    {"SyncPoints", "sync_point \"sp1\"; sync_point \"sp2\";", "204 F 2 203 1 203 2 0"},
    {"EnvironmentStatements",
     "push Timeout_val = 5; set Think_dist = \"x\"; pop Timeout_val; show [Timeout_val, Think_dist]; "
     "reset Think_avg; save Think_avg; restore Think_avg;",
     "204 F 2 13 #5 37 @Timeout_val 34 'x' 36 @Think_dist 35 @Timeout_val 65 @Timeout_val 65 @Think_dist "
     "66 @Think_avg 67 @Think_avg 68 @Think_avg 0"},
    {"PushAssignmentList", "push [Think_avg = 1, Think_sd = 2];", "204 F 2 13 #1 37 @Think_avg 13 #2 37 @Think_sd 0"},
    {"BankVariableFromString", "set Escape_seq = \"ab\";", "204 F 2 34 'ab' 49 @bank 1 1 36 @Escape_seq 0"},
    {"BankVariableFromBank", "set Escape_seq = bank(\"q\");", "204 F 2 34 'q' 49 @bank 1 1 36 @Escape_seq 0"},
};
INSTANTIATE_TEST_SUITE_P(Statements, CorpusStatementCode, ::testing::ValuesIn(STATEMENTS), case_name);

TEST(CorpusStatementMarkers, NewLineGivesLineMarker) {
    expect_code(std::string(SNIPPET_DECLARATIONS) + "{\n a = 1;\n b = 2;\n}\n",
                "204 F 3 13 #1 1 @a 7 205 4 13 #2 1 @b 7 0");
}

TEST(CorpusStatementMarkers, SyncPointNamesListedNewestFirst) {
    Compilation result =
        expect_code(main_statement("sync_point \"sp1\"; sync_point \"sp2\";"), "204 F 2 203 1 203 2 0");
    // ASSERT ends the test here, before an empty object could be dereferenced.
    ASSERT_TRUE(result.object);
    EXPECT_EQ(result.object->prefix.datapools.sync_point_count, 2u);
    // The code numbers the points in source order, but the list is reversed, so sp2 must be read
    // first. The cursor keeps a reference, so result has to outlive it.
    ByteCursor names(result.object->sync_points);
    EXPECT_EQ(names.string(), "sp2");
    EXPECT_EQ(names.string(), "sp1");
    EXPECT_TRUE(names.at_end());
}

// Routines come first; the main statement's code starts where the last
// definition ended (header word 2); a call of a VU routine makes the next
// statement start with a file-and-line marker again.
TEST(CorpusRoutineCode, ProcedureEntryAndMarkerAfterCall) {
    Compilation result = expect_code(std::string(SNIPPET_DECLARATIONS) +
                                         "proc p() { a = 1; }\n"
                                         "{ p(); b = 2; }\n",
                                     "204 F 2 13 #1 1 @a 7 9 :main 205 3 10 @p 0 204 F 3 13 #2 1 @b 7 0");
    ASSERT_TRUE(result.object);
    // Nine words of four bytes come before :main, from 204 to the closing 9, which makes 36; the
    // label itself takes no word.
    EXPECT_EQ(result.object->prefix.header.entry_offset, 36u);
    EXPECT_EQ(result.object->routine_entry("p"), 0u);
    EXPECT_EQ(result.object->symbol("p").flags, 0x200u);
}

// v is argument slot 1, read by 3 1; 8 returns the value and 9 closes the body. The routine is ten
// words long, hence entry 40. f(3) leaves a result nobody stores, so a pop 7 follows the call,
// which a procedure call does not have.
TEST(CorpusRoutineCode, FunctionWithArgumentReturnsValue) {
    Compilation result = expect_code(std::string(SNIPPET_DECLARATIONS) +
                                         "func f(v) int v; { return v + 1; }\n"
                                         "{ a = f(2); f(3); }\n",
                                     "204 F 2 3 1 13 #1 16 8 9 205 3 13 #2 10 @f 1 1 @a 7 "
                                     "204 F 3 13 #3 10 @f 1 7 0");
    ASSERT_TRUE(result.object);
    EXPECT_EQ(result.object->prefix.header.entry_offset, 40u);
    EXPECT_EQ(result.object->symbol("f").flags, 0x100u);
}

TEST(CorpusRoutineCode, SecondRoutineStartsWhereFirstEnded) {
    Compilation result = expect_code(std::string(SNIPPET_DECLARATIONS) +
                                         "proc p() { a = 1; }\n"
                                         "proc q() { b = 1; }\n"
                                         "{ q(); }\n",
                                     "204 F 2 13 #1 1 @a 7 9 204 F 3 13 #1 1 @b 7 9 205 4 10 @q 0 0");
    ASSERT_TRUE(result.object);
    EXPECT_EQ(result.object->routine_entry("p"), 0u);
    // Each body is nine words, so q starts at 36 and the main statement at 72. q opens with a full
    // 204 marker, while the main statement continues with 205.
    EXPECT_EQ(result.object->routine_entry("q"), 36u);
    EXPECT_EQ(result.object->prefix.header.entry_offset, 72u);
}

// u is slot 1 and w slot 2, and the operands name the slot instead of a symbol. u += 2 has a
// compound word, 51 with 43 for +, but w += "b" loads w, joins with 42 and stores it again. The
// explicit return gives one 9 and the end of the body a second.
TEST(CorpusRoutineCode, ArgumentSlots) {
    expect_code(std::string(SNIPPET_DECLARATIONS) +
                    "proc q(u, w) int u; string w; { u = 1; u += 2; ++u; --u; u++; u--; "
                    "w = \"a\"; w += \"b\"; a = u; return; }\n"
                    "{ q(1, \"z\"); }\n",
                "204 F 2 13 #1 2 1 7 13 #2 51 43 1 7 56 1 7 57 1 7 58 1 7 59 1 7 "
                "34 'a' 95 2 7 3 2 34 'b' 42 95 2 7 3 1 1 @a 7 9 9 "
                "205 3 13 #1 34 'z' 10 @q 2 0");
}

// 135 with the slot number stands where a global array has 136 and its symbol. The caller passes
// all of x as a one-dimensional value, 139 1, while v[0] reads a single element, 139 0.
TEST(CorpusRoutineCode, ArrayArgumentElementsAndArrayActual) {
    expect_code(std::string(SNIPPET_DECLARATIONS) +
                    "func g(v) int v[]; { return v[0]; }\n"
                    "{ a = g(x); }\n",
                "204 F 2 13 #0 135 1 139 0 8 9 205 3 136 @x 139 1 10 @g 1 1 @a 7 0");
}

// external_C routines: bound at compile time in the "-e" libraries (here
// the C library), called with 142, their bodies empty and emitting nothing.
TEST(CorpusRoutineCode, ExternalRoutinesCallThroughTheirLibrary) {
    // b has no declaration in this script, yet status 0 and the int load 4 @b are expected. Unlike
    // a call through 10, the labs call forces no new marker, so srand48 stays under the same 204.
    Compilation result = compile_script(
        "int a;\n"
        "external_C int func labs(n) int n; { }\n"
        "external_C proc srand48(n) int n; { }\n"
        "{ a = labs(b); srand48(1); }\n",
        {"-e", "libc.so.6"});
    EXPECT_EQ(result.status, 0) << result.diagnostics;
    ASSERT_TRUE(result.object) << result.read_error;
    std::string why = mismatch(*result.object, "204 F 4 4 @b 142 @labs 1 1 @a 7 13 #1 142 @srand48 1 0");
    EXPECT_TRUE(why.empty()) << why;
    // The external bodies add no words, so the main statement starts at 0.
    EXPECT_EQ(result.object->prefix.header.entry_offset, 0u);
    EXPECT_EQ(result.object->symbol("labs").flags & 0x20u, 0x20u);
}

TEST(CorpusRoutineCode, ExternalRoutineWithBodyIsError21) {
    Compilation result =
        compile_script("int a;\nexternal_C proc srand48(n) int n; { a = 1; }\n{ ; }\n", {"-e", "libc.so.6"});
    std::vector<std::string> lines = diagnostic_lines(result.diagnostics);
    ASSERT_EQ(lines.size(), 1u) << result.diagnostics;
    EXPECT_EQ(lines[0].rfind("t.s(2): VUC-35-021: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("srand48"), std::string::npos) << lines[0];
    EXPECT_FALSE(result.object_written);
}

}  // namespace
}  // namespace corpus
