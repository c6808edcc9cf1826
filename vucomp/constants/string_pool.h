// The string pool: every string literal, the empty string and each source
// file name get an entry {kind, offset of the text in the string area},
// numbered 1, 2, 3, ...; equal texts are not shared. The lexer leaves the
// text of the last literal in the current literal, which the next entry
// takes over.
#pragma once

#include <cstddef>
#include <cstdint>

// Kinds of first-pool entries.
constexpr uint16_t STRING_KIND_OUTSIDE_ROUTINE = 1;  // literal outside a routine body
constexpr uint16_t STRING_KIND_INSIDE_ROUTINE = 2;   // literal inside a routine body
constexpr uint16_t STRING_KIND_FILE_OR_EMPTY = 3;    // the empty string, source file names

struct StringEntry {
    uint16_t kind;
    uint32_t offset;  // of the text in the string area
    uint32_t length;  // of the text, its NUL included
};

// Empties the pool and the current literal and enters the empty string
// (kind 3); returns its index, the default command id.
int32_t init_string_pool();
int32_t empty_string_index();

// The current literal: the lexer builds it; length counts the NUL.
void clear_current_literal();
// Appends bytes (no NUL among the `length` counted) to the current literal.
void append_current_literal(const char *text, std::size_t length);
const char *current_literal_text();    // NUL-terminated
std::size_t current_literal_length();  // the NUL included; 0 when there is none
bool has_current_literal();

// Enters the current literal as a new entry of that kind and releases it;
// an absent literal enters the empty text.
int32_t add_string(uint16_t kind);
// Copies the text as the current literal and enters it.
int32_t add_string_constant(const char *text, uint16_t kind);

// Entries are 1 to string_count().
int32_t string_count();
const StringEntry &string_entry(int32_t index);
const char *string_text(int32_t index);
// The texts in index order, each with its NUL.
const char *string_area();
uint32_t string_area_size();

// The second pool (negative indices, entries holding the text length)
// belongs to the file format; this compiler enters nothing there.
constexpr int32_t second_pool_count() { return 0; }
