// Code of statements: loops and if with their patched block offsets and
// markers, break/continue levels, print, environment commands, sync
// points, routine definitions with entry offsets and return checks.
#include <gtest/gtest.h>

#include "vucomp/calls/routine_descriptors.h"
#include "vucomp/grammar/tests/grammar_fixture.h"
#include "vucomp/objfile/object_file_writer.h"
#include "vucomp/symbols/symbol_table.h"

namespace {

// Compiles short scripts and checks the code words they leave, the diagnostics they print, or
// both. Block offsets in the expected words are bytes from the start of the code, four to a word,
// so one word more or less shifts the offsets behind it. Symbol, constant and string indices are
// looked up after compile, because the script's own names and literals get theirs while it is
// parsed.
class StatementCode : public GrammarTest {};

TEST_F(StatementCode, WhileHasBodyAndExitAndAlwaysAMarkedCondition) {
    EXPECT_EQ(compile("int a;\nwhile (a)\n  a--;\n"), "");
    // Offset 36 is word 9, the 205 that opens the body, and 60 is word 15, the final 0. The
    // condition follows the three header words directly and needs no offset.
    uint32_t a = sym("a");
    // 11 body exit | 204 file 2 4 a 0 | 205 3 55 a 7 0 | 0
    EXPECT_EQ(code_from(0), (std::vector<uint32_t>{11, 36, 60, 204, file(), 2, 4, a, 0, 205, 3, 55, a, 7, 0, 0}));
}

TEST_F(StatementCode, DoRunsTheBodyFirstThenTheCondition) {
    EXPECT_EQ(compile("int a;\ndo a--; while (a);\n"), "");
    uint32_t a = sym("a");
    // 63 cond exit | 204 file 2 55 a 7 0 | 4 a 0 | 0
    EXPECT_EQ(code_from(0), (std::vector<uint32_t>{63, 40, 52, 204, file(), 2, 55, a, 7, 0, 4, a, 0, 0}));
}

TEST_F(StatementCode, ForHasFourBlocksAndEmptyPartsAreLoneZeros) {
    EXPECT_EQ(compile("int i;\n{ for (i = 0; i < 3; i++) ;\nfor (;;) break; }\n"), "");
    uint32_t i = sym("i");
    // The initialisation and the increment drop their values (7, pop).
    std::vector<uint32_t> first = {62,  56, 88, 112, 116, 204,    file(), 2, 13, num(0), 1, i, 7, 0,  // init
                                   205, 2,  4,  i,   13,  num(3), 25,     0,                          // condition
                                   205, 2,  54, i,   7,   0,                                          // increment
                                   0};                                                                // body
    std::vector<uint32_t> code = code_from(0);
    // Stops the test if the code is too short, since the range built below would otherwise run
    // past its end.
    ASSERT_GE(code.size(), first.size());
    EXPECT_EQ(std::vector<uint32_t>(code.begin(), code.begin() + first.size()), first);
}

TEST_F(StatementCode, IfAndElseBlocks) {
    EXPECT_EQ(compile("int a;\nif (a) a = 1; else if (a) a = 2;\n"), "");
    uint32_t a = sym("a");
    uint32_t c1 = num(1), c2 = num(2);
    // 12 then else exit | condition | then block | the inner if as the
    // else block (no else of its own) | the outer if's end | main's 0.
    EXPECT_EQ(code_from(0), (std::vector<uint32_t>{12, 40, 64, 120, 204, file(), 2, 4,  a,  0, 13, c1, 1, a, 7, 0,
                                                   12, 92, 0,  116, 4,   a,      0, 13, c2, 1, a,  7,  0, 0, 0}));
}

TEST_F(StatementCode, BreakLevelsAreBoundedByTheLoopDepth) {
    std::string printed = compile("int a;\n{ while (a) while (a) { break 5; continue; } break; }\n");
    EXPECT_NE(printed.find("break outside a loop"), std::string::npos) << printed;
    std::vector<uint32_t> code = code_from(0);
    // Inside two loops break 5 is cut to 60 2, and a plain continue gives 61 1. The pairs are
    // searched for anywhere, so the offsets around them are not pinned down.
    bool found_two = false, found_continue = false;
    for (std::size_t k = 0; k + 1 < code.size(); ++k) {
        found_two = found_two || (code[k] == 60 && code[k + 1] == 2);
        found_continue = found_continue || (code[k] == 61 && code[k + 1] == 1);
    }
    EXPECT_TRUE(found_two);
    EXPECT_TRUE(found_continue);
}

TEST_F(StatementCode, PrintEnvironmentAndSyncPoint) {
    EXPECT_EQ(compile("int a;\n{ print a, \"x\"; push Timeout_act = \"5\"; pop [Timeout_act];"
                      " sync_point \"sp1\"; }\n"),
              "");
    uint32_t a = sym("a"), t = sym("Timeout_act");
    EXPECT_EQ(body(), (std::vector<uint32_t>{4, a, 32, 34, str("x"), 33, 34, str("5"), 37, t, 35, t, 203, 1, 0}));
}

TEST_F(StatementCode, RoutinesRecordEntriesAndTheMainStatementFollows) {
    EXPECT_EQ(compile("proc p(a)\nint a;\n{ a = 1; }\n"
                      "func f(b)\nstring b;\n{ return 2; }\n"
                      "{ p(1); }\n"),
              "");
    const SymbolNode *p = get_symbol(sym("p"));
    const SymbolNode *f = get_symbol(sym("f"));
    EXPECT_EQ(p->flags, SYM_PROCEDURE);
    EXPECT_EQ(f->flags, SYM_FUNCTION);
    // A routine symbol's value selects its descriptor.
    RoutineDescriptor &pd = routine_descriptor(p->value);
    RoutineDescriptor &fd = routine_descriptor(f->value);
    EXPECT_EQ(pd.entry_offset, 0u);
    EXPECT_EQ(fd.args.argc, 1);
    EXPECT_EQ(arg_code(fd.args, 1), 1u);  // string
    std::vector<uint32_t> code = code_from(0);
    // p: 204 f 3 13 1 2 1 7 9 (a is slot 1)
    EXPECT_EQ(std::vector<uint32_t>(code.begin(), code.begin() + 10),
              (std::vector<uint32_t>{204, file(), 3, 13, num(1), 2, 1, 7, 9, 204}));
    // The nine words of p take 36 bytes; the seven of f then put the main statement at 64, word
    // 16.
    EXPECT_EQ(fd.entry_offset, 36u);
    uint32_t main_start = vuobj::compiled_entry_offset();
    EXPECT_EQ(main_start, 36u + 7 * 4);  // 204 f 6 13 2 8 9
    // The main statement (a line marker: f's body used the due file
    // marker) calls p: 10 p 1.
    std::vector<uint32_t> main = code_from(main_start);
    EXPECT_EQ(main, (std::vector<uint32_t>{205, 7, 13, num(1), 10, sym("p"), 1, 0}));
}

TEST_F(StatementCode, ReturnChecks) {
    struct Case {
        const char *script;
        const char *message;
    } cases[] = {
        {"{ return 1; }\n", "return outside a function or procedure"},
        {"proc p() { return 1; }\n", "a procedure cannot return a value"},
        {"func f() { return \"s\"; }\n", "return of a string value from a integer function"},
        {"string func g() { return 1; }\n", "return of a integer value from a string function"},
    };
    for (const Case &c : cases) {
        // The framework runs SetUp once for the whole test, so it is repeated here to keep symbols
        // and diagnostics of one case out of the next.
        SetUp();
        std::string printed = compile(c.script);
        EXPECT_NE(printed.find(c.message), std::string::npos) << c.script << " gave: " << printed;
    }
}

TEST_F(StatementCode, ArgumentNamedTwiceIsErrorOne) {
    std::string printed = compile("proc p(a, a) { }\n");
    EXPECT_NE(printed.find("is given twice: a"), std::string::npos) << printed;
}

}  // namespace
