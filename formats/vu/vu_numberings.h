// Numberings shared by the VU compiler and the VU player: operand kinds of
// the VU code, built-in numbers, the read-only variable maps (compiler
// numbers to run-time numbers) and the VU environment variable map
// (compiler numbers to the test-script services' numbers).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Operand kinds: what an inline operand word of an instruction holds.
enum VuOperandKind : uint8_t {
    KIND_PLAIN_WORD = 0,            // one plain word (retired opcodes)
    KIND_GLOBAL_SYMBOL = 1,         // global symbol index: variable, routine, built-in
    KIND_STRING_INDEX = 2,          // string constant index
    KIND_CODE_OFFSET = 3,           // code offset of a block or jump target
    KIND_CODE_OFFSET_OR_ZERO = 4,   // code offset, 0 when the part is missing
    KIND_CONSTANT_INDEX = 5,        // integer constant table index
    KIND_COUNT = 6,                 // arguments of a call, items of a list, words that follow
    KIND_PACKED_ARG_TYPES = 7,      // 6-bit argument codes, five a word, (count + 4) / 5 words
    KIND_ARG_SLOT = 8,              // position of a routine argument, 1 for the first
    KIND_OPERATOR_CODE = 9,         // operator of a compound assignment
    KIND_SMALL_COUNT = 10,          // loop level, subscript count
    KIND_PLAIN_NUMBER = 11,         // line number, sync-point number
    KIND_INT_READONLY = 12,         // integer read-only variable, compiler number 1-40
    KIND_STRING_READONLY = 13,      // string read-only variable, compiler number 1-14
    KIND_BANK_COUNT = 14,           // bank item count
    KIND_RETIRED_15 = 15,           // one plain word
    KIND_RETIRED_16 = 16,           // one plain word
    KIND_ARRAY = 17,                // negative array constant index or array variable symbol
    KIND_RETIRED_19 = 19,           // one plain word
    KIND_LITERAL_WORDS = 20,        // slot bitmap words: 1, 16 or (count + 15) / 16
    KIND_SOURCE_POSITION = 21,      // source position: no word in files of this release
    KIND_LITERAL_WORDS_PACKED = 22  // slot bitmap words: always (count + 15) / 16
};

constexpr bool is_known_operand_kind(int kind) { return (kind >= 0 && kind <= 17) || (kind >= 19 && kind <= 22); }

// Number of code words an operand of this kind takes in files of this
// release. `count` is the value of the instruction's last count operand
// (kind 6), which sizes the packed and literal-word operands after it.
constexpr uint32_t operand_word_count(int kind, uint32_t count) {
    switch (kind) {
    case KIND_SOURCE_POSITION: return 0;
    case KIND_PACKED_ARG_TYPES: return (count + 4) / 5;
    case KIND_LITERAL_WORDS:
        if (count <= 16) return 1;
        if (count <= 256) return 16;
        return (count + 15) / 16;
    case KIND_LITERAL_WORDS_PACKED: return (count + 15) / 16;
    default: return 1;
    }
}

// Built-in numbers: 1 to 197, the slot of the player's built-in table
// (slot = number - 1).
constexpr int BUILTIN_NUMBER_FIRST = 1;
constexpr int BUILTIN_NUMBER_LAST = 197;
constexpr int BUILTIN_TABLE_SIZE = BUILTIN_NUMBER_LAST;
// The player's second `sqlconnect` entry: a number the compiler never names.
constexpr int BUILTIN_SECOND_SQLCONNECT = 108;

// Numbers without a compiler name: they stay reserved, and the player
// answers them with its stub for missing built-ins (108 excepted).
constexpr bool is_reserved_builtin_number(int number) {
    return (number >= 63 && number <= 68) || (number >= 70 && number <= 98) || (number >= 101 && number <= 106) ||
           number == 108 || number == 112 || number == 113;
}

// Read-only variables. The run time numbers them 0 to 60; the compiler
// numbers the integer ones 1 to 40 and the string ones 1 to 14.
constexpr int READONLY_RUNTIME_COUNT = 61;
constexpr int INT_READONLY_COMPILER_COUNT = 40;
constexpr int STRING_READONLY_COMPILER_COUNT = 14;

// Run-time names by run-time number.
inline constexpr std::array<const char *, READONLY_RUNTIME_COUNT> READONLY_RUNTIME_NAMES = {
    "_fcs_ts",
    "_lcs_ts",
    "_fcr_ts",
    "_lcr_ts",
    "_lineno",
    "_cmdcnt",
    "_uid",
    "_ncxmit",
    "_ncrecv",
    "_ncnull",
    "_nusers",
    "_nkxmit",
    "_nrows",
    "_ncols",
    "_row",
    "_col",
    "_fs_ts",
    "_ls_ts",
    "_fr_ts",
    "_lr_ts",
    "_nxmit",
    "_nrecv",
    "_button_no",
    "_fuxe_ts",
    "_luxe_ts",
    "_uxe_cnt",
    "_ig_fs_ts",
    "_ig_ls_ts",
    "_ig_eot_ts",
    "_prev_ig_fs_ts",
    "_prev_ig_ls_ts",
    "_npixels_act",
    "_npixels_exp",
    "_npixels_diff",
    "_xwin_diff_level",
    "_screen",
    "_error",
    "_total_rows",
    "_statement_id",
    "_error_logs",
    "_cursor_id",
    "_fc_ts",
    "_lc_ts",
    "_total_nrecv",
    "_error_type",
    "_tux_tpurcode",
    "_command",
    "_response",
    "_source_file",
    "_task_file",
    "_cmd_id",
    "_mcommand",
    "_alltext",
    "_error_text",
    "_column_headers",
    "_total_response",
    "_script",
    "_version",
    "_user_group",
    "_host",
    "_reference_URI",
};

