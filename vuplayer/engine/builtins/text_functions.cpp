// The string built-ins' algorithms: searches, sets, fields, translation,
// printable forms and base64.
#include "vuplayer/engine/builtins/text_functions.h"

#include <cstdio>

namespace {

// Implements searches, sets, fields, translation, escaping and base64 as independent functions
// that keep no state between calls. Inputs come as views and are only read; text results are built
// in new strings. The searches share one convention: the offset found plus 1, so that 0 is left to
// mean "not found". Bytes that become numbers pass through unsigned char, or those above 127 would
// come out negative where char is signed.
constexpr std::string_view BASE64_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool in_set(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }
int32_t length_of(std::string_view s) { return static_cast<int32_t>(s.size()); }

}  // namespace

int32_t text_stoc(std::string_view s, int32_t i) {
    if (i < 1 || i > length_of(s)) return 0;
    return static_cast<unsigned char>(s[static_cast<std::size_t>(i - 1)]);
}

int32_t text_cindex(std::string_view s, int32_t c) {
    char ch = static_cast<char>(c & 0xff);
    // NUL is never searched for, also when only the low byte is zero, as in 0x100.
    if (ch == 0) return 0;
    std::size_t at = s.find(ch);
    return at == std::string_view::npos ? 0 : static_cast<int32_t>(at + 1);
}

int32_t text_lcindex(std::string_view s, int32_t c) {
    char ch = static_cast<char>(c & 0xff);
    if (ch == 0) return 0;
    std::size_t at = s.rfind(ch);
    return at == std::string_view::npos ? 0 : static_cast<int32_t>(at + 1);
}

int32_t text_sindex(std::string_view s, std::string_view set) {
    std::size_t at = s.find_first_of(set);
    return at == std::string_view::npos ? 0 : static_cast<int32_t>(at + 1);
}

int32_t text_lsindex(std::string_view s, std::string_view set) {
    if (s.empty()) return 0;
    std::size_t at = s.find_last_of(set);
    return at == std::string_view::npos ? 0 : static_cast<int32_t>(at + 1);
}

int32_t text_strspan(std::string_view s, std::string_view set, int32_t i) {
    if (i < 1 || i > length_of(s)) return 0;
    int32_t n = 0;
    // Counting stops at the first byte outside the set: "aabba" from position 2 with the set "ab"
    // gives 4.
    for (std::size_t k = static_cast<std::size_t>(i - 1); k < s.size() && in_set(set, s[k]); ++k) ++n;
    return n;
}

int32_t text_strstr(std::string_view s, std::string_view sought) {
    std::size_t at = s.find(sought);
    return at == std::string_view::npos ? 0 : static_cast<int32_t>(at + 1);
}

std::string text_strset(int32_t i, int32_t j) {
    // The cut comes before the range test, so a start above 255 gives an empty text instead of
    // bytes that wrap round to 0. A start below 1 is refused, which keeps NUL out of the set.
    if (j > 255) j = 255;
    std::string out;
    if (i < 1 || i > j) return out;
    for (int32_t c = i; c <= j; ++c) out.push_back(static_cast<char>(c));
    return out;
}

std::string text_strneg(std::string_view set) {
    std::string out;
    for (int c = 1; c < 256; ++c)
        if (!in_set(set, static_cast<char>(c))) out.push_back(static_cast<char>(c));
    return out;
}

std::string text_strrep(int32_t c, int32_t n) {
    if (n <= 0 || c <= 0 || c >= 256) return {};
    return std::string(static_cast<std::size_t>(n), static_cast<char>(c));
}

std::string text_substr(std::string_view s, int32_t i, int32_t n) {
    if (i < 1 || i > length_of(s) || n <= 0) return {};
    // A count beyond the end is cut by substr. The position test above is needed because substr
    // throws for an offset past the end.
    return std::string(s.substr(static_cast<std::size_t>(i - 1), static_cast<std::size_t>(n)));
}

