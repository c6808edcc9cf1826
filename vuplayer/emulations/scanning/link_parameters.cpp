// Link parameters: the query parameters of the nearest link tag at each
// step: "<A " and "<go " (HREF), "<FRAME " (SRC), "<FORM " (ACTION), whose
// values count only when quoted, and "<META " (URL=, running to the next
// double quote, usually inside its CONTENT attribute).
#include "vuplayer/emulations/scanning/markup_text.h"

namespace {

struct LinkTag {
    std::string_view opener;
    std::string_view attribute;  // empty: the META form
};
constexpr LinkTag LINK_TAGS[] = {
    {"<A ", "HREF"}, {"<go ", "HREF"}, {"<FRAME ", "SRC"}, {"<META ", ""}, {"<FORM ", "ACTION"},
};

// The URL of a META tag: after "URL=" inside the tag, to the next double quote.
bool meta_url(std::string_view text, std::size_t from, const Tag &tag, std::size_t *start, std::size_t *end) {
    std::size_t url = find_nocase(text, "URL=", from, tag.end);
    if (url == NOT_FOUND) return false;
    *start = url + 4;
    std::size_t quote = text.find('"', *start);
    *end = quote == NOT_FOUND ? text.size() : quote;
    return true;
}

}  // namespace

void scan_links(std::string_view text, std::vector<Find> &finds) {
    // The next place of each opener, searched again only once passed.
    constexpr std::size_t TAG_COUNT = sizeof LINK_TAGS / sizeof LINK_TAGS[0];
    std::size_t next[TAG_COUNT];
    for (std::size_t k = 0; k < TAG_COUNT; ++k) next[k] = find_nocase(text, LINK_TAGS[k].opener, 0);
    std::size_t at = 0;
    while (true) {
        const LinkTag *nearest = nullptr;
        std::size_t nearest_at = NOT_FOUND;
        for (std::size_t k = 0; k < TAG_COUNT; ++k) {
            if (next[k] != NOT_FOUND && next[k] < at) next[k] = find_nocase(text, LINK_TAGS[k].opener, at);
            if (next[k] < nearest_at) {
                nearest_at = next[k];
                nearest = &LINK_TAGS[k];
            }
        }
        if (nearest == nullptr) return;
        std::size_t from = nearest_at + nearest->opener.size();
        Tag tag = read_tag(text, from);
        std::size_t start = 0, end = 0;
        if (nearest->attribute.empty()) {
            if (meta_url(text, from, tag, &start, &end)) split_query(text, start, end, FIND_LINK, true, finds);
        } else if (const Attribute *a = find_attribute(text, tag, nearest->attribute); a != nullptr && a->quoted) {
            split_query(text, a->value_start, a->value_start + a->value_length, FIND_LINK, true, finds);
        }
        // A tag that runs to the text's end has nothing after it to scan
        // (and reading it again from every opener inside it would take
        // time quadratic in the text).
        if (tag.end >= text.size()) return;
        at = from;
    }
}
