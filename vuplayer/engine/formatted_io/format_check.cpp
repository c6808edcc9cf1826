// check_format: one pass over the format with a state machine whose
// character classes and allowed transitions differ for output and input.
// Integer conversions become long conversions (VU integers are 32-bit, the
// C library's long is 64-bit), input strings always get a bounded width.
#include "vuplayer/engine/formatted_io/format_check.h"

#include <array>

#include "vuplayer/engine/diagnostics/player_diagnostics.h"

namespace {

// Walks a format once, copying it into a rewritten text while a small state machine checks each
// conversion. Every character maps to at most one class bit, and each state has a mask of the
// classes it accepts, so output and input share one walker and differ only in their two tables.
// Each conversion that needs a value takes the next one in order and checks its type. Output is
// then cut into pieces after each such conversion, while input records one slot for each
// conversion that stores something.
enum CharClass : uint16_t {
    C_PERCENT = 0x1,
    C_STAR = 0x4,
    C_FLAG = 0x8,
    C_DIGIT = 0x10,
    C_DOT = 0x20,
    C_BRACKET = 0x40,
    C_OUT_STRING = 0x80,
    C_LONG = 0x100,
    C_OUT_INTEGER = 0x200,
    C_OUT_CHAR = 0x400,
    C_IN_STRING = 0x800,
    C_IN_INTEGER = 0x1000,
    C_IN_LONG_INTEGER = 0x2000,
    C_IN_CHAR = 0x4000,
};

using ClassTable = std::array<uint16_t, 256>;

// Characters left at class 0 match no mask, so they are refused in every state. That is how "*" is
// rejected for output, as in "%*d". "0" counts as a digit, not a flag: "%05d" is read as width 5,
// and the copied text keeps its leading zero.
constexpr ClassTable output_classes() {
    ClassTable t{};
    t['%'] = C_PERCENT;
    for (char c : {' ', '#', '+', '-'}) t[static_cast<unsigned char>(c)] = C_FLAG;
    for (char c = '0'; c <= '9'; ++c) t[static_cast<unsigned char>(c)] = C_DIGIT;
    t['.'] = C_DOT;
    t['s'] = C_OUT_STRING;
    t['l'] = C_LONG;
    for (char c : {'d', 'o', 'u', 'x', 'X'}) t[static_cast<unsigned char>(c)] = C_OUT_INTEGER;
    t['c'] = C_OUT_CHAR;
    return t;
}

constexpr ClassTable input_classes() {
    ClassTable t{};
    t['%'] = C_PERCENT;
    t['*'] = C_STAR;
    for (char c = '0'; c <= '9'; ++c) t[static_cast<unsigned char>(c)] = C_DIGIT;
    t['['] = C_BRACKET;
    t['l'] = C_LONG;
    t['s'] = C_IN_STRING;
    for (char c : {'d', 'o', 'x'}) t[static_cast<unsigned char>(c)] = C_IN_INTEGER;
    for (char c : {'D', 'O', 'X'}) t[static_cast<unsigned char>(c)] = C_IN_LONG_INTEGER;
    t['c'] = C_IN_CHAR;
    return t;
}

constexpr ClassTable OUTPUT_CLASSES = output_classes();
constexpr ClassTable INPUT_CLASSES = input_classes();

// The values index the rows of OUTPUT_ALLOWED and INPUT_ALLOWED, so a new or moved state needs the
// same change in both tables.
enum State { START, STAR, FLAG, WIDTH, PRECISION, LONG, STATE_COUNT };

constexpr uint16_t OUT_CONVERSIONS = C_OUT_STRING | C_LONG | C_OUT_INTEGER | C_OUT_CHAR;
constexpr uint16_t IN_CONVERSIONS = C_BRACKET | C_LONG | C_IN_STRING | C_IN_INTEGER | C_IN_LONG_INTEGER | C_IN_CHAR;

// A row lists what may follow its state. "%-5.2d" passes through flag, width and precision, but
// "%-+d" stops at "+" with error 220 because a flag may not follow a flag. "%%" is accepted only
// directly after the first "%", so "%5%" is refused.
constexpr std::array<uint16_t, STATE_COUNT> OUTPUT_ALLOWED = {
    C_PERCENT | C_FLAG | C_DIGIT | C_DOT | OUT_CONVERSIONS,  // start
    0,                                                       // "*"
    C_DIGIT | C_DOT | OUT_CONVERSIONS,                       // flag
    C_DOT | OUT_CONVERSIONS,                                 // width
    OUT_CONVERSIONS,                                         // precision
    C_OUT_INTEGER,                                           // "l"
};

// The order is star, width, optional "l", conversion: "%*5ld" is accepted and "%5*d" is not. Only
// integer conversions may follow "l", so "%ls" is refused.
constexpr std::array<uint16_t, STATE_COUNT> INPUT_ALLOWED = {
    C_PERCENT | C_STAR | C_DIGIT | IN_CONVERSIONS,  // start
    C_DIGIT | IN_CONVERSIONS,                       // "*"
    0,                                              // flag
    IN_CONVERSIONS,                                 // width
    0,                                              // precision
    C_IN_INTEGER | C_IN_LONG_INTEGER,               // "l"
};

const char *type_name(uint32_t type) {
    switch (type) {
    case VU_ARG_INT: return "an integer";
    case VU_ARG_STRING: return "a string";
    case VU_ARG_INT_REF: return "an integer variable";
    case VU_ARG_STRING_REF: return "a string variable";
    default: return "an array";
    }
}

class FormatWalk {
public:
    FormatWalk(const char *name, const char *format, FormatDirection direction, const uint32_t *types, uint32_t count)
        : name_(name),
          p_(format),
          input_(direction == FormatDirection::input),
          classes_(input_ ? INPUT_CLASSES : OUTPUT_CLASSES),
          allowed_(input_ ? INPUT_ALLOWED : OUTPUT_ALLOWED),
          types_(types),
          count_(count) {}

