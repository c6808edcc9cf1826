// The pattern compiler: turns a pattern text into the byte code of
// regex_pattern.h, left to right, in a buffer that starts at 1024 bytes and
// is restarted 1024 bytes larger whenever the code does not fit.
#include <cstring>
#include <vector>

#include "vuplayer/engine/regex/regex_pattern.h"

namespace {

// Thrown inside one attempt when the code outgrows the attempt's buffer.
struct BufferFull {};

// One compile attempt by recursive descent: p_ only moves forward over the pattern while put()
// appends to code_. alternatives() calls sequence(), which calls item(), and a group leads back to
// alternatives(); errors leave all of them by exception. run() moves the code out, so an object
// serves one run.
class PatternCompiler {
public:
    PatternCompiler(const char *pattern, std::size_t capacity) : p_(pattern), capacity_(capacity) {}

    CompiledPattern run() {
        CompiledPattern out;
        // Both header bytes are placeholders, filled in below once the items have been read.
        put(RX_NO_SUBEXPRESSION);
        put(0);
        if (*p_ == '^') {
            out.anchored = true;
            ++p_;
        }
        // Taken after a leading "^", so the star in "^*a" is a literal just as in "*a".
        start_ = p_;
        // The right side of the assignment is evaluated first, so code_[1] is looked up after any
        // reallocation by push_back.
        code_[1] = alternatives(0);
        // The top level stops at ")" too, and one found here closes no open group.
        if (*p_ == ')') throw RegexError{56};
        put(RX_END_OF_PATTERN);
        code_[0] = highest_ < 0 ? RX_NO_SUBEXPRESSION : static_cast<uint8_t>(highest_);
        out.code = std::move(code_);
        out.code.shrink_to_fit();
        return out;
    }

private:
    const char *p_;
    const char *start_ = nullptr;
    std::size_t capacity_;
    std::vector<uint8_t> code_;
    int highest_ = -1;

    // Tests before appending, so code_ holds at most capacity_ bytes.
    void put(uint8_t b) {
        if (code_.size() >= capacity_) throw BufferFull{};
        code_.push_back(b);
    }

    static bool is_quantifier(char c) { return c == '*' || c == '+' || c == '?' || c == '{'; }

    // Alternatives up to ")" or the end; returns their count. `depth` is the
    // number of enclosing groups.
    uint8_t alternatives(int depth) {
        int count = 1;
        sequence(depth);
        while (*p_ == '|') {
            ++p_;
            put(RX_ALTERNATIVE);
            sequence(depth);
            ++count;
        }
        // The count has a single byte and stays at 255 beyond that; the matcher finds the
        // alternatives by their separators, not by this number.
        return static_cast<uint8_t>(count > 255 ? 255 : count);
    }

    // Items up to "|", ")" or the end.
    void sequence(int depth) {
        const char *seq_start = p_;
        while (*p_ != '\0' && *p_ != '|' && *p_ != ')') {
            if (is_quantifier(*p_)) {
                if (*p_ == '*' && p_ == start_) {
                    item_literal();
                    continue;
                }
                if (p_ != seq_start) throw RegexError{32};  // a quantifier after a quantifier
                // p_[-1] is read only inside a group, where at least "(" comes before: "(+a)"
                // gives 31, "(a|?b)" gives 30.
                throw RegexError{depth > 0 && p_[-1] == '(' ? 31 : 30};
            }
            item(depth);
        }
    }

    // One item and its quantifier.
    void item(int depth) {
        char c = *p_;
        if (c == '(') {
            group(depth);
            return;
        }
        std::size_t at = code_.size();
        if (c == '.') {
            ++p_;
            put(RX_ANY);
        } else if (c == '[') {
            char_class();
        } else if (c == '$' && (p_[1] == '\0' || p_[1] == '\n')) {
            // Before any other character, as in "a$b", the "$" is a literal and goes to
            // item_literal().
            ++p_;
            put(RX_END_OF_SUBJECT);
            return;  // an end anchor takes no quantifier
        } else {
            item_literal();
            return;
        }
        quantifier(at);
    }

    void item_literal() {
        std::size_t at = code_.size();
        char c = *p_++;
        // A backslash makes the next character a literal, even "*" or "("; at the very end of the
        // pattern it stands for itself.
        if (c == '\\' && *p_ != '\0') c = *p_++;
        put(RX_CHAR);
        put(static_cast<uint8_t>(c));
        quantifier(at);
    }