// Run-time number of each compiler integer read-only number (index 0 is
// not a compiler number and holds -1).
inline constexpr std::array<int8_t, INT_READONLY_COMPILER_COUNT + 1> INT_READONLY_RUNTIME = {
    -1, 0,  1,  2,  3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,  // 1-16
    26, 27,                                                       // 17, 18
    29, 30,                                                       // 19, 20
    28,                                                           // 21
    23, 24, 25,                                                   // 22-24
    22,                                                           // 25
    31, 32, 33, 34,                                               // 26-29
    36, 37,                                                       // 30, 31
    35,                                                           // 32
    38, 39,                                                       // 33, 34
    41, 42, 43,                                                   // 35-37
    40,                                                           // 38
    44, 45,                                                       // 39, 40
};

// Run-time number of each compiler string read-only number (index 0: -1).
inline constexpr std::array<int8_t, STRING_READONLY_COMPILER_COUNT + 1> STRING_READONLY_RUNTIME = {
    -1, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55,  // 1-10
    57, 58, 59, 60,                              // 11-14
};

// -1 for a number outside the compiler's range.
constexpr int int_readonly_runtime_number(int compiler_number) {
    return compiler_number >= 1 && compiler_number <= INT_READONLY_COMPILER_COUNT
               ? INT_READONLY_RUNTIME[compiler_number]
               : -1;
}
constexpr int string_readonly_runtime_number(int compiler_number) {
    return compiler_number >= 1 && compiler_number <= STRING_READONLY_COMPILER_COUNT
               ? STRING_READONLY_RUNTIME[compiler_number]
               : -1;
}

// VU environment variables. The compiler numbers them 1 to 73 and writes
// its numbers into the object file; the loader maps each to the number the
// test-script services use, through this table of 74 entries indexed by the
// compiler's number. Compiler numbers without a name share the catch-all
// services number 62.
constexpr int ENV_COMPILER_FIRST = 1;
constexpr int ENV_COMPILER_LAST = 73;
constexpr int ENV_SERVICES_COUNT = 63;  // services numbers 0 to 62
constexpr int ENV_SERVICES_CATCH_ALL = 62;

inline constexpr std::array<int8_t, ENV_COMPILER_LAST + 1> ENV_SERVICES_NUMBER = {
    -1,                                                  // 0: not a compiler number
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,               // 1-10
    10, 11, 12, 13, 14, 15, 16, 17, 18, 19,              // 11-20
    20, 21, 22, 23, 24,                                  // 21-25
    62, 25, 62, 26, 62, 62, 62, 62, 62, 62,              // 26-35
    28, 27, 29, 62, 62,                                  // 36-40
    31, 32, 62, 33, 34, 62, 62,                          // 41-47
    35, 36, 37, 38, 39, 62,                              // 48-53
    42, 41, 43,                                          // 54-56
    44, 45, 46, 47,                                      // 57-60
    49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61,  // 61-73
};

// -1 for a number the loader must reject (outside 1 to 73).
constexpr int env_services_number(int compiler_number) {
    return compiler_number >= ENV_COMPILER_FIRST && compiler_number <= ENV_COMPILER_LAST
               ? ENV_SERVICES_NUMBER[compiler_number]
               : -1;
}

namespace vu_numberings_checks {
// Each map is one-to-one onto its run-time range, apart from the
// environment catch-all.
constexpr bool runtime_targets_distinct() {
    std::array<int, READONLY_RUNTIME_COUNT> hits{};
    for (std::size_t i = 1; i < INT_READONLY_RUNTIME.size(); ++i) ++hits[INT_READONLY_RUNTIME[i]];
    for (std::size_t i = 1; i < STRING_READONLY_RUNTIME.size(); ++i) ++hits[STRING_READONLY_RUNTIME[i]];
    for (int h : hits)
        if (h > 1) return false;
    return true;
}
constexpr bool env_targets_distinct() {
    std::array<int, ENV_SERVICES_COUNT> hits{};
    for (int n = ENV_COMPILER_FIRST; n <= ENV_COMPILER_LAST; ++n) {
        int s = ENV_SERVICES_NUMBER[n];
        if (s < 0 || s >= ENV_SERVICES_COUNT) return false;
        ++hits[s];
    }
    for (int s = 0; s < ENV_SERVICES_CATCH_ALL; ++s)
        if (hits[s] > 1) return false;
    return true;
}
static_assert(runtime_targets_distinct());
static_assert(env_targets_distinct());
static_assert(INT_READONLY_RUNTIME[16] == 15 && INT_READONLY_RUNTIME[40] == 45);
static_assert(STRING_READONLY_RUNTIME[14] == 60);
static_assert(ENV_SERVICES_NUMBER[25] == 24 && ENV_SERVICES_NUMBER[73] == 61);
}  // namespace vu_numberings_checks
