// URL encoding and the hexadecimal and mixed forms of raw bytes.
#include "vuplayer/emulations/scanning/text_encodings.h"

#include <array>

namespace {

// Converts raw bytes to URL-encoded text and to hexadecimal text, and reads the hexadecimal text
// back. URL encoding is driven by a table built at compile time, which each call copies and
// adjusts. The hex functions share one digit reader; mixed_to_hex also accepts parts that are
// already hexadecimal, and decode_hex_text reports the first problem in a status instead of
// throwing.
constexpr char LOWER_HEX[] = "0123456789abcdef";
constexpr char UPPER_HEX[] = "0123456789ABCDEF";

constexpr std::array<bool, 256> url_encoded_bytes() {
    std::array<bool, 256> encoded{};
    for (int c = 0; c < 256; ++c) {
        // The blank counts as kept because it has its own replacement, "+", chosen later in
        // url_encode.
        bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                    c == '*' || c == '-' || c == '.' || c == '@' || c == '_';
        encoded[static_cast<std::size_t>(c)] = !kept;
    }
    return encoded;
}
constexpr std::array<bool, 256> URL_ENCODED = url_encoded_bytes();

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
bool is_hex(char c) { return hex_value(c) >= 0; }

void put_hex(std::string &out, unsigned char b) {
    out += LOWER_HEX[b >> 4];
    out += LOWER_HEX[b & 15];
}

// The length of a well-formed backquoted part at `at` (backquote, hex pairs,
// backquote), or 0.
std::size_t hex_part_length(std::string_view text, std::size_t at) {
    // For "`0d`" at 0, i moves from 1 to 3 and the result is 4. An empty run "``" gives 2, so it
    // is still distinct from the 0 of a malformed part.
    std::size_t i = at + 1;
    while (i + 1 < text.size() && is_hex(text[i]) && is_hex(text[i + 1])) i += 2;
    return i < text.size() && text[i] == '`' ? i + 1 - at : 0;
}

}  // namespace

std::string url_encode(std::string_view text, std::string_view toggles) {
    // A copy, so toggles last for this call only. A byte listed twice flips back to its default.
    std::array<bool, 256> encoded = URL_ENCODED;
    for (char t : toggles) {
        // The cast matters: where char is signed, a byte from 0x80 up would otherwise be a
        // negative index.
        auto &entry = encoded[static_cast<unsigned char>(t)];
        entry = !entry;
    }
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (encoded[b]) {
            out += '%';
            out += UPPER_HEX[b >> 4];
            out += UPPER_HEX[b & 15];
        } else {
            out += b == ' ' ? '+' : c;
        }
    }
    return out;
}

std::string mixed_to_hex(std::string_view text) {
    if (text.empty()) return std::string();
    std::string out = "`";
    out.reserve(text.size() * 2 + 2);
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '`') {
            if (std::size_t length = hex_part_length(text, i)) {
                // Drops both backquotes and keeps the digits' case; an empty run adds nothing.
                out.append(text.substr(i + 1, length - 2));
                i += length;
                continue;
            }
        }
        // In a malformed part only the backquote is consumed here, and its digits follow as plain
        // text: "`0g`" becomes 60 30 67 60.
        put_hex(out, static_cast<unsigned char>(text[i]));
        ++i;
    }
    out += '`';
    return out;
}

HexDecode decode_hex_text(std::string_view text) {
    HexDecode d;
    if (text.empty() || text.front() != '`') {
        d.status = HexDecode::NO_LEADING_BACKQUOTE;
        return d;
    }
    if (text.size() < 2 || text.back() != '`') {
        d.status = HexDecode::NO_TRAILING_BACKQUOTE;
        return d;
    }
    const std::size_t last = text.size() - 1;  // the closing backquote
    // With an odd number of digits the second one of the last pair is the closing backquote
    // itself, which fails as BAD_DIGIT: in "`616`" that is offset 4. So k never passes the end of
    // the text.
    for (std::size_t i = 1; i < last; i += 2) {
        for (std::size_t k = i; k < i + 2; ++k) {
            if (!is_hex(text[k])) {
                d.status = HexDecode::BAD_DIGIT;
                d.position = k;
                d.digit = text[k];
                return d;
            }
        }
        d.bytes += static_cast<char>(hex_value(text[i]) * 16 + hex_value(text[i + 1]));
    }
    return d;
}
