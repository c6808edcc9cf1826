// The grammar's diagnostics: each reported once, with its number (set 3,
// subset 4 warnings, 5 errors), its argument and its source line; errors
// leave no object file, warnings do; recovery at ';' reports later errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vucomp/corpus/corpus_case.h"

namespace corpus {
namespace {

using ::testing::HasSubstr;

// One source and the single diagnostic it must cause. The line is counted from 1 in the source
// text, so adding or joining lines in a source changes the expected number too.
struct DiagnosticCase {
    const char *name;
    const char *source;
    bool warning;
    int number;
    int line;
    const char *argument;  // a text the message must show ("" for none)
};

std::string diagnostic_name(const ::testing::TestParamInfo<DiagnosticCase> &info) { return info.param.name; }

// Builds the printed number, padded to three digits: error 1 gives "VUC-35-001" and warning 4
// gives "VUC-34-004". Errors of subset 6 are not covered and are spelled out in the fatal tests.
std::string identity(bool warning, int number) {
    char text[32];
    std::snprintf(text, sizeof text, "VUC-3%d-%03d", warning ? 4 : 5, number);
    return text;
}

class CorpusGrammarDiagnostic : public ::testing::TestWithParam<DiagnosticCase> {};

TEST_P(CorpusGrammarDiagnostic, ReportedOnceWithNumberArgumentAndLine) {
    const DiagnosticCase &c = GetParam();
    Compilation result = compile_script(c.source);
    std::vector<std::string> lines = diagnostic_lines(result.diagnostics);
    // Exactly one line is required, so a source must not cause a second, follow-on diagnostic. The
    // assertion also protects the use of lines[0] below.
    ASSERT_EQ(lines.size(), 1u) << c.source << "\n" << result.diagnostics;
    std::string prefix =
        "t.s(" + std::to_string(c.line) + "): " + (c.warning ? "warning: " : "") + identity(c.warning, c.number) + ": ";
    EXPECT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0] << "\nexpected to start with " << prefix;
    // The search covers only the text after the prefix, so digits or letters in the number cannot
    // satisfy it. An empty argument matches any text, which makes "" mean that nothing is checked.
    EXPECT_THAT(lines[0].substr(prefix.size()), HasSubstr(c.argument));
    if (c.warning) {
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(result.object_written);
    } else {
        // compile_script reports death by a signal as 128 plus its number, for example 139, so a
        // crash of the compiler does not pass for an ordinary refusal.
        EXPECT_EQ(result.status, 255);
        EXPECT_FALSE(result.object_written);
    }
}

// Rows that share a number differ in the argument: 27 names `break` or `continue`, and 13 names
// the second of two options that exclude each other. The two rows for 36 pin the full message,
// because the limit depends on the notation: 2147483647 for decimal but 0xffffffff for
// hexadecimal.
const DiagnosticCase DIAGNOSTICS[] = {
    {"ArgumentNameTwice", "proc p(u, u)\nint u;\n{ }\n{ ; }\n", false, 1, 1, "u"},
    {"SecondMainStatement", "{ ; }\n{ ; }\n", false, 1, 2, ""},
    {"ArrayPassedByAddress", "int x[3], a;\nfunc g(v) int v[]; { return 0; }\n{ a = g(&x); }\n", true, 2, 3, ""},
    {"ReferenceOnArrayArgument", "proc r(v) reference int v[]; { }\n{ ; }\n", true, 3, 1, ""},
    {"ArrayBindInSqlValues", "int a, y[3];\n{ sqlexec \"x\", a:y; }\n", true, 4, 2, ""},
    {"ArrayIndicatorInSqlValues", "int a, b, y[3];\n{ sqlexec \"x\", a:&b:y; }\n", true, 5, 2, ""},
    {"DuplicateDatapoolName", "DATAPOOL_CONFIG \"dp\" { }\nDATAPOOL_CONFIG \"dp\" { }\n{ ; }\n", false, 12, 2, "dp"},
    {"RandomWithShuffle", "DATAPOOL_CONFIG \"dp\" DP_RANDOM DP_SHUFFLE { }\n{ ; }\n", false, 13, 1, "SHUFFLE"},
    {"WrapWithNowrap", "DATAPOOL_CONFIG \"dp\" DP_WRAP DP_NOWRAP { }\n{ ; }\n", false, 13, 1, "NOWRAP"},
    {"SharedWithPrivate", "DATAPOOL_CONFIG \"dp\" DP_SHARED DP_PRIVATE { }\n{ ; }\n", false, 13, 1, "PRIVATE"},
    {"RecordedColumnWithoutValue", "DATAPOOL_CONFIG \"dp\" {\nEXCLUDE, \"col\";\n}\n{ ; }\n", false, 14, 2, ""},
    {"HttpRequestForm", "{\nhttp_request \"a\", 1;\n}\n", false, 15, 2, ""},
    {"StringLengthOutsideExternalC", "string : 5 q;\n{ ; }\n", false, 16, 1, ""},
    {"SharedString", "shared string q;\n{ ; }\n", false, 17, 1, ""},
    {"SharedInitialiser", "shared int g = 1;\n{ ; }\n", false, 18, 1, ""},
    {"SharedArray", "shared int ga[3];\n{ ; }\n", false, 19, 1, ""},
    {"TypeBeforeProc", "int proc p() { }\n{ ; }\n", false, 22, 1, ""},
    {"PersistentFunction", "persistent func f() { return 1; }\n{ ; }\n", false, 23, 1, ""},
    {"SharedFunction", "shared func f() { return 1; }\n{ ; }\n", false, 24, 1, ""},
    {"StringToIntEnvironment", "{\nset Timeout_val = \"x\";\n}\n", false, 25, 2, "Timeout_val"},
    {"IntToStringEnvironment", "{\nset Think_dist = 1;\n}\n", false, 26, 2, "Think_dist"},
    {"BreakOutsideLoop", "{\nbreak;\n}\n", false, 27, 2, "break"},
    {"ContinueOutsideLoop", "{\ncontinue;\n}\n", false, 27, 2, "continue"},
    {"ReturnOutsideRoutine", "{\nreturn;\n}\n", false, 28, 2, ""},
    {"ReturnValueInProcedure", "proc p() {\nreturn 1;\n}\n{ ; }\n", false, 29, 2, ""},
    {"ArrayFunctionReturnsInt", "func [] f() {\nreturn 1;\n}\n{ ; }\n", false, 30, 2, "integer"},
    {"IntFunctionReturnsString", "func f() {\nreturn \"x\";\n}\n{ ; }\n", false, 31, 2, "string"},
    {"ArgumentDeclaredAgain", "proc p(u) int u; int u; { }\n{ ; }\n", false, 32, 1, "u"},
    {"NameDeclaredAgain", "int a;\nint a;\n{ ; }\n", false, 33, 2, "a"},
    {"ParseError", "int a;\n{\na = ;\n}\n", false, 35, 3, "parse error"},
    {"IntegerLiteralTooLarge", "int a;\n{\na = 4294967296;\n}\n", false, 36, 3,
     "integer literal 4294967296 is too large; the largest is 2147483647"},
    {"HexadecimalLiteralTooLarge", "int a[0x100000000];\n{ ; }\n", false, 36, 1,
     "integer literal 0x100000000 is too large; the largest is 0xffffffff"},
};
// The row names become test names, so they must be unique in the table and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Grammar, CorpusGrammarDiagnostic, ::testing::ValuesIn(DIAGNOSTICS), diagnostic_name);

// An array literal with a level the declared array lacks stops the
// compilation (fatal user errors 194 to 198, subset 6).
TEST(CorpusGrammarFatal, ArrayLiteralLevelNotDeclared) {
    // An int and a string array are both given one level too many, and the element type decides
    // the number: 194 for int, 195 for string.
    struct {
        const char *source;
        const char *identity;
    } cases[] = {
        {"int ia[2] = {{1}, {2}};\n{ ; }\n", "VUC-36-194"},
        {"string ia[2] = {{\"a\"}};\n{ ; }\n", "VUC-36-195"},
    };
    for (const auto &c : cases) {
        Compilation result = compile_script(c.source);
        // The whole of standard error is searched, so unlike the table test this does not depend
        // on where the message starts or on which line it names.
        EXPECT_THAT(result.diagnostics, HasSubstr(c.identity)) << c.source;
        EXPECT_THAT(result.diagnostics, HasSubstr("ia")) << c.source;
        EXPECT_EQ(result.status, 255);
        EXPECT_FALSE(result.object_written);
    }
}

// An array whose elements would need more than a 32-bit size stops the
// compilation with its name, not with an index below its own limit.
TEST(CorpusGrammarFatal, ArrayTooLargeIsNamed) {
    // Elements take four bytes. The first source needs 4 * 2147483647 = 8589934588 bytes and the
    // third 4000000000, both over 2147483647. In the second the outer dimension is open, but one
    // element of it alone already holds 100000 * 100000 ints.
    const char *sources[] = {
        "int big[2147483647];\n{ ; }\n",
        "int big[][100000][100000];\n{ ; }\n",
        "string big[1000000000];\n{ ; }\n",
    };
    for (const char *source : sources) {
        Compilation result = compile_script(source);
        // The expected text ends with the line break, so nothing may follow the limit in the
        // message.
        EXPECT_THAT(result.diagnostics, HasSubstr("VUC-36-023: array big is too large: it would need more than "
                                                  "2147483647 bytes\n"))
            << source;
        EXPECT_EQ(result.status, 255);
        EXPECT_FALSE(result.object_written);
    }
}

// After a syntax error the parser skips to the next ';' at the top level
// and goes on, so a later error is reported too.
TEST(CorpusGrammarRecovery, ReportsErrorsAfterRecovering) {
    Compilation result = compile_script("int a, b;\na = ;\nb = = 2;\n{ a = 1; }\n{\nbreak;\n}\n");
    std::vector<std::string> lines = diagnostic_lines(result.diagnostics);
    // A lower bound and not an exact count, since the second main statement may add a diagnostic
    // of its own. Only the first two are then checked by position.
    ASSERT_GE(lines.size(), 2u) << result.diagnostics;
    EXPECT_EQ(lines[0].rfind("t.s(2): VUC-35-035: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("t.s(3): VUC-35-035: ", 0), 0u) << lines[1];
    bool break_reported = false;
    // The `break` error is looked for in all lines because its place among them is not fixed. Its
    // line number 6 also shows that counting stayed right across the skipped text.
    for (const std::string &line : lines) break_reported = break_reported || line.rfind("t.s(6): VUC-35-027: ", 0) == 0;
    EXPECT_TRUE(break_reported) << result.diagnostics;
    EXPECT_EQ(result.status, 255);
    EXPECT_FALSE(result.object_written);
}

// Nesting deeper than the parser's 10000 stack entries stops the source
// with "parser stack overflow" instead of crashing.
TEST(CorpusGrammarRecovery, DeepNestingIsStackOverflow) {
    // 12000 open parentheses are pending before the first one can close, well over the 10000
    // entries.
    std::string source = "int a;\n{ a = " + std::string(12000, '(') + "1" + std::string(12000, ')') + "; }\n";
    Compilation result = compile_script(source);
    EXPECT_THAT(result.diagnostics, HasSubstr("VUC-35-035: "));
    EXPECT_THAT(result.diagnostics, HasSubstr("parser stack overflow"));
    // An ordinary exit status here, where a crash would show as 128 plus the signal.
    EXPECT_EQ(result.status, 255);
    EXPECT_FALSE(result.object_written);
}

// A moderately deep nesting still compiles: the stacks grow past 200.
TEST(CorpusGrammarRecovery, StacksGrowBeyondTheirFirstSize) {
    // 1000 levels lie between the first stack size of 200 and the limit of 10000, so the stacks
    // must grow and keep their contents while they do.
    std::string source = "int a;\n{ a = " + std::string(1000, '(') + "1" + std::string(1000, ')') + "; }\n";
    // Parentheses add no code words: the pattern is that of a plain `a = 1;`, so a word lost or
    // repeated while the stacks grow would show.
    expect_code(source, "204 F 2 13 #1 1 @a 7 0");
}

}  // namespace
}  // namespace corpus
