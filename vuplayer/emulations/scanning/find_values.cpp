// Picking the values of http_find_values out of one scan of the response.
#include "vuplayer/emulations/scanning/find_values.h"

#include "vuplayer/emulations/scanning/redirect_prefix.h"
#include "vuplayer/emulations/scanning/response_finds.h"

// Replaces byte for byte, so the length and every offset stay the same.
std::string scannable_response(std::string_view bytes) {
    std::string text(bytes);
    for (char &c : text)
        if (c == '\0') c = static_cast<char>(254);
    return text;
}

namespace {

std::optional<std::string> redirect_value(std::string_view text, const std::vector<Find> &finds, const FindRequest &r,
                                          const std::optional<std::string> &directory) {
    for (const Find &f : finds) {
        if (f.type != FIND_REDIRECT_PREFIX || f.name(text) != r.name) continue;
        std::string_view prefix = f.value(text);
        // The path "/a/b/" gives "/" at depth 0, "/a/" at 1 and "/a/b/" at 2, so occurrence 2
        // takes "/a/b/". A relative prefix skips this depth test.
        if (prefix_is_absolute(prefix) && f.depth != r.occurrence) continue;
        if (std::optional<std::string> resolved = resolve_redirect_prefix(prefix, directory)) return resolved;
    }
    return std::nullopt;
}

// The count rises only on a match of both type and name, so repeated names are numbered in text
// order. An occurrence below 1 matches nothing, nor does a type that combines several bits. A find
// without a value gives an empty string, which differs from no result.
std::optional<std::string> nth_value(std::string_view text, const std::vector<Find> &finds, const FindRequest &r) {
    int seen = 0;
    for (const Find &f : finds)
        if (f.type == r.type && f.name(text) == r.name && ++seen == r.occurrence) return std::string(f.value(text));
    return std::nullopt;
}

}  // namespace

std::vector<std::optional<std::string>> find_values(std::string_view text, const std::vector<FindRequest> &requests,
                                                    const std::optional<std::string> &directory) {
    int types = 0;
    // One scan serves all requests. An unknown type bit in a single request therefore leaves all
    // of them without results, because all_data then returns no finds.
    for (const FindRequest &r : requests) types |= r.type;
    std::vector<Find> finds = all_data(text, types);
    std::vector<std::optional<std::string>> values;
    values.reserve(requests.size());
    for (const FindRequest &r : requests)
        values.push_back(r.type == FIND_REDIRECT_PREFIX ? redirect_value(text, finds, r, directory)
                                                        : nth_value(text, finds, r));
    return values;
}
