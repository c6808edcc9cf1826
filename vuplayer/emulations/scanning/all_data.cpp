// The scan of one response for an OR of find types: each scanner runs once
// and the finds are merged by their place in the text.
#include <algorithm>
#include <cstdio>

#include "vuplayer/emulations/scanning/response_finds.h"

namespace {

struct Scanner {
    int type;
    void (*scan)(std::string_view, std::vector<Find> &);
};
constexpr Scanner SCANNERS[] = {
    {FIND_INPUT, &scan_input_fields},
    {FIND_LINK, &scan_links},
    {FIND_COOKIE, &scan_cookies},
    {FIND_LOCATION, &scan_location_parameters},
    {FIND_REDIRECT_PREFIX, &scan_redirect_prefixes},
};

}  // namespace

std::vector<Find> all_data(std::string_view text, int types) {
    std::vector<Find> finds;
    unsigned unknown = static_cast<unsigned>(types) & ~static_cast<unsigned>(FIND_KNOWN_TYPES);
    if (unknown != 0) {
        // Report the lowest bit that no scanner serves.
        std::fprintf(stderr, "all_data(): unknown type: %d\n", static_cast<int>(unknown & (~unknown + 1)));
        return finds;
    }
    for (const Scanner &s : SCANNERS)
        if ((types & s.type) != 0) s.scan(text, finds);
    std::stable_sort(finds.begin(), finds.end(),
                     [](const Find &a, const Find &b) { return a.position() < b.position(); });
    return finds;
}
