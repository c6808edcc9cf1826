// Location headers: the query parameters of every "Location: " line, and
// the directory prefixes of the first one's path (the finds a script uses
// to follow a redirect, see redirect_prefix.h).
#include "vuplayer/emulations/scanning/markup_text.h"

namespace {

constexpr std::string_view LOCATION = "Location: ";

// The next "Location: " that starts a line, at or after `from`.
std::size_t next_location(std::string_view text, std::size_t from) {
    std::size_t at = from;
    while ((at = find_nocase(text, LOCATION, at)) != NOT_FOUND) {
        if (at == 0 || text[at - 1] == '\n') return at;
        ++at;
    }
    return NOT_FOUND;
}

}  // namespace

void scan_location_parameters(std::string_view text, std::vector<Find> &finds) {
    std::size_t at = 0;
    while ((at = next_location(text, at)) != NOT_FOUND) {
        std::size_t start = at + LOCATION.size();
        std::size_t end = line_end(text, start);
        split_query(text, start, end, FIND_LOCATION, false, finds);
        at = end;
    }
}

// The path of an absolute URL starts at the first "/" after "://" and the
// host; any other location is a path as it stands ("/a/", "../a/", "a/b/").
// The path ends at its query, fragment or the line end. Every prefix that
// ends in "/" is a find, except that a "../" path gives only its longest.
void scan_redirect_prefixes(std::string_view text, std::vector<Find> &finds) {
    std::size_t at = next_location(text, 0);
    if (at == NOT_FOUND) return;
    std::size_t start = at + LOCATION.size();
    std::size_t end = line_end(text, start);
    std::size_t path = start;
    std::size_t scheme = text.substr(start, end - start).find("://");
    if (scheme != NOT_FOUND) {
        path = text.find('/', start + scheme + 3);
        if (path == NOT_FOUND || path >= end) return;
    }
    std::size_t path_end = text.find_first_of("?# \t", path);
    if (path_end == NOT_FOUND || path_end > end) path_end = end;
    auto prefix_find = [&](std::size_t slash) {
        Find f;
        f.type = FIND_REDIRECT_PREFIX;
        // The name is the constant text; the value is the prefix itself.
        f.name_start = 0;
        f.name_length = 0;
        f.has_value = true;
        f.value_start = path;
        f.value_length = slash + 1 - path;
        int depth = 0;
        for (std::size_t i = path; i <= slash; ++i)
            if (text[i] == '/' && i != path) ++depth;
        f.depth = depth;
        return f;
    };
    if (starts_nocase(text, path, "../")) {
        std::size_t last = text.rfind('/', path_end - 1);
        finds.push_back(prefix_find(last));
        return;
    }
    for (std::size_t i = path; i < path_end; ++i)
        if (text[i] == '/') finds.push_back(prefix_find(i));
}
