// The WDL scanner: comments and line counting, numbers and words, back
// quotes, strings with escapes and environment substitution, operators,
// path mode and the preprocessor's line markers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/workload/grammar/tests/wdl_test_fixture.h"
#include "runmaster/workload/scanner/wdl_scanner.h"
#include "runmaster/workload/symbols/symbol_table.h"
#include "runmaster/workload/symbols/wdl_tokens.h"

namespace {
using namespace wdl_token;

// Feeds short workload texts to the scanner and compares the tokens, values, line numbers and
// diagnostics that come out. The fixture's scan puts the text behind a stream, sets the scanner's
// modes and position, and collects tokens until the scanner returns 0. These settings are global
// to the scanner, so each scan sets them anew. Words entered in the symbol table by one scan can
// change the token kinds of a later one in the same test.
struct Scanned {
    std::vector<int> tokens;
    std::vector<WdlValue> values;
    std::vector<int> lines;
    std::string output;
};

class WdlScannerTest : public WdlTest {
protected:
    Scanned scan(const std::string &text, bool path = false, bool preprocessed = false) {
        Scanned result;
        // The stream reads the caller's text in place, and the read mode makes casting away const
        // harmless. The text must outlive the loop below.
        std::FILE *input = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
        set_wdl_input(input);
        set_wdl_path_mode(path);
        set_wdl_preprocessed(preprocessed);
        set_diagnostic_file_name("scan.wdl");
        diagnostic_line() = 1;
        testing::internal::CaptureStderr();
        // Markers at the very start must be applied before the first token, or that token would
        // get the wrong line.
        if (preprocessed) read_line_markers();
        WdlValue value{};
        for (int token; (token = next_wdl_token(&value)) != 0;) {
            result.tokens.push_back(token);
            result.values.push_back(value);
            result.lines.push_back(wdl_current_line());
        }
        result.output = testing::internal::GetCapturedStderr();
        // The scanner lets go of the stream before it is closed.
        set_wdl_input(nullptr);
        std::fclose(input);
        return result;
    }
    std::string string_of(const std::string &literal) {
        Scanned s = scan(literal);
        EXPECT_EQ(s.tokens.size(), 1u) << literal;
        return s.tokens.size() == 1 && s.tokens[0] == STRING ? std::string(s.values[0].text) : "<none>";
    }
};

TEST_F(WdlScannerTest, CommentsRunToTheEndOfTheLineAndCountIt) {
    Scanned s = scan("N_users = 3 # users\n# a whole line\nRun_time = 4 # last line");
    EXPECT_EQ(s.tokens, (std::vector<int>{INT_PARAMETER, EQUALS, NUMBER, INT_PARAMETER, EQUALS, NUMBER}));
    EXPECT_EQ(s.lines[3], 3);
    EXPECT_EQ(s.values[5].number, 4);
}

TEST_F(WdlScannerTest, NumbersWordsAndOperators) {
    // A number ends at the first character that is not a digit, so 12ab gives 12 and the name ab.
    // The minus in 5-3 is a token of its own and not a sign.
    Scanned s = scan("ABC12_x 12ab 5-3 := = .. ... . % : ( ) ;");
    EXPECT_EQ(s.tokens, (std::vector<int>{NEW_NAME, NUMBER, NEW_NAME, NUMBER, '-', NUMBER, FORCE_ASSIGN, EQUALS, DOTDOT,
                                          ELLIPSIS, '.', PERCENT, ':', '(', ')', ';'}));
    EXPECT_STREQ(s.values[0].symbol->name, "ABC12_x");
    EXPECT_EQ(s.values[1].number, 12);
    EXPECT_STREQ(s.values[2].symbol->name, "ab");
    // The space keeps the dots apart, whereas two dots together form a single token.
    Scanned dots = scan(". .");
    EXPECT_EQ(dots.tokens, (std::vector<int>{'.', '.'}));
    // Numbers beyond 32 bits keep the largest 32-bit value.
    EXPECT_EQ(scan("99999999999").values[0].number, 2147483647);
}

TEST_F(WdlScannerTest, KnownWordsGiveTheirKindAndANewNameBecomesName) {
    // The first fresh enters the name in the symbol table, so the second one is found there and
    // comes back as NAME.
    Scanned s = scan("ASSIGN _MASTER fresh fresh");
    EXPECT_EQ(s.tokens, (std::vector<int>{ASSIGN, HOST_USERLIST_NAME, NEW_NAME, NAME}));
    Scanned bad = scan("_unknown");
    EXPECT_EQ(bad.tokens, std::vector<int>{error_word});
    EXPECT_EQ(count(bad.output, werr(75)), 1) << bad.output;
}

TEST_F(WdlScannerTest, BackQuotedWords) {
    // Quotes allow spaces and signs in a name but do not hide a known word, as ALL shows. The
    // empty pair and the quoted _x each give an error token.
    Scanned s = scan("`lab pc+1` `ALL` `` `_x`");
    ASSERT_EQ(s.tokens.size(), 4u);
    EXPECT_EQ(s.tokens[0], NEW_NAME);
    EXPECT_STREQ(s.values[0].symbol->name, "lab pc+1");
    EXPECT_EQ(s.tokens[1], ALL);
    EXPECT_EQ(s.tokens[2], error_word);
    EXPECT_EQ(s.tokens[3], error_word);
    EXPECT_EQ(count(s.output, werr(77)), 1);
    EXPECT_EQ(count(s.output, werr(78)), 1);
}

TEST_F(WdlScannerTest, OverlongWordIsReportedAndTheRestKept) {
    Scanned s = scan(std::string(2050, 'w'));
    EXPECT_EQ(count(s.output, werr(74)), 1);
    ASSERT_EQ(s.tokens.size(), 1u);
    // The first 2047 characters are reported and dropped, and the remaining three of the 2050 form
    // the word.
    EXPECT_EQ(std::string(s.values[0].symbol->name), std::string(3, 'w'));
}

TEST_F(WdlScannerTest, StringEscapes) {
    // An octal escape takes at most three digits: \1234 is \123, which is 83 or S, followed by a
    // plain 4. The digit 8 is not octal, so \8 gives the character itself, as \q does.
    struct Case {
        const char *literal;
        std::string expected;
    } cases[] = {
        {"\"a\\tb\"", "a\tb"}, {"\"\\101\"", "A"}, {"\"\\1234\"", "S4"},
        {"\"\\q\"", "q"},      {"\"\\\"\"", "\""}, {"\"\\n\\r\\b\\f\"", "\n\r\b\f"},
        {"\"\\8\"", "8"},      {"\"\\\\\"", "\\"},
    };
    for (const Case &c : cases) EXPECT_EQ(string_of(c.literal), c.expected) << c.literal;
}

TEST_F(WdlScannerTest, UnclosedStringEndsAtTheNewline) {
    Scanned s = scan("\"open\nN_users");
    EXPECT_EQ(s.tokens, (std::vector<int>{STRING, INT_PARAMETER}));
    EXPECT_STREQ(s.values[0].text, "open");
    EXPECT_EQ(s.lines[1], 2);
    EXPECT_EQ(count(s.output, werr(79)), 1);
    // At the end of the input the same error is reported, but no token is delivered.
    Scanned eof = scan("\"open");
    EXPECT_TRUE(eof.tokens.empty());
    EXPECT_EQ(count(eof.output, werr(79)), 1);
}

TEST_F(WdlScannerTest, EnvironmentSubstitution) {
    restart({"HOME=/home/x", "NONE="});
    EXPECT_EQ(string_of("\"${HOME}/w\""), "/home/x/w");
    // The dot and the exclamation mark end the names. NONE is known but empty, so it disappears
    // without a trace.
    EXPECT_EQ(string_of("\"$HOME.$NONE!\""), "/home/x.!");
    EXPECT_EQ(string_of("\"$1 and $\""), "$1 and $");
    // The value is not scanned again.
    restart({"A=$B", "B=no"});
    EXPECT_EQ(string_of("\"$A\""), "$B");

    restart({});
    // Both names are unknown and replaced by nothing, with warning 17 for the form in braces and
    // 18 for the plain one.
    Scanned missing = scan("\"${HOME}/w\" \"$HOME\"");
    EXPECT_STREQ(missing.values[0].text, "/w");
    EXPECT_EQ(count(missing.output, wwarn(17)), 1) << missing.output;
    EXPECT_EQ(count(missing.output, wwarn(18)), 1);
    // The first literal has a space inside the braces, and the second names a word that is not an
    // environment entry. Each is reported and left as written.
    Scanned brace = scan("\"${HO ME}\" \"$N_users\"");
    EXPECT_STREQ(brace.values[0].text, "${HO ME}");
    EXPECT_STREQ(brace.values[1].text, "$N_users");
    EXPECT_EQ(count(brace.output, werr(81)), 1);
    EXPECT_EQ(count(brace.output, werr(80)), 1);
}

TEST_F(WdlScannerTest, PathModeJoinsSlashesAndDots) {
    Scanned path = scan("scripts/login.s", true);
    ASSERT_EQ(path.tokens.size(), 1u);
    EXPECT_STREQ(path.values[0].symbol->name, "scripts/login.s");
    // Without path mode the same text falls into five tokens.
    Scanned plain = scan("scripts/login.s");
    EXPECT_EQ(plain.tokens, (std::vector<int>{NEW_NAME, '/', NEW_NAME, '.', NEW_NAME}));
}

TEST_F(WdlScannerTest, LineMarkersSetTheFileAndLine) {
    Scanned s =
        scan("#line 40 \"C:/w/run.wdf\"\nN_users\n# comment\nRun_time\n#line 7\nSeed\n#line x\nSeed", false, true);
    ASSERT_EQ(s.tokens.size(), 4u);
    EXPECT_EQ(s.lines[0], 40);
    EXPECT_EQ(s.lines[1], 42);
    EXPECT_EQ(s.lines[2], 7);
    EXPECT_EQ(s.lines[3], 9);
    // The part of the name up to the colon is removed.
    EXPECT_STREQ(diagnostic_file_name(), "/w/run.wdf");
    EXPECT_EQ(count(s.output, werr(83)), 1) << s.output;
    Scanned open = scan("#line 3 \"x.wdf\nSeed", false, true);
    EXPECT_EQ(count(open.output, werr(84)), 1);
    // The marker is longer than the 2047 characters read for one line, so it is reported and
    // skipped to its newline, and Seed is still scanned.
    Scanned long_marker = scan("#line " + std::string(3000, '9') + "\nSeed", false, true);
    EXPECT_EQ(count(long_marker.output, werr(82)), 1);
    EXPECT_EQ(long_marker.tokens.size(), 1u);
}
}  // namespace