std::string text_subfield(std::string_view s, std::string_view separators, int32_t n) {
    if (n < 1 || s.empty()) return {};
    std::size_t at = 0;
    // Each pass takes the field from at up to the next separator. For ",a,,b" the fields are "",
    // "a" and "b": the leading comma ends an empty field at once, and the double comma is skipped
    // as one run.
    for (int32_t field = 1;; ++field) {
        std::size_t end = s.find_first_of(separators, at);
        if (end == std::string_view::npos) end = s.size();
        if (field == n) return std::string(s.substr(at, end - at));
        if (end == s.size()) return {};
        // A run of separators divides two fields.
        at = s.find_first_not_of(separators, end);
        // Only separators were left, so there is no further field; going on with npos as the start
        // would make substr throw.
        if (at == std::string_view::npos) return {};
    }
}

std::string text_trans(std::string_view s, std::string_view from, std::string_view to, bool squeeze) {
    std::string target(to);
    // The lower bound of 2 leaves a character to repeat once the star is gone. With from "abc" and
    // to "x*" the target shrinks to "x", then gets 3 - 1 = 2 more and becomes "xxx".
    if (target.size() >= 2 && target.size() <= from.size() && target.back() == '*') {
        target.pop_back();
        target.append(from.size() - target.size(), target.back());
    }
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        // Searching from the back makes the last of several equal characters in from decide the
        // partner.
        std::size_t k = from.rfind(c);
        // There are three outcomes: a character not in from is copied, one with a partner is
        // replaced, and one whose place lies beyond the target is dropped.
        if (k == std::string_view::npos)
            out.push_back(c);
        else if (k < target.size())
            out.push_back(target[k]);
        // The test looks at the output, not the input, so two equal characters also merge when a
        // deleted one stood between them, or when one was copied and the other translated.
        if (squeeze && out.size() >= 2 && out[out.size() - 1] == out[out.size() - 2] && in_set(target, out.back()))
            out.pop_back();
    }
    return out;
}

std::string text_mkprintable(std::string_view s) {
    std::string out;
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x80 && (c == ' ' || (c > ' ' && c < 0x7f))) {
            out.push_back(ch);
        } else {
            out.push_back('\\');
            switch (c) {
            case 8: out.push_back('b'); break;
            case 9: out.push_back('t'); break;
            case 10: out.push_back('n'); break;
            case 12: out.push_back('f'); break;
            case 13: out.push_back('r'); break;
            default: {
                // Three octal digits and the terminator fit exactly, as the largest byte, 255, is
                // 377.
                char digits[4];
                std::snprintf(digits, sizeof digits, "%03o", c);
                out += digits;
            }
            }
        }
    }
    return out;
}

std::string text_base64_encode(std::string_view s) {
    std::string out;
    out.reserve((s.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < s.size(); i += 3) {
        // A last group of one or two bytes leaves its missing bits zero and is padded with "=".
        // For "f" (0x66) the first two indices are 25 and 32, which gives "Zg==".
        std::size_t left = s.size() - i;
        uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(s[i])) << 16;
        if (left > 1) group |= static_cast<uint32_t>(static_cast<unsigned char>(s[i + 1])) << 8;
        if (left > 2) group |= static_cast<unsigned char>(s[i + 2]);
        out.push_back(BASE64_ALPHABET[(group >> 18) & 0x3f]);
        out.push_back(BASE64_ALPHABET[(group >> 12) & 0x3f]);
        out.push_back(left > 1 ? BASE64_ALPHABET[(group >> 6) & 0x3f] : '=');
        out.push_back(left > 2 ? BASE64_ALPHABET[group & 0x3f] : '=');
    }
    return out;
}

std::string text_base64_decode(std::string_view s) {
    if (s.size() % 4 != 0) return {};
    std::string out;
    out.reserve(s.size() / 4 * 3);
    for (std::size_t i = 0; i < s.size(); i += 4) {
        uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            uint32_t v = 0;
            // "=" adds six zero bits, so a padded group still yields three bytes: "Zg==" gives "f"
            // and two NULs, which the cut at the first NUL removes.
            if (s[i + k] != '=') {
                std::size_t at = BASE64_ALPHABET.find(s[i + k]);
                if (at == std::string_view::npos) return {};
                v = static_cast<uint32_t>(at);
            }
            group = (group << 6) | v;
        }
        out.push_back(static_cast<char>((group >> 16) & 0xff));
        out.push_back(static_cast<char>((group >> 8) & 0xff));
        out.push_back(static_cast<char>(group & 0xff));
    }
    // The output is a NUL-terminated text: it ends at its first NUL.
    std::size_t nul = out.find('\0');
    if (nul != std::string::npos) out.resize(nul);
    return out;
}