    void char_class() {
        ++p_;  // "["
        uint8_t bits[16] = {};
        bool negate = false;
        if (*p_ == '^') {
            negate = true;
            ++p_;
        }
        // One bit per 7-bit character: "a" is 97, which sets bit 1 of byte 12.
        auto add = [&](unsigned c) { bits[(c & 0x7f) >> 3] |= static_cast<uint8_t>(1u << (c & 7)); };
        bool first = true;
        for (;;) {
            if (*p_ == '\0') throw RegexError{49};
            // A "]" directly after "[" or "[^" is a member, so "[]a]" holds "]" and "a".
            if (*p_ == ']' && !first) break;
            first = false;
            auto lo = static_cast<unsigned char>(*p_++) & 0x7fu;
            // A "-" forms a range only between two characters; in "[a-]" it is a member itself.
            if (*p_ == '-' && p_[1] != ']' && p_[1] != '\0') {
                auto hi = static_cast<unsigned char>(p_[1]) & 0x7fu;
                p_ += 2;
                for (unsigned k = lo; k <= hi; ++k) add(k);
            } else {
                add(lo);
            }
        }
        ++p_;  // "]"
        if (negate)
            for (uint8_t &b : bits) b = static_cast<uint8_t>(~b);
        // Must follow the inversion, which sets bit 0 in a class such as "[^a]".
        bits[0] &= 0xfe;  // NUL is never a member
        put(RX_CLASS);
        for (uint8_t b : bits) put(b);
    }

    void group(int depth) {
        if (depth + 1 > RX_MAX_NESTED_GROUPS) throw RegexError{55};
        ++p_;  // "("
        // An index, not a pointer, because the code written inside the group may reallocate code_.
        std::size_t open = code_.size();
        put(RX_GROUP_OPEN);
        put(0);
        code_[open + 1] = alternatives(depth + 1);
        if (*p_ != ')') throw RegexError{90};
        ++p_;
        // A "$" straight after ")" introduces a capture number and is no end anchor, so exactly
        // one digit has to follow.
        if (*p_ == '$') {
            ++p_;
            if (*p_ < '0' || *p_ > '9') throw RegexError{2};
            int n = *p_++ - '0';
            if (*p_ >= '0' && *p_ <= '9') throw RegexError{11};
            if (is_quantifier(*p_)) throw RegexError{34};
            code_[open] = RX_CAPTURE_OPEN;
            put(RX_CAPTURE_CLOSE);
            put(1);
            put(1);
            put(static_cast<uint8_t>(n));
            if (n > highest_) highest_ = n;
            return;
        }
        uint8_t min = 1, max = 1;
        // Without a quantifier the counts stay 1 and 1; "(ab)+" stores 1 and 255.
        if (read_quantifier(&min, &max) && is_quantifier(*p_)) throw RegexError{32};
        put(RX_GROUP_CLOSE);
        put(min);
        put(max);
    }

    // Reads a quantifier at p_, if any: "*" gives {0, open}, "+" {1, open},
    // "?" {0, 1}, braces their numbers.
    bool read_quantifier(uint8_t *min, uint8_t *max) {
        switch (*p_) {
        case '*':
            ++p_;
            *min = 0;
            *max = RX_OPEN_MAXIMUM;
            return true;
        case '+':
            ++p_;
            *min = 1;
            *max = RX_OPEN_MAXIMUM;
            return true;
        case '?':
            ++p_;
            *min = 0;
            *max = 1;
            return true;
        case '{':
            ++p_;
            braces(min, max);
            return true;
        default: return false;
        }
    }

    int number() {
        if (*p_ < '0' || *p_ > '9') throw RegexError{3};
        int n = 0;
        while (*p_ >= '0' && *p_ <= '9') {
            n = n * 10 + (*p_++ - '0');
            // 255 is reserved for an open maximum, which leaves 254 as the largest count. Testing
            // inside the loop also keeps n from overflowing.
            if (n > 254) throw RegexError{36};
        }
        return n;
    }

    void braces(uint8_t *min, uint8_t *max) {
        int m = number();
        int n = m;
        if (*p_ == ',') {
            ++p_;
            if (*p_ == '}') {
                n = RX_OPEN_MAXIMUM;
            } else {
                n = number();
                if (*p_ == ',') throw RegexError{44};
                if (n < m) throw RegexError{46};
            }
        }
        if (*p_ != '}') throw RegexError{*p_ == ',' ? 44 : 3};
        ++p_;
        *min = static_cast<uint8_t>(m);
        *max = static_cast<uint8_t>(n);
    }

    // The item whose code starts at `at` takes the quantifier that follows:
    // its star form, or its counted form with the minimum and maximum.
    void quantifier(std::size_t at) {
        // The star form has no count bytes and no upper limit in the matcher, whereas "a{0,}" is
        // counted and stops at RX_MAX_OPEN_REPEATS.
        if (*p_ == '*') {
            ++p_;
            code_[at] = static_cast<uint8_t>(code_[at] + RX_STAR);
        } else {
            uint8_t min = 0, max = 0;
            if (!read_quantifier(&min, &max)) return;
            // For "a+" the code 0x84 becomes 0x87, and 1 and 255 follow the "a".
            code_[at] = static_cast<uint8_t>(code_[at] + RX_COUNTED);
            put(min);
            put(max);
        }
        if (is_quantifier(*p_)) throw RegexError{32};
    }
};

}  // namespace

CompiledPattern compile_pattern(const char *pattern) {
    if (pattern == nullptr) pattern = "";
    // A fresh compiler starts from the beginning at each size, so nothing of a failed attempt is
    // kept. A RegexError is not caught here and goes to the caller.
    for (std::size_t capacity = RX_CODE_STEP;; capacity += RX_CODE_STEP) {
        try {
            return PatternCompiler(pattern, capacity).run();
        } catch (const BufferFull &) {}
    }
}
