// Parsers and the test of the number-range lists. Numbers are read by
// hand so that a sign, a bracket or an overlong number is judged here.
#include "reports/common/id_ranges.h"

#include <algorithm>
#include <cstdio>

#include "reports/common/report_messages.h"

namespace {

constexpr int kNoFirstNumberWarning = 322;
constexpr int kBadRangeWarning = 323;
constexpr int kNoNumberAfterCommaWarning = 324;

// A decimal number (an optional sign, then digits) at `at`, blanks before it
// passed over; the position after it. Values beyond 32 bits are cut to the
// 32-bit range so that later comparisons stay meaningful.
std::optional<int64_t> read_number(std::string_view text, std::size_t &at) {
    // Works on a copy of the position: `at` moves only when a number was read.
    std::size_t p = at;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
    std::size_t digits_start = p;
    int64_t value = 0;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
        // Once the value reaches 4294967295 further digits are passed over but not added, so
        // int64_t cannot overflow however long the number is.
        if (value < 0xFFFFFFFFLL) value = value * 10 + (text[p] - '0');
        ++p;
    }
    // A sign without digits is no number.
    if (p == digits_start) return std::nullopt;
    at = p;
    return negative ? -value : value;
}

}  // namespace

// Each comma stores the range before it, and the end of the text stores the last one. "!1-3,8-"
// gives include = false with the ranges 1 to 3 and 8 to kOpenRange, which selects 0 and 4 to 7.
std::optional<IdRangeList> parse_user_list(std::string_view text, const char *option_name) {
    IdRangeList list;
    std::size_t at = 0;
    // The bracket comes before the "!": "[!5]" is read, while "![5]" finds no number and gives
    // warning 322.
    if (at < text.size() && text[at] == '[') ++at;
    if (at < text.size() && text[at] == '!') {
        list.include = false;
        ++at;
    }
    std::optional<int64_t> first = read_number(text, at);
    // A leading dash is read as a sign, so "-5" is refused here and not taken as "up to 5".
    if (!first || *first < 0) {
        msg_warning(kNoFirstNumberWarning, option_name);
        return std::nullopt;
    }
    IdRange range{*first, *first};
    // Allows one dash per range: "1-2-3" gives warning 323. A comma clears it for the next range.
    bool dashed = false;
    while (at < text.size() && text[at] != ']') {
        std::size_t sep = text.find_first_of("-,", at);
        if (sep == std::string_view::npos) break;
        at = sep + 1;
        if (text[sep] == '-') {
            if (dashed) {
                msg_warning(kBadRangeWarning, option_name);
                return std::nullopt;
            }
            dashed = true;
            // The upper bound is open only at the end of the text or before "]". In "5-,7" a
            // number is expected after the dash, so warning 323 follows.
            if (at >= text.size() || text[at] == ']') {
                range.last = kOpenRange;
                continue;
            }
            std::optional<int64_t> last = read_number(text, at);
            // Equal bounds pass ("7-7"); "7-3" is refused.
            if (!last || *last < range.first) {
                msg_warning(kBadRangeWarning, option_name);
                return std::nullopt;
            }
            range.last = *last;
        } else {
            list.ranges.push_back(range);
            std::optional<int64_t> next = read_number(text, at);
            if (!next || *next < 0) {
                msg_warning(kNoNumberAfterCommaWarning, option_name);
                return std::nullopt;
            }
            range = IdRange{*next, *next};
            dashed = false;
        }
    }
    list.ranges.push_back(range);
    // id_in_ranges stops at the first range that starts above the id, so it depends on this order.
    std::stable_sort(list.ranges.begin(), list.ranges.end(),
                     [](const IdRange &a, const IdRange &b) { return a.first < b.first; });
    return list;
}

bool id_in_ranges(int64_t id, const IdRangeList &list) {
    // An empty list selects everything, even with include = false.
    if (list.ranges.empty()) return true;
    bool found = false;
    for (const IdRange &r : list.ranges) {
        if (r.first > id) break;
        if (r.last == kOpenRange || id <= r.last) {
            found = true;
            break;
        }
    }
    // With "!3-5", id 4 is found and so not selected, while id 9 is not found and so selected.
    return found == list.include;
}

bool parse_user_ranges(std::string_view text, std::vector<NamedUserRanges> &list) {
    NamedUserRanges node;
    std::size_t quote = text.find('"');
    // Without a quote the whole text is the name, and the node is stored with no ranges.
    node.name = std::string(text.substr(0, quote));
    while (quote != std::string_view::npos) {
        std::size_t from = quote + 1;
        quote = text.find('"', from);
        std::string_view piece =
            text.substr(from, quote == std::string_view::npos ? std::string_view::npos : quote - from);
        // `quote` has already moved on, so skipping the piece still ends the loop after the last
        // quote.
        if (piece.empty()) continue;  // two quotes in a row, or a closing quote
        if (piece.find_first_not_of("[]-0123456789") != std::string_view::npos) {
            std::fputs("invalid user range\n", stderr);
            return false;
        }
        // "[a-b]", "a-b" or "a": brackets are not part of the numbers.
        std::string digits;
        for (char c : piece)
            if (c != '[' && c != ']') digits += c;
        std::size_t at = 0;
        std::optional<int64_t> first = read_number(digits, at);
        // Reached by a piece such as "[]", which passes the character test but leaves no digits.
        if (!first) {
            std::fputs("invalid user range\n", stderr);
            return false;
        }
        IdRange range{*first, *first};
        if (at < digits.size()) {
            // Only digits and dashes remain here and read_number took all the digits, so this is a
            // dash. "5-" then fails: there are no open ranges in this form.
            ++at;  // the one character between the numbers
            std::optional<int64_t> last = read_number(digits, at);
            if (!last) {
                std::fputs("invalid user range\n", stderr);
                return false;
            }
            range.last = *last;
        }
        node.ranges.push_back(range);
    }
    // The list is touched only once the whole text has been accepted.
    list.push_back(std::move(node));
    return true;
}
