// Adjacent string literals: joined while the grammar holds the
// concatenation flag, replaced otherwise, kept across a line marker that
// names a file, and entered whole by the string pool.
#include <string>

#include "vucomp/constants/string_pool.h"
#include "vucomp/lexer/lexer.h"
#include "vucomp/lexer/source_position.h"
#include "vucomp/lexer/tests/lexer_fixture.h"
#include "vucomp/testing/recording_diagnostics.h"

namespace {

// The flag is set only after the first literal, because read_literal empties the current literal
// first whenever the flag is off. 'ef' has two characters, so it is a string and joins like the
// others, and the empty literal adds nothing.
TEST_F(LexerTest, ConcatenationJoinsAdjacentLiterals) {
    open_source("\"ab\" \"cd\" 'ef' \"\" \"g\"");
    EXPECT_EQ(next(), "S_CONST(\"ab\")");
    set_concatenation(true);  // the grammar reduced s_const: S_CONST
    EXPECT_EQ(next(), "S_CONST(\"abcd\")");
    EXPECT_EQ(next(), "S_CONST(\"abcdef\")");
    EXPECT_EQ(next(), "S_CONST(\"abcdef\")");
    EXPECT_EQ(next(), "S_CONST(\"abcdefg\")");
    set_concatenation(false);  // the constant was consumed
    // The pool takes the joined text as one entry, although it came from five literals.
    int32_t index = add_string(STRING_KIND_OUTSIDE_ROUTINE);
    EXPECT_STREQ(string_text(index), "abcdefg");
}

TEST_F(LexerTest, WithoutConcatenationEachLiteralReplacesTheLast) {
    open_source("\"first\" \"second\"");
    EXPECT_EQ(next(), "S_CONST(\"first\")");
    EXPECT_EQ(next(), "S_CONST(\"second\")");
    EXPECT_STREQ(string_text(add_string(STRING_KIND_INSIDE_ROUTINE)), "second");
}

// The constant context changes the token from S_CONST to S_PARM but not the joining.
TEST_F(LexerTest, ConcatenationInConstantContextGivesOneParameter) {
    open_source("\"x\" \"y\" 3");
    set_constant_context(true);
    EXPECT_EQ(next(), "S_PARM(\"x\")");
    set_concatenation(true);
    EXPECT_EQ(next(), "S_PARM(\"xy\")");
    EXPECT_EQ(next(), "L_PARM(3)");
}

// A one-character literal returns as a number (99 for 'c') before read_literal clears or appends
// anything, so "ab" is still waiting when "d" arrives.
TEST_F(LexerTest, CharacterLiteralLeavesAWaitingStringAlone) {
    open_source("\"ab\" 'c' \"d\"");
    EXPECT_EQ(next(), "S_CONST(\"ab\")");
    set_concatenation(true);
    EXPECT_EQ(next(), "NUMBER(99)");
    EXPECT_EQ(next(), "S_CONST(\"abd\")");
}

// The marker enters its file name in the string pool while the first literal is still waiting;
// that entry must not disturb the waiting text. The line is still 40 afterwards, since the line
// end behind the second literal has not been read.
TEST_F(LexerTest, LiteralWaitingToJoinSurvivesAFileMarker) {
    open_source("\"part one, \"\n# 40 \"inc.s\"\n\"part two\"\r\n");
    EXPECT_EQ(next(), "S_CONST(\"part one, \")");
    set_concatenation(true);
    EXPECT_EQ(next(), "S_CONST(\"part one, part two\")");
    EXPECT_STREQ(current_source_name(), "inc.s");
    EXPECT_EQ(current_line(), 40);
    EXPECT_STREQ(string_text(current_source_string()), "inc.s");
}

TEST_F(LexerTest, EscapedNewlineInALiteralIsTextAndALine) {
    for (const char *newline : {"\n", "\r\n"}) {
        open_source(std::string("\"one\\") + newline + "two\" x");
        EXPECT_EQ(next(), "S_CONST(\"one\ntwo\")");
        EXPECT_EQ(next(), "VAR(x)");
        EXPECT_EQ(current_line(), 2);
        EXPECT_EQ(recorded_summary(), "");
    }
}

}  // namespace
