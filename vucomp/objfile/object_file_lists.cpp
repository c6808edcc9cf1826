// The grammar-gathered lists of the object file, kept in the order they are
// made and handed to the writer newest first.
#include "vucomp/objfile/object_file_lists.h"

#include <utility>

namespace vuobj {

namespace {

// These five lists grow in the order the add functions are called and keep their entries after
// collection, so reset_object_file_lists must run before another compilation.
std::vector<DatapoolConfig> datapools;
std::vector<std::string> sync_points;
std::vector<ServerEntry> servers;
std::vector<std::string> idl_repositories;
std::vector<CookieCache> cookie_caches;

template <typename T>
std::vector<T> newest_first(const std::vector<T> &made) {
    // Copies through reverse iterators, so a, b, c comes out as c, b, a and the source list keeps
    // its order.
    return std::vector<T>(made.rbegin(), made.rend());
}

}  // namespace

void add_datapool_config(DatapoolConfig config) { datapools.push_back(std::move(config)); }

uint32_t add_sync_point(const char *name) {
    sync_points.emplace_back(name);
    // The size after the append is the number. In the collected list, number n of count stands at
    // index count - n: of three, number 1 is at index 2.
    return static_cast<uint32_t>(sync_points.size());
}

uint32_t sync_point_count() { return static_cast<uint32_t>(sync_points.size()); }

void add_server_entry(const char *label, const char *value) { servers.push_back({label, value}); }
void add_idl_repository(const char *name) { idl_repositories.emplace_back(name); }
void add_cookie_cache(CookieCache cache) { cookie_caches.push_back(std::move(cache)); }

// Replaces whatever the contents held in these five fields.
void collect_object_file_lists(ObjectFileContents &contents) {
    contents.datapools = newest_first(datapools);
    contents.sync_points = newest_first(sync_points);
    contents.servers = newest_first(servers);
    contents.idl_repositories = newest_first(idl_repositories);
    contents.cookie_caches = newest_first(cookie_caches);
}

void reset_object_file_lists() {
    datapools.clear();
    sync_points.clear();
    servers.clear();
    idl_repositories.clear();
    cookie_caches.clear();
}

}  // namespace vuobj