    // Usable once per object, since the result is moved out at the end. The "%" is copied before
    // conversion() runs, which relies on it being the last character of the rewritten text.
    CheckedFormat run() {
        for (;;) {
            while (*p_ != '\0' && *p_ != '%') out_.text += *p_++;
            if (*p_ == '\0') break;
            out_.text += *p_++;
            conversion();
        }
        // Literal text after the last output conversion becomes a piece of its own. An empty
        // format gives no items.
        if (!input_ && piece_start_ < out_.text.size()) add_output(FormatItemKind::text);
        return std::move(out_);
    }

private:
    // One conversion, from the character after its "%".
    void conversion() {
        // Position in the rewritten text, not in the source; the two drift apart once an "l" or a
        // default width has been added.
        std::size_t percent = out_.text.size() - 1;
        State state = START;
        bool suppressed = false, has_long = false;
        std::size_t width = 0;
        bool has_width = false;
        for (;;) {
            char c = *p_;
            if (c == '\0') user_error(222, name_);
            // The cast keeps bytes above 127 from becoming negative indexes.
            uint16_t cls = classes_[static_cast<unsigned char>(c)];
            if ((allowed_[state] & cls) == 0) user_error(220, name_, c);
            switch (cls) {
            // Both percent signs stay in the text, so even a piece without a conversion must go
            // through the C library to print a single one.
            case C_PERCENT: out_.text += *p_++; return;
            case C_STAR:
                suppressed = true;
                out_.text += *p_++;
                state = STAR;
                break;
            case C_FLAG:
                out_.text += *p_++;
                state = FLAG;
                break;
            case C_DIGIT:
                width = digits();
                has_width = true;
                // Input refuses a zero width such as "%0d", which also leaves 0 free to mean that
                // no width was given.
                if (input_ && width == 0) user_error(220, name_, '0');
                state = WIDTH;
                break;
            case C_DOT:
                out_.text += *p_++;
                // The value is not needed, but the call copies the digits and applies the limit.
                // No digits at all is accepted, as in "%.s".
                digits();
                state = PRECISION;
                break;
            case C_LONG:
                out_.text += *p_++;
                has_long = true;
                state = LONG;
                break;
            case C_BRACKET:
                scan_set();
                // A scan set fills a string variable, so it is handled as a string conversion.
                take_input(C_IN_STRING, suppressed, has_width ? width : 0, percent, c);
                return;
            default:
                if (input_) {
                    emit_input_conversion(cls, has_long);
                    take_input(cls, suppressed, has_width ? width : 0, percent, c);
                } else {
                    take_output(cls, c, has_long);
                }
                return;
            }
        }
    }

    // Digits of a width or precision, copied; the value is bounded.
    std::size_t digits() {
        std::size_t value = 0;
        while (*p_ >= '0' && *p_ <= '9') {
            value = value * 10 + static_cast<std::size_t>(*p_ - '0');
            // Checked after every digit, so the value cannot overflow however long the number is:
            // 65535 passes, and 65536 fails on its last digit.
            if (value > FORMAT_WIDTH_LIMIT) user_error(220, name_, *p_);
            out_.text += *p_++;
        }
        return value;
    }

