// A fixture for the lexer tests: fresh symbol tables with the vocabulary of
// a chosen release, fresh constants, strings, code and line table, and a
// source text to read; tokens are described as readable text so that a
// table of snippets can say what they lex to.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

class LexerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Resets every table (the vocabulary as VU_symbols would limit it; null
    // installs all groups), opens the text as the source at line 1 and
    // reads its leading line markers. Returns what read_line_marker did.
    int open_source(const std::string &text, const char *vu_symbols = nullptr);

    // The next token described: NUMBER(8) with the constant's value,
    // L_PARM(5), S_CONST("text") with the current literal, VAR(name) with the
    // symbol's name, WHILE for keywords, ';' for characters, END at 0.
    std::string next();
    // Every token up to the end, described and joined by blanks.
    std::string lex_all();

    // The line table's native bytes as text: F(name) for a file record,
    // L(line,offset) for a line record.
    static std::string line_table_text();

private:
    std::FILE *stream_ = nullptr;
};
