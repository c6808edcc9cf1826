// Cookies: each "Set-Cookie" header (after its ":" to the line end) and each
// META form (Set-Cookie" CONTENT="...") gives its name=value pairs, which
// are separated by ";".
#include "vuplayer/emulations/scanning/markup_text.h"

namespace {

bool is_space(char c) { return c == ' ' || c == '\t'; }

// Gives `end`, not NOT_FOUND, when the character is absent, so the result can serve directly as
// the end of a part.
std::size_t find_before(std::string_view text, char c, std::size_t from, std::size_t end) {
    for (std::size_t i = from; i < end; ++i)
        if (text[i] == c) return i;
    return end;
}

// Cuts [start, end) at each ";" and trims blanks round name and value. " id=7; path=/" gives id
// with 7 and path with "/", so cookie attributes become finds like any other pair.
void split_pairs(std::size_t start, std::size_t end, std::string_view text, std::vector<Find> &finds) {
    std::size_t p = start;
    while (p < end) {
        std::size_t part_end = find_before(text, ';', p, end);
        // Only the first "=" of the part splits it: "a=b=c" gives the name a and the value "b=c".
        // A part without "=" gives nothing.
        std::size_t eq = find_before(text, '=', p, part_end);
        if (eq < part_end) {
            std::size_t n0 = p, n1 = eq, v0 = eq + 1, v1 = part_end;
            while (n0 < n1 && is_space(text[n0])) ++n0;
            while (n1 > n0 && is_space(text[n1 - 1])) --n1;
            while (v0 < v1 && is_space(text[v0])) ++v0;
            while (v1 > v0 && is_space(text[v1 - 1])) --v1;
            // A pair with a blank name is dropped, while an empty value is kept, as in "a=".
            if (n1 > n0) {
                Find f;
                f.type = FIND_COOKIE;
                f.name_start = n0;
                f.name_length = n1 - n0;
                f.has_value = true;
                f.value_start = v0;
                f.value_length = v1 - v0;
                finds.push_back(f);
            }
        }
        // After the last part this stands one past `end`, which the loop test allows for.
        p = part_end + 1;
    }
}

}  // namespace

void scan_cookies(std::string_view text, std::vector<Find> &finds) {
    constexpr std::string_view HEADER = "Set-Cookie";
    std::size_t at = 0;
    while ((at = find_nocase(text, HEADER, at)) != NOT_FOUND) {
        std::size_t p = at + HEADER.size();
        // Set before the form is known, so the `continue` paths below resume just past the word
        // and the loop moves forward.
        at = p;
        // The search goes on after the cookie text, so that no text is read twice.
        if (p < text.size() && text[p] == ':') {
            std::size_t end = line_end(text, p);
            split_pairs(p + 1, end, text, finds);
            at = end;
        } else if (p < text.size() && text[p] == '"') {
            ++p;
            while (p < text.size() && is_space(text[p])) ++p;
            if (!starts_nocase(text, p, "CONTENT=")) continue;
            p += 8;
            if (p >= text.size() || text[p] != '"') continue;
            // The META value may span lines: it ends at the next double quote, or at the text's
            // end without one.
            std::size_t close = text.find('"', p + 1);
            std::size_t end = close == NOT_FOUND ? text.size() : close;
            split_pairs(p + 1, end, text, finds);
            at = end;
        }
    }
}
