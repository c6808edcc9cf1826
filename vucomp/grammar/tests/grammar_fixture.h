// Test fixture of the grammar: compiles a script text with fresh compiler
// tables and gives the code words, the diagnostics printed and the
// indices the expected code names (symbols, constants, strings).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

class GrammarTest : public ::testing::Test {
protected:
    void SetUp() override;
    // Compiles the text as one source "t.s"; returns the diagnostics.
    std::string compile(const std::string &text);
    // The code words from the offset on.
    std::vector<uint32_t> code_from(uint32_t offset = 0) const;
    // The code after the leading file-and-line marker (204 file 1).
    std::vector<uint32_t> body() const;

    uint32_t sym(const char *name) const;  // a global's or builtin's index
    uint32_t num(int32_t value) const;     // its constant index
    uint32_t file() const;                 // the source name's string index
    // The index of the last string constant with this text.
    uint32_t str(const char *text) const;
};

// Words of a marker for a line: 205 line.
std::vector<uint32_t> line_marker(uint32_t line);
std::vector<uint32_t> join(std::initializer_list<std::vector<uint32_t>> parts);
