// Wildcard matching and the name-pattern lists: patterns are held whole
// in a vector, so no pattern or range expansion can outgrow its room.
#include "reports/common/name_list.h"

#include "reports/common/report_messages.h"

namespace {

constexpr int kRangeNotDashWarning = 333;
constexpr int kRangeDescendingWarning = 334;
constexpr int kRangeUnclosedWarning = 335;

// A segment (no "*") against the name at `at`, "?" matching any character.
bool segment_matches(std::string_view segment, std::string_view name, std::size_t at) {
    if (at + segment.size() > name.size()) return false;
    for (std::size_t i = 0; i < segment.size(); ++i)
        if (segment[i] != '?' && segment[i] != name[at + i]) return false;
    return true;
}

}  // namespace

// The text before the first "*" must match the name's start; each later
// segment is taken at its first match from the current position, which is
// enough for patterns of fixed-length segments; a last segment with no "*"
// after it must end exactly at the name's end.
bool wildcard_match(std::string_view pattern, std::string_view name) {
    std::size_t star = pattern.find('*');
    if (star == std::string_view::npos) return pattern.size() == name.size() && segment_matches(pattern, name, 0);
    if (!segment_matches(pattern.substr(0, star), name, 0)) return false;
    std::size_t at = star;
    std::size_t p = star + 1;
    for (;;) {
        std::size_t next = pattern.find('*', p);
        std::string_view segment =
            pattern.substr(p, next == std::string_view::npos ? std::string_view::npos : next - p);
        if (next == std::string_view::npos) {
            // The last segment: anchored at the end of the name.
            if (segment.empty()) return true;
            if (name.size() < segment.size() || name.size() - segment.size() < at) return false;
            return segment_matches(segment, name, name.size() - segment.size());
        }
        while (!segment_matches(segment, name, at)) {
            if (at + segment.size() >= name.size()) return false;
            ++at;
        }
        at += segment.size();
        p = next + 1;
    }
}

std::optional<NameList> parse_name_list(std::string_view text, char letter) {
    if (letter == 'c' && text == "ALL") text = "*,~*";
    NameList list;
    if (!text.empty() && text[0] == '!') {
        list.include = false;
        text.remove_prefix(1);
    }
    std::size_t at = 0;
    for (;;) {
        std::size_t comma = text.find(',', at);
        std::string_view piece = text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
        std::size_t bracket = piece.find('[');
        if (bracket == std::string_view::npos) {
            list.patterns.emplace_back(piece);
        } else {
            // [a-b]: one pattern per character a..b in the range's place.
            std::string_view range = piece.substr(bracket + 1);
            if (range.size() < 2 || range[1] != '-') {
                msg_warning(kRangeNotDashWarning, letter);
                return std::nullopt;
            }
            if (range.size() >= 3 && static_cast<unsigned char>(range[2]) < static_cast<unsigned char>(range[0])) {
                msg_warning(kRangeDescendingWarning, letter);
                return std::nullopt;
            }
            if (range.size() < 4 || range[3] != ']') {
                msg_warning(kRangeUnclosedWarning, letter);
                return std::nullopt;
            }
            unsigned char first = static_cast<unsigned char>(range[0]);
            unsigned char last = static_cast<unsigned char>(range[2]);
            std::string head(piece.substr(0, bracket));
            std::string_view tail = range.substr(4);
            for (unsigned c = first; c <= last; ++c) {
                std::string pattern = head;
                pattern += static_cast<char>(c);
                pattern += tail;
                list.patterns.push_back(std::move(pattern));
            }
        }
        if (comma == std::string_view::npos) break;
        at = comma + 1;
    }
    return list;
}

bool match_name_list(std::string_view name, const NameList &list, bool tilde_rule, char letter) {
    if (list.patterns.empty()) return true;
    bool tilde_name = tilde_rule && !name.empty() && name[0] == '~';
    bool try_without_dot = letter == 'e' && name.size() > 2 && name.substr(0, 2) == "./";
    bool matched = false;
    for (const std::string &pattern : list.patterns) {
        if (tilde_name && (pattern.empty() || pattern[0] != '~')) continue;
        if (wildcard_match(pattern, name) || (try_without_dot && wildcard_match(pattern, name.substr(2)))) {
            matched = true;
            break;
        }
    }
    return matched == list.include;
}
