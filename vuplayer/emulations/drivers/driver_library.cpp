// Finding, loading and caching the protocol driver libraries. A library,
// once opened, stays open for the life of the process; the SQL cache is a
// list keyed by the full path, the other families keep one entry per line.
#include "vuplayer/emulations/drivers/driver_library.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/install_root.h"
#include "platform/msgcat/msgcat.h"
#include "vuplayer/emulations/drivers/null_sql_driver.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/diagnostics/player_state.h"
#include "vuplayer/engine/external/external_library.h"

namespace {

// Turns a driver family and name into a library path, opens the library and hands out its entry
// function. SQL entries are shared by all lines through a list searched by path, while the other
// families store theirs in a table by family and line. At user start the device lines decide what
// is loaded; later requests fill whatever is still empty. Load failures go to user_error, and the
// code after those calls relies on them not returning.
constexpr int MAX_LINES = 16;
constexpr const char WEB_ON_DEMAND_NAME[] = "http";

struct SqlCacheNode {
    std::string path;
    vu_driver_entry entry;
    std::unique_ptr<SqlCacheNode> next;
};
std::unique_ptr<SqlCacheNode> sql_cache;  // newest first

// The row is the enumerator's value, so the 5 must match the number of DriverFamily values. The
// braces zero the table, and null means not loaded.
std::array<std::array<vu_driver_entry, MAX_LINES>, 5> line_slots{};
SqlConnectionCloser connection_closer = nullptr;
int shutdown_calls = 0;

// Returns a reference so that the loaders can assign through it. An index outside 0 to 15 stops
// the user here, whereas driver_slot answers null for it.
vu_driver_entry &slot(DriverFamily family, int line) {
    if (line < 0 || line >= MAX_LINES) program_error(242, "?", line);
    return line_slots[static_cast<int>(family)][static_cast<std::size_t>(line)];
}

void check_name(const char *name) {
    if (!is_driver_name_safe(name)) user_error(92, name != nullptr ? name : "");
}

// The catalog text (3, 6, number) with its identity and one argument.
std::string formatted_note(int number, const char *argument) {
    std::string identity = mc_get_msg_identity(0, CATALOG_SET_VU, SUBSET_USER, number);
    const char *format = mc_get_msg_text(CATALOG_SET_VU, SUBSET_USER, number);
    char text[1024];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The format comes from the catalog at run time, so the compiler cannot check it against the
    // argument. Text beyond 1023 characters is cut.
    std::snprintf(text, sizeof text, format, argument);
#pragma GCC diagnostic pop
    return identity + ": " + text;
}

// Opens the library of a family other than SQL and finds its entry.
vu_driver_entry open_family_library(const char *family, const char *name, const char *symbol, int open_error,
                                    int entry_error) {
    check_name(name);
    std::string path = driver_path(family, name);
    void *handle = open_library(path.c_str());
    if (handle == nullptr) {
        // The loader's message is copied into a string before anything else is called, so later
        // calls cannot change it.
        std::string loader = library_error();
        user_error(open_error, loader.c_str(), path.c_str());
    }
    auto entry = reinterpret_cast<vu_driver_entry>(find_symbol(handle, symbol));
    if (entry == nullptr) user_error(entry_error, path.c_str());
    return entry;
}

// A text shorter than the prefix compares unequal, so "htt" does not start with "http", while
// "httpx" does.
bool starts_with(const std::string &text, const char *prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

std::string driver_path(const char *family, const char *name) {
    std::string path = get_install_root();
    path += "/shlib/";
    path += family;
    path += "/lib";
    path += name != nullptr ? name : "";
    path += ".so";
    return path;
}

bool is_driver_server_type(const char *type) {
    if (type == nullptr || *type == '\0') return false;
    return std::strcmp(type, "DEFERRED") != 0 && std::strcmp(type, "http") != 0 && std::strcmp(type, "socket") != 0;
}

bool is_driver_name_safe(const char *name) {
    if (name == nullptr || *name == '\0') return false;
    // The test for ".." looks at the whole name, so "a..b" is refused too; single dots pass, as in
    // "sqlite3.1".
    return std::strchr(name, '/') == nullptr && std::strchr(name, '\\') == nullptr &&
           std::strstr(name, "..") == nullptr;
}

vu_driver_entry get_sql_driver(const char *type) {
    // This comes before the name check, so with no_device_io set even a name that check_name would
    // refuse gets the null driver.
    if (player_state().no_device_io) return null_sql_driver;
    check_name(type);
    std::string path = driver_path("sql", type);
    for (SqlCacheNode *node = sql_cache.get(); node != nullptr; node = node->next.get())
        if (node->path == path) return node->entry;
    void *handle = open_library(path.c_str());
    if (handle == nullptr) {
        std::string loader = library_error();
        struct stat info;
        // The note tells two cases apart: when stat fails, text 106 is used; when the file is
        // there but would not load, text 103 names the server type.
        std::string note = stat(path.c_str(), &info) != 0 ? catalog_text(SUBSET_USER, 106) : formatted_note(103, type);
        user_error(101, loader.c_str(), path.c_str(), note.c_str());
    }
    auto entry = reinterpret_cast<vu_driver_entry>(find_symbol(handle, VU_SQL_ENTRY));
    if (entry == nullptr) user_error(107, path.c_str());
    // The node is made only after both checks have passed, so a failed load leaves nothing in the
    // cache and the next request tries again.
    auto node = std::make_unique<SqlCacheNode>();
    node->path = std::move(path);
    node->entry = entry;
    // The old head must move into the new node first; assigning sql_cache before that would
    // destroy the existing list.
    node->next = std::move(sql_cache);
    sql_cache = std::move(node);
    return entry;
}

int init_sql_line(int line) {
    // at() throws std::out_of_range for a bad index; a negative line becomes a huge unsigned value
    // and is caught the same way.
    const DeviceLine &device = player_state().lines.at(static_cast<std::size_t>(line));
    // The entry is dropped on purpose: the call fills the cache and brings a load failure forward
    // to user start.
    if (is_driver_server_type(device.argument.c_str())) get_sql_driver(device.argument.c_str());
    return 0;
}

vu_driver_entry driver_slot(DriverFamily family, int line) {
    if (line < 0 || line >= MAX_LINES) return nullptr;
    return slot(family, line);
}

vu_driver_entry load_tuxedo_driver(int line) {
    // The slot is written only once an entry has been found, so a failing load leaves its former
    // value. The same holds for the other loaders.
    return slot(DriverFamily::tuxedo, line) = open_family_library("tuxedo", "tuxedo", VU_TUXEDO_ENTRY, 207, 208);
}

vu_driver_entry load_jolt_driver(int line) {
    return slot(DriverFamily::jolt, line) = open_family_library("jolt", "jolt", VU_JOLT_ENTRY, 170, 171);
}

vu_driver_entry load_iiop_driver(int line) {
    return slot(DriverFamily::iiop, line) = open_family_library("iiop", "iiop", VU_IIOP_ENTRY, 159, 160);
}

vu_driver_entry load_web_driver(int line, const char *name) {
    // The web driver needs no further library on Linux, so a failure names
    // the driver's own path.
    return slot(DriverFamily::web, line) = open_family_library("web", name, VU_WEB_ENTRY, 150, 151);
}

vu_driver_entry web_driver_of_line(int line) {
    vu_driver_entry entry = driver_slot(DriverFamily::web, line);
    // Null covers both an empty slot and a line out of range; the latter ends in program_error
    // when load_web_driver reaches slot.
    return entry != nullptr ? entry : load_web_driver(line, WEB_ON_DEMAND_NAME);
}

void init_driver_lines() {
    PlayerState &state = player_state();
    if (state.no_device_io) return;
    for (std::size_t i = 0; i < state.lines.size(); ++i) {
        const DeviceLine &line = state.lines[i];
        int index = static_cast<int>(i);
        if (line.type == DEVICE_SQLDB) {
            init_sql_line(index);
        } else if (line.type == DEVICE_SERVER) {
            // For web lines the whole argument names the library, so "httpx" loads
            // web/libhttpx.so. For Tuxedo and Jolt only the prefix counts: "joltish" still loads
            // jolt/libjolt.so. Anything else is taken as an SQL server type, and init_sql_line
            // skips "socket" and the empty argument.
            if (starts_with(line.argument, "tuxedo"))
                load_tuxedo_driver(index);
            else if (starts_with(line.argument, "http"))
                load_web_driver(index, line.argument.c_str());
            else if (starts_with(line.argument, "jolt"))
                load_jolt_driver(index);
            else
                init_sql_line(index);
        }
    }
}

void set_sql_connection_closer(SqlConnectionCloser closer) { connection_closer = closer; }

void sql_shutdown() {
    // The counter rises before the closer runs, so an exit started again from inside the closer
    // returns here at once.
    if (shutdown_calls++ > 0) return;
    if (connection_closer != nullptr) connection_closer();
    // The libraries stay open; only the cache's paths go.
    while (sql_cache != nullptr) sql_cache = std::move(sql_cache->next);
}

// Counts by walking the list, so it is 0 again after sql_shutdown although the libraries are still
// open.
int sql_driver_cache_size() {
    int count = 0;
    for (SqlCacheNode *node = sql_cache.get(); node != nullptr; node = node->next.get()) ++count;
    return count;
}
