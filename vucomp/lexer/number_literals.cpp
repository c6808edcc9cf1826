// Integer literals: decimal, and with three or more release groups octal
// (leading 0) and hexadecimal (0x); read into 64 bits, the low 32 kept, so
// that 0xFFFFFFFF is -1 as on the 32-bit machines the language began on.
#include <cstdint>
#include <cstdio>

#include "vucomp/constants/constant_table.h"
#include "vucomp/lexer/char_class.h"
#include "vucomp/lexer/lexer.h"
#include "vucomp/lexer/source_reader.h"
#include "vucomp/lexer/token_readers.h"
#include "vucomp/lexer/tokens.h"
#include "vucomp/symbols/install_vocabulary.h"

namespace {

// Octal and hexadecimal literals came with the third release group.
constexpr int GROUPS_FOR_RADIX_LITERALS = 3;

int digit_value(int c) {
    if (is_vu_digit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

// The digits of `base` that follow; none gives 0 (the character that is no
// digit stays unread, so "08" is 0 followed by 8). A value too large for 64
// bits saturates to all ones.
uint64_t read_digits(unsigned base) {
    uint64_t value = 0;
    bool saturated = false;
    for (;;) {
        int c = next_char();
        unsigned d = static_cast<unsigned>(digit_value(c));
        if (d >= base) {
            unread_char(c);
            break;
        }
        if (value > (UINT64_MAX - d) / base)
            saturated = true;
        value = value * base + d;
    }
    return saturated ? UINT64_MAX : value;
}

}  // namespace

int read_number(int first) {
    uint64_t value = 0;
    if (first == '0' && installed_group_count() >= GROUPS_FOR_RADIX_LITERALS) {
        int c = next_char();
        if (is_vu_digit(c)) {
            unread_char(c);
            value = read_digits(8);
        } else if (c == 'x' || c == 'X') {
            value = read_digits(16);
        } else {
            unread_char(c);
        }
    } else {
        unread_char(first);
        value = read_digits(10);
    }
    int32_t number = static_cast<int32_t>(static_cast<uint32_t>(value));
    if (constant_context()) {
        set_token_value(number);
        return vu_token::L_PARM;
    }
    set_token_value(add_int_constant(number));
    return vu_token::NUMBER;
}
