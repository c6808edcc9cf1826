// Integer literals: decimal, and with three or more release groups octal
// (leading 0) and hexadecimal (0x). A value is a 32-bit integer: decimal
// literals go up to 2147483647 (2147483648 only right after a minus, so
// that -2147483648 can be written), octal and hexadecimal literals are bit
// patterns up to 0xffffffff (0xFFFFFFFF is -1). A larger literal is error
// 36 with its text, and stands as 1, a value no later size or count trips
// over.
#include <cstdint>
#include <cstdio>
#include <string>

#include "vucomp/constants/constant_table.h"
#include "vucomp/driver/diagnostics.h"
#include "vucomp/lexer/char_class.h"
#include "vucomp/lexer/lexer.h"
#include "vucomp/lexer/source_reader.h"
#include "vucomp/lexer/token_readers.h"
#include "vucomp/lexer/tokens.h"
#include "vucomp/symbols/install_vocabulary.h"

namespace {

// Octal and hexadecimal literals came with the third release group.
constexpr int GROUPS_FOR_RADIX_LITERALS = 3;

constexpr int ERROR_LITERAL_TOO_LARGE = 36;
constexpr int32_t VALUE_OF_TOO_LARGE = 1;
// The literal's text in the message is cut to this many characters.
constexpr std::size_t SHOWN_DIGITS = 40;

constexpr uint64_t LARGEST_DECIMAL = INT32_MAX;
constexpr uint64_t LARGEST_AFTER_MINUS = LARGEST_DECIMAL + 1;
constexpr uint64_t LARGEST_PATTERN = UINT32_MAX;

int digit_value(int c) {
    if (is_vu_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// The digits of `base` that follow, appended to `text`; none gives 0 (the
// character that is no digit stays unread, so "08" is 0 followed by 8).
// Past 32 bits the value only has to stay larger than any limit.
uint64_t read_digits(unsigned base, std::string &text) {
    uint64_t value = 0;
    for (;;) {
        int c = next_char();
        unsigned d = static_cast<unsigned>(digit_value(c));
        if (d >= base) {
            unread_char(c);
            break;
        }
        if (text.size() < SHOWN_DIGITS)
            text += static_cast<char>(c);
        else if (text.size() == SHOWN_DIGITS)
            text += "...";
        if (value <= LARGEST_PATTERN) value = value * base + d;
    }
    return value;
}

}  // namespace

int read_number(int first) {
    uint64_t value = 0;
    std::string text(1, static_cast<char>(first));
    uint64_t largest = previous_token() == '-' ? LARGEST_AFTER_MINUS : LARGEST_DECIMAL;
    const char *largest_text = "2147483647";
    if (first == '0' && installed_group_count() >= GROUPS_FOR_RADIX_LITERALS) {
        int c = next_char();
        if (is_vu_digit(c)) {
            unread_char(c);
            value = read_digits(8, text);
            largest = LARGEST_PATTERN;
            largest_text = "037777777777";
        } else if (c == 'x' || c == 'X') {
            text += static_cast<char>(c);
            value = read_digits(16, text);
            largest = LARGEST_PATTERN;
            largest_text = "0xffffffff";
        } else {
            unread_char(c);
        }
    } else {
        unread_char(first);
        text.clear();
        value = read_digits(10, text);
    }
    int32_t number = static_cast<int32_t>(static_cast<uint32_t>(value));
    if (value > largest) {
        report_error(ERROR_LITERAL_TOO_LARGE, text.c_str(), largest_text);
        number = VALUE_OF_TOO_LARGE;
    }
    if (constant_context()) {
        set_token_value(number);
        return vu_token::L_PARM;
    }
    set_token_value(add_int_constant(number));
    return vu_token::NUMBER;
}
