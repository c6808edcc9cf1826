// The format walk of the formatted built-ins: checks a printf- or
// scanf-style format against the VU values of the call and rewrites it for
// the C library of a 64-bit system. Output formats are cut into pieces of
// at most one conversion each, input formats give one result slot per
// conversion that stores a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class FormatDirection { output, input };

// Argument types of a var-args call.
enum VuArgType : uint32_t { VU_ARG_INT = 0, VU_ARG_STRING = 1, VU_ARG_INT_REF = 2, VU_ARG_STRING_REF = 3 };

enum class FormatItemKind {
    text,              // output: literal text only
    string,            // output "s"
    signed_integer,    // output "d" (as a long)
    unsigned_integer,  // output "o", "u", "x", "X" (as an unsigned long)
    character,         // output "c"
    scan_string,       // input "s" or a scan set: a buffer of width + 1 bytes
    scan_integer,      // input "d", "o", "x", "D", "O", "X": a long
    scan_character,    // input "c": a buffer of width bytes (at least 1)
};

struct FormatItem {
    FormatItemKind kind = FormatItemKind::text;
    std::string piece;      // output: the literal text before and the conversion, for snprintf
    uint32_t value = 0;     // 0-based index of the value after the format
    std::size_t width = 0;  // input buffers
};

struct CheckedFormat {
    std::string text;               // the whole rewritten format
    std::vector<FormatItem> items;  // output pieces in order, or input slots in order
};

// Widths and precisions above this are refused (user error 220 on the digit
// that passes it), so a buffer size never overflows.
constexpr std::size_t FORMAT_WIDTH_LIMIT = 65535;
// Input slots the C call can take.
constexpr std::size_t FORMAT_MOST_SLOTS = 63;
// Width of an input string conversion that gives none.
constexpr std::size_t FORMAT_DEFAULT_SCAN_WIDTH = 100;

// Every fault is a fatal user error (220, 221, 222, 38, 39) naming the
// built-in. value_types[i] is the type of value i (after the format).
CheckedFormat check_format(const char *builtin_name, const char *format, FormatDirection direction,
                           const uint32_t *value_types, uint32_t value_count);
