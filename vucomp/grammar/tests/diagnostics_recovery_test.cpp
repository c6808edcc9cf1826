// Diagnostics of the grammar reported once each, with their number,
// arguments and line, and recovery after a syntax error: the parser skips
// to the next ';' at the top level and goes on to report later errors.
#include <gtest/gtest.h>

#include <string>

#include "vucomp/driver/diagnostics.h"
#include "vucomp/grammar/parser_hooks.h"
#include "vucomp/grammar/tests/grammar_fixture.h"

namespace {

class DiagnosticsRecovery : public GrammarTest {};

TEST_F(DiagnosticsRecovery, SyntaxErrorRecoversAtTheNextSemicolon) {
    std::string printed = compile("int a;\na = = 1;\nint b;\n{ break; }\n");
    EXPECT_EQ(printed,
              "t.s(2): VUC-35-035: parse error\n"
              "t.s(4): VUC-35-027: break outside a loop\n");
    EXPECT_EQ(error_count(), 2);
}

TEST_F(DiagnosticsRecovery, ErrorInsideARoutineLeavesNoRoutineOpen) {
    std::string printed = compile("proc p(a)\n  a = = 1;\n{ return 1; }\n");
    EXPECT_NE(printed.find("VUC-35-035: parse error"), std::string::npos) << printed;
    // After recovery the main statement is outside any routine again.
    EXPECT_NE(printed.find("t.s(3): VUC-35-028: return outside a function or procedure"), std::string::npos) << printed;
}

TEST_F(DiagnosticsRecovery, SecondMainStatementIsErrorOneOnce) {
    std::string printed = compile("int a;\na = 1;\na = 2;\na = 3;\n");
    EXPECT_EQ(printed, "t.s(3): VUC-35-001: a name or main statement is given twice: \n");
    EXPECT_EQ(main_statement_count(), 3);
}

TEST_F(DiagnosticsRecovery, WrongEnvironmentAssignments) {
    std::string printed = compile("{ set Timeout_act = 1; }\n");
    EXPECT_EQ(printed, "t.s(1): VUC-35-026: string environment variable Timeout_act takes a string expression\n");
}

TEST_F(DiagnosticsRecovery, StacksGrowPastTheirFirst200Entries) {
    std::string text = "int a;\na = ";
    text += std::string(2000, '(') + "1" + std::string(2000, ')') + ";\n";
    EXPECT_EQ(compile(text), "");
}

TEST_F(DiagnosticsRecovery, StackOverflowIsReportedAsError35) {
    // Nesting past the parser's 10000 stack entries.
    std::string text = "int a;\na = ";
    text += std::string(12000, '(') + "1" + std::string(12000, ')') + ";\n";
    std::string printed = compile(text);
    EXPECT_NE(printed.find("VUC-35-035: parser stack overflow"), std::string::npos);
}

TEST_F(DiagnosticsRecovery, TraceSwitchesWithDeBug) {
    EXPECT_FALSE(parser_trace_enabled());
    std::string printed = compile("DE_BUG;\nint a;\nDE_BUG;\n");
    EXPECT_FALSE(parser_trace_enabled());
    EXPECT_NE(printed.find("Reducing"), std::string::npos);
    EXPECT_EQ(error_count(), 0);
}

}  // namespace
