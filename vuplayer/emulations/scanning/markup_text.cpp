// Case-blind searching, tag attributes and URL queries for the response
// scanners. Positions are offsets into the scanned text; nothing is copied.
#include "vuplayer/emulations/scanning/markup_text.h"

namespace {

// Folds ASCII letters only and leaves other bytes as they are, so matching does not depend on the
// locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// The closing quote of a value opened at `open`: the next same quote not
// preceded by a backslash, or NOT_FOUND.
std::size_t closing_quote(std::string_view text, std::size_t open) {
    char quote = text[open];
    for (std::size_t i = open + 1; i < text.size(); ++i)
        if (text[i] == quote && text[i - 1] != '\\') return i;
    return NOT_FOUND;
}

// Unlike text.find, this stops at `end`, which keeps a search inside one URL or one parameter.
// `end` must not exceed the text's size.
std::size_t find_char(std::string_view text, char c, std::size_t from, std::size_t end) {
    for (std::size_t i = from; i < end; ++i)
        if (text[i] == c) return i;
    return NOT_FOUND;
}

bool holds_any(std::string_view text, std::string_view chars) { return text.find_first_of(chars) != NOT_FOUND; }

}  // namespace

bool same_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The place is checked against the size before the subtraction, which would otherwise wrap round.
// A word that would run past the text's end does not match.
bool starts_nocase(std::string_view text, std::size_t at, std::string_view word) {
    return at <= text.size() && text.size() - at >= word.size() && same_nocase(text.substr(at, word.size()), word);
}

// The whole word has to fit before `end`. The clamp lets the default NOT_FOUND stand for the
// text's end.
std::size_t find_nocase(std::string_view text, std::string_view word, std::size_t from, std::size_t end) {
    if (end > text.size()) end = text.size();
    if (word.empty() || from > end || end - from < word.size()) return NOT_FOUND;
    // Comparing the first letter first spares most places the full comparison.
    for (std::size_t i = from; i + word.size() <= end; ++i)
        if (lower(text[i]) == lower(word[0]) && same_nocase(text.substr(i, word.size()), word)) return i;
    return NOT_FOUND;
}

// When `from` is itself at a CR or LF the result is `from`, so an empty header value gives an
// empty range.
std::size_t line_end(std::string_view text, std::size_t from) {
    std::size_t end = text.find_first_of("\r\n", from);
    return end == NOT_FOUND ? text.size() : end;
}

// Reads attributes in order, each with an optional value. From NAME="a" VALUE=b> it makes a quoted
// NAME with a and an unquoted VALUE with b, and the tag's end is the place of the ">".
Tag read_tag(std::string_view text, std::size_t from) {
    Tag tag;
    std::size_t i = from;
    const std::size_t n = text.size();
    while (true) {
        while (i < n && is_blank(text[i])) ++i;
        if (i >= n || text[i] == '>') break;
        Attribute a;
        a.name_start = i;
        while (i < n && !is_blank(text[i]) && text[i] != '=' && text[i] != '>') ++i;
        a.name_length = i - a.name_start;
        // A second index looks past the blanks for "=", so "NAME = x" is one attribute. Without an
        // "=" the main index stays at the end of the name, and the next word starts an attribute
        // of its own.
        std::size_t j = i;
        while (j < n && is_blank(text[j])) ++j;
        if (j < n && text[j] == '=') {
            ++j;
            while (j < n && is_blank(text[j])) ++j;
            a.has_value = true;
            // The closing quote is sought through the whole text, so a ">" inside a quoted value
            // does not end the tag.
            std::size_t close = j < n && (text[j] == '"' || text[j] == '\'') ? closing_quote(text, j) : NOT_FOUND;
            if (close != NOT_FOUND) {
                a.quoted = true;
                a.value_start = j + 1;
                // Both quotes are left out: opened at 5 and closed at 9, the value starts at 6 and
                // has length 3.
                a.value_length = close - j - 1;
                i = close + 1;
            } else {
                // Unquoted, or a quote that never closes: the value runs to a
                // blank or the tag's end.
                a.value_start = j;
                while (j < n && !is_blank(text[j]) && text[j] != '>') ++j;
                a.value_length = j - a.value_start;
                i = j;
            }
        }
        if (a.name_length == 0 && !a.has_value) {
            ++i;  // a stray "=": step over it
            continue;
        }
        tag.attributes.push_back(a);
    }
    tag.end = i;
    return tag;
}

// The pointer leads into the tag's own vector, so it is good only while the tag lives and its
// attributes are unchanged. scan_input_fields also subtracts the vector's start from it to get an
// index.
const Attribute *find_attribute(std::string_view text, const Tag &tag, std::string_view name, std::size_t first) {
    for (std::size_t k = first; k < tag.attributes.size(); ++k) {
        const Attribute &a = tag.attributes[k];
        if (same_nocase(text.substr(a.name_start, a.name_length), name)) return &a;
    }
    return nullptr;
}

// Appends one find per parameter, as offsets into the whole text and not into the URL.
// "/p?a=1&b=2" gives a with 1 and b with 2; a URL without "?" gives nothing.
void split_query(std::string_view text, std::size_t start, std::size_t end, int type, bool is_link,
                 std::vector<Find> &finds) {
    std::size_t q = find_char(text, '?', start, end);
    if (q == NOT_FOUND) return;
    if (starts_nocase(text, q + 1, "http://") || starts_nocase(text, q + 1, "https://")) {
        q = find_char(text, '?', q + 1, end);
        if (q == NOT_FOUND) return;
    }
    if (find_char(text, '=', q + 1, end) == NOT_FOUND) {
        // A bare query: the part before the "?" names it, the rest is its value.
        Find f;
        // "/show?42" gives the name "/show" and the value "42".
        f.type = type;
        f.name_start = start;
        f.name_length = q - start;
        f.has_value = true;
        f.value_start = q + 1;
        f.value_length = end - q - 1;
        finds.push_back(f);
        return;
    }
    std::size_t p = q + 1;
    while (p < end) {
        std::size_t amp = find_char(text, '&', p, end);
        std::size_t segment_end = amp == NOT_FOUND ? end : amp;
        // The search is held to this segment, so a segment without "=" is passed over instead of
        // borrowing the next one's.
        std::size_t eq = find_char(text, '=', p, segment_end);
        if (eq != NOT_FOUND) {
            std::string_view name = text.substr(p, eq - p);
            std::size_t v = eq + 1;
            std::size_t value_end = v;
            // The value also ends at either kind of quote, which matters where the range runs past
            // the URL proper.
            while (value_end < end && text[value_end] != '&' && text[value_end] != '"' && text[value_end] != '\'')
                ++value_end;
            std::string_view value = text.substr(v, value_end - v);
            if (!(is_link && holds_any(name, "?/"))) {
                Find f;
                f.type = type;
                f.name_start = p;
                f.name_length = eq - p;
                f.has_value = true;
                f.value_start = v;
                bool whole_rest = same_nocase(name, "url") && value.find('?') != NOT_FOUND;
                f.value_length = (whole_rest ? end : value_end) - v;
                finds.push_back(f);
                if (whole_rest) return;
            }
        }
        // A quote ends a value early; what follows it up to the next "&" is skipped.
        std::size_t next = segment_end;
        if (next >= end) break;
        // `next` is at the "&", so the step is five characters for the escaped form and one for
        // the plain form.
        p = starts_nocase(text, next, "&amp;") ? next + 5 : next + 1;
    }
}
