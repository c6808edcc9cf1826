// Message catalog lookup. The table is indexed once, on first use, by
// (identity, set, subset, number); a program's own text wins over a shared
// one (identity 0). Results live in small per-thread rings of buffers, so a
// text stays valid across the next few calls as well as until the next one.
#include "platform/msgcat/msgcat.h"

#include <cstdio>
#include <map>
#include <tuple>

#include "platform/msgcat/catalog_entry.h"

namespace {

using Key = std::tuple<int, int, int, int>;

int current_identity = 0;

const std::map<Key, const char *> &catalog_index() {
    static const std::map<Key, const char *> index = [] {
        std::map<Key, const char *> m;
        int count = 0;
        const msgcat::CatalogEntry *e = msgcat::catalog_entries(&count);
        for (int i = 0; i < count; ++i) m.emplace(Key{e[i].identity, e[i].set, e[i].subset, e[i].number}, e[i].text);
        return m;
    }();
    return index;
}

const char *find_text(int set, int subset, int number) {
    const auto &index = catalog_index();
    auto it = index.find(Key{current_identity, set, subset, number});
    if (it == index.end()) it = index.find(Key{0, set, subset, number});
    return it == index.end() ? nullptr : it->second;
}

const char *identity_tag() {
    int count = 0;
    const msgcat::CatalogIdentity *ids = msgcat::catalog_identities(&count);
    for (int i = 0; i < count; ++i)
        if (ids[i].identity == current_identity) return ids[i].tag;
    return "MC";
}

constexpr int ring_size = 4;

char *next_buffer() {
    thread_local char ring[ring_size][128];
    thread_local int next = 0;
    char *buffer = ring[next];
    next = (next + 1) % ring_size;
    return buffer;
}

}  // namespace

extern "C" int mc_set_pid(int identity) {
    current_identity = identity;
    return 0;
}

extern "C" const char *mc_get_msg_text(int set, int subset, int number) {
    if (const char *text = find_text(set, subset, number)) return text;
    // An unknown message gives a text with no conversions, so the caller's
    // arguments are never read.
    char *buffer = next_buffer();
    std::snprintf(buffer, 128, "message %d.%d.%d of catalog %d is not in the catalog", set, subset, number,
                  current_identity);
    return buffer;
}

extern "C" const char *mc_get_msg_identity(int, int set, int subset, int number) {
    char *buffer = next_buffer();
    std::snprintf(buffer, 128, "%s-%d%d-%03d", identity_tag(), set, subset, number);
    return buffer;
}
