// Line markers of both forms, the line numbers and source names that follow
// them, their errors, and the line table's file and line records, with LF
// and CRLF sources alike.
#include <cctype>
#include <ostream>
#include <string>

#include "vucomp/code/code_buffer.h"
#include "vucomp/constants/string_pool.h"
#include "vucomp/lexer/lexer.h"
#include "vucomp/lexer/source_position.h"
#include "vucomp/lexer/tests/lexer_fixture.h"
#include "vucomp/testing/recording_diagnostics.h"
#include "vucomp/objfile/line_table.h"

namespace {

// Lexes every token and notes where each began: "name@line" of the name
// tokens only, with the source name when it changed.
class LexerLineTest : public LexerTest {
protected:
    // Reading the line after the token still gives the token's own line, because read_name pushes
    // back the character that ended the name and a newline there is not yet counted. The last name
    // starts out empty, so a source without a name gets no bracket.
    std::string positions() {
        std::string out;
        std::string last_name;
        for (std::string token = next(); token != "END"; token = next()) {
            if (!out.empty()) out += ' ';
            if (last_name != current_source_name()) {
                last_name = current_source_name();
                out += "[" + last_name + "] ";
            }
            out += token + "@" + std::to_string(current_line());
        }
        return out;
    }
};

// The source is a std::string so that long cases can be built by repetition. A case without
// diagnostics expects none at all.
struct MarkerCase {
    const char *name;
    std::string source;
    const char *positions;
    const char *diagnostics = "";
};

// A marker gives the number of the line after it, so "# 12" puts the next line at 12. For the
// longest marker that fits, "# 6" and 2044 blanks make 2047 characters, of which the 2046 after
// the '#' fill the buffer; one more blank gives error 10. In the escaped name, the doubled
// backslash becomes one and \101 is octal for 'A'.
const MarkerCase MARKER_CASES[] = {
    {"plain lines", "a\nb\n\nc", "VAR(a)@1 VAR(b)@2 VAR(c)@4"},
    {"hash form with flags", "# 12 \"x.s\" 1 3\na\nb", "[x.s] VAR(a)@12 VAR(b)@13"},
    {"line form with name", "#line 7 \"y.s\"\na", "[y.s] VAR(a)@7"},
    {"line form without name", "a\n#line 30\nb", "VAR(a)@1 VAR(b)@30"},
    {"line word glued to its number", "#line30\nb", "VAR(b)@30"},
    {"markers in a row", "# 1 \"p.s\"\n# 5 \"q.s\"\n# 9\na", "[q.s] VAR(a)@9"},
    {"marker inside the source", "a\n# 20 \"b.s\"\nc\nd", "VAR(a)@1 [b.s] VAR(c)@20 VAR(d)@21"},
    {"escaped name", "# 4 \"dir\\\\x\\101.s\"\na", "[dir\\xA.s] VAR(a)@4"},
    {"CRLF", "# 3 \"w.s\" 2\r\na\r\n#line 8\r\nb\r\n", "[w.s] VAR(a)@3 VAR(b)@8"},
    {"CRLF without flags", "# 3 \"w.s\"\r\na", "[w.s] VAR(a)@3"},
    {"CRLF after an unclosed name", "# 3 \"w.s\r\na", "[w.s] VAR(a)@3"},
    {"no newline after the last marker", "a\n# 5 \"e.s\"", "VAR(a)@1"},
    {"indented hash is no marker", "a\n # 5\nb", "VAR(a)@1 '#'@2 NUMBER(5)@2 VAR(b)@3"},
    // A bad marker is reported; its line still counts as a line.
    {"malformed", "#pragma once\na\n#line x\nb", "VAR(a)@2 VAR(b)@4", "E11@1 E11@3"},
    {"overlong", "#" + std::string(2100, '1') + "\na", "VAR(a)@2", "E10@1"},
    // The marker buffer holds 2046 characters and the newline.
    {"longest that fits", "# 6" + std::string(2044, ' ') + "\na", "VAR(a)@6"},
    {"one too long", "# 6" + std::string(2045, ' ') + "\na", "VAR(a)@2", "E10@1"},
    // Line numbers stop at the largest a line record and a diagnostic hold.
    {"lines past the largest number", "#line 2147483647\na\nb\n\nc",
     "VAR(a)@2147483647 VAR(b)@2147483647 VAR(c)@2147483647"},
    {"marker past the largest number", "# 2147483658 \"big.s\"\na\n#line 99999999999999999999999\nb",
     "[big.s] VAR(a)@2147483647 VAR(b)@2147483647"},
};

// GoogleTest finds this by the argument's namespace and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const MarkerCase &c, std::ostream *out) { *out << c.name; }

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the one from LexerTest.
class LexerMarkerTableTest : public LexerLineTest, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(LexerMarkerTableTest, FollowsMarkers) {
    const MarkerCase &c = GetParam();
    open_source(c.source);
    // The diagnostics are compared after this call, because errors in markers further down are
    // reported only while the tokens are being read.
    EXPECT_EQ(positions(), c.positions);
    EXPECT_EQ(recorded_summary(), c.diagnostics);
}

// Test names may hold only letters, digits and '_', so "plain lines" becomes plain_lines. Two
// cases whose names differ only in punctuation would clash, as test names must be unique.
INSTANTIATE_TEST_SUITE_P(LexerMarkers, LexerMarkerTableTest, ::testing::ValuesIn(MARKER_CASES), [](const auto &info) {
    std::string name = info.param.name;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

// The result is -1 when nothing follows the leading markers, whether the source had markers or was
// empty from the start.
TEST_F(LexerLineTest, SourceOfOnlyMarkersEndsAtOnce) {
    EXPECT_EQ(open_source("# 1 \"only.s\"\n# 2\n"), -1);
    EXPECT_EQ(open_source(""), -1);
    EXPECT_EQ(open_source("a"), 1);
}

TEST_F(LexerLineTest, SourceFileNameIsAKindThreeStringAndAFileRecord) {
    open_source("");
    // The argument has the form of the text after a marker's opening quote: the name ends at the
    // closing quote, and the flags behind it are dropped.
    set_source_file("main.s\" 1 2");
    EXPECT_STREQ(current_source_name(), "main.s");
    EXPECT_TRUE(source_position_known());
    int32_t index = current_source_string();
    EXPECT_STREQ(string_text(index), "main.s");
    EXPECT_EQ(string_entry(index).kind, STRING_KIND_FILE_OR_EMPTY);
    EXPECT_EQ(line_table_text(), "F(main.s)");

    // Every naming is a new entry, even of the same file.
    set_source_file("main.s");
    // The new index shows that the pool does not look for an equal file name.
    EXPECT_NE(current_source_string(), index);
}

// The file record must be cut at the same 255 characters as the current name, so that the line
// table and the diagnostics agree.
TEST_F(LexerLineTest, LongSourceNameIsCutTo255) {
    open_source("");
    const std::string name(300, 'f');
    set_source_file(name.c_str());
    EXPECT_EQ(std::string(current_source_name()), name.substr(0, 255));
    EXPECT_EQ(line_table_text(), "F(" + name.substr(0, 255) + ")");
}

TEST_F(LexerLineTest, LineRecordsFollowLinesThatEmittedCode) {
    open_source("# 1 \"s.s\"\na\nb\n\nc\nd\n");
    EXPECT_EQ(next(), "VAR(a)");
    emit_word(13);
    emit_word(3);
    EXPECT_EQ(next(), "VAR(b)");  // line 1 ended with 8 bytes of code
    EXPECT_EQ(next(), "VAR(c)");  // line 2 emitted nothing
    emit_word(7);
    EXPECT_EQ(next(), "VAR(d)");
    EXPECT_EQ(next(), "END");
    EXPECT_EQ(line_table_text(), "F(s.s) L(1,8) L(4,12)");
}

TEST_F(LexerLineTest, NoLineRecordsOnceAnErrorIsCounted) {
    open_source("a\n_bad\nb\n");
    EXPECT_EQ(next(), "VAR(a)");
    emit_word(1);
    EXPECT_EQ(next(), "'_'");  // error 8 is counted
    EXPECT_EQ(line_table_text(), "L(1,4)");
    emit_word(1);
    EXPECT_EQ(next(), "VAR(b)");
    emit_word(1);
    EXPECT_EQ(next(), "END");
    EXPECT_EQ(line_table_text(), "L(1,4)");
}

TEST_F(LexerLineTest, LineTableOffWritesNoRecords) {
    open_source("a\nb\n");
    set_line_table_enabled(false);
    set_source_file("off.s");
    EXPECT_EQ(next(), "VAR(a)");
    emit_word(1);
    EXPECT_EQ(next(), "VAR(b)");
    EXPECT_EQ(line_table_size(), 0u);
    EXPECT_STREQ(current_source_name(), "off.s");
}

// Reading from a stream opened only for writing makes getc return EOF with the error flag set,
// which next_char must tell apart from a real end. The source is named first because the fatal
// message includes that name.
TEST(LexerReadErrorDeathTest, ReadErrorIsNoEndOfTheSource) {
    std::FILE *write_only = std::fopen("/dev/null", "w");
    ASSERT_NE(write_only, nullptr);
    set_source_stream(write_only);
    set_source_file("gone.s");
    EXPECT_EXIT(lex_token(), ::testing::ExitedWithCode(255), "fatal 3/8/75: cannot read the source file gone.s");
    // The exit happened in the child process, so the stream is still set here and must be detached
    // before it is closed.
    set_source_stream(nullptr);
    std::fclose(write_only);
}

}  // namespace