    // "[" up to the first "]" after it.
    void scan_set() {
        out_.text += *p_++;
        while (*p_ != ']') {
            if (*p_ == '\0') user_error(221, name_);
            out_.text += *p_++;
        }
        out_.text += *p_++;
    }

    // The C library has no "D" and "O": they become long conversions.
    void emit_input_conversion(uint16_t cls, bool has_long) {
        char c = *p_++;
        if (cls == C_IN_INTEGER || cls == C_IN_LONG_INTEGER) {
            // "%d" becomes "%ld" and "%D" also becomes "%ld"; "%ld" already has its "l" and must
            // not get a second one.
            if (!has_long) out_.text += 'l';
            out_.text += c == 'D' ? 'd' : c == 'O' ? 'o' : c;
        } else {
            out_.text += c;
        }
    }

    // Returns the 0-based index of the value taken and moves on, while messages count from 1. The
    // type must match exactly. Values left over after the last conversion are not looked at.
    uint32_t next_value(uint32_t wanted) {
        if (value_ >= count_) user_error(38, name_);
        uint32_t given = types_[value_];
        if (given != wanted) user_error(39, name_, static_cast<int>(value_ + 1), type_name(wanted), type_name(given));
        return value_++;
    }

    void take_input(uint16_t cls, bool suppressed, std::size_t width, std::size_t percent, char c) {
        // A suppressed conversion stores nothing, so it takes no value, no slot and no default
        // width.
        if (suppressed) return;
        FormatItem item;
        // Tested before the slot is added, so 63 slots are accepted and the 64th is refused.
        if (out_.items.size() >= FORMAT_MOST_SLOTS) user_error(220, name_, c);
        if (cls == C_IN_STRING) {
            item.kind = FormatItemKind::scan_string;
            if (width == 0) {
                width = FORMAT_DEFAULT_SCAN_WIDTH;
                // Placed right after the "%", so "%s" becomes "%100s" and "%[a-z]" becomes
                // "%100[a-z]". Without it the C library could write past the buffer sized from
                // this width.
                out_.text.insert(percent + 1, std::to_string(width));
            }
            item.value = next_value(VU_ARG_STRING_REF);
        } else if (cls == C_IN_CHAR) {
            item.kind = FormatItemKind::scan_character;
            item.value = next_value(VU_ARG_INT_REF);
            // The C library reads one character when "c" has no width, so the buffer needs one
            // byte.
            if (width == 0) width = 1;
        } else {
            item.kind = FormatItemKind::scan_integer;
            item.value = next_value(VU_ARG_INT_REF);
        }
        item.width = width;
        out_.items.push_back(item);
    }

    void take_output(uint16_t cls, char c, bool has_long) {
        FormatItemKind kind = FormatItemKind::string;
        if (cls == C_OUT_STRING) {
            value_index_ = next_value(VU_ARG_STRING);
        } else if (cls == C_OUT_CHAR) {
            kind = FormatItemKind::character;
            value_index_ = next_value(VU_ARG_INT);
        } else {
            kind = c == 'd' ? FormatItemKind::signed_integer : FormatItemKind::unsigned_integer;
            value_index_ = next_value(VU_ARG_INT);
            // Must come before the conversion letter is copied: "%-5d" becomes "%-5ld".
            if (!has_long) out_.text += 'l';
        }
        out_.text += *p_++;
        add_output(kind);
    }

    // The piece runs from the end of the previous one to the end of the text so far. "a=%d, b=%s!"
    // gives "a=%ld", ", b=%s" and "!".
    void add_output(FormatItemKind kind) {
        FormatItem item;
        item.kind = kind;
        item.piece = out_.text.substr(piece_start_);
        // The 0 for a text piece is only a filler, not a reference to the first value.
        item.value = kind == FormatItemKind::text ? 0 : value_index_;
        out_.items.push_back(std::move(item));
        piece_start_ = out_.text.size();
    }

    const char *name_;
    const char *p_;
    bool input_;
    const ClassTable &classes_;
    const std::array<uint16_t, STATE_COUNT> &allowed_;
    const uint32_t *types_;
    uint32_t count_;
    // Index of the next value not yet taken by a conversion.
    uint32_t value_ = 0;
    // Index taken by the current output conversion, handed from take_output to add_output.
    uint32_t value_index_ = 0;
    std::size_t piece_start_ = 0;
    CheckedFormat out_;
};

}  // namespace

CheckedFormat check_format(const char *builtin_name, const char *format, FormatDirection direction,
                           const uint32_t *value_types, uint32_t value_count) {
    // A null format is treated as an empty one.
    return FormatWalk(builtin_name, format != nullptr ? format : "", direction, value_types, value_count).run();
}
