// Dynamic loading for external_C names: thin wrappers over dlopen and
// dlsym, the library name list, and the lookup the loader calls for every
// external routine and datum of a script.
#include "vuplayer/engine/external/external_library.h"

#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "common/install_root.h"
#include "vuplayer/engine/loader/load_error.h"
#include "vuplayer/engine/loader/loaded_script.h"

namespace {

// Opens C libraries and finds names in them, keeping the text of the last failure for callers.
// lookup_external_symbol ties the parts together: on first use it registers and opens the library
// and stores the handle in the VuLibrary, so later lookups go straight to the symbol. The name
// list and error text are process-wide, without locking.
constexpr const char DATA_ACCESSOR_PREFIX[] = "addr_";

std::vector<std::string> &library_names() {
    static std::vector<std::string> names;
    return names;
}

std::string &last_error() {
    static std::string text;
    return text;
}

// dlerror clears its message when read, so the text is copied at once and library_error can return
// it repeatedly.
void note_error() {
    const char *text = dlerror();
    last_error() = text != nullptr ? text : "";
}

}  // namespace

void *open_library(const char *path) {
    std::string name = library_file_name(path);
    void *handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_GLOBAL);
    if (handle == nullptr) note_error();
    return handle;
}

void close_library(void *handle) {
    if (handle != nullptr && dlclose(handle) != 0) note_error();
}

void *find_symbol(void *handle, const char *name) {
    // Discards an older message, so that a failure noted below belongs to this lookup.
    dlerror();
    void *symbol = dlsym(handle, name);
    if (symbol == nullptr) note_error();
    return symbol;
}

std::string library_error() { return last_error(); }

int register_library(const char *name) {
    std::vector<std::string> &names = library_names();
    // Names are only appended, so an index once handed out stays valid.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    names.emplace_back(name);
    return static_cast<int>(names.size() - 1);
}

int registered_library_count() { return static_cast<int>(library_names().size()); }

void *lookup_external_symbol(const char *name, VuLibrary &library, bool data, std::string *error) {
    if (library.handle == nullptr) {
        register_library(library.path.c_str());
        library.handle = open_library(library.path.c_str());
        if (library.handle == nullptr) load_user_error(load_errors::LIBRARY_OPEN, {library_error(), library.path});
    }
    void *found = nullptr;
    if (!data) {
        found = find_symbol(library.handle, name);
    } else {
        // A datum is reached through a function: for "count" the symbol is "addr_count", and it is
        // called here, during the lookup.
        std::string accessor = std::string(DATA_ACCESSOR_PREFIX) + name;
        void *routine = find_symbol(library.handle, accessor.c_str());
        if (routine != nullptr) {
            auto get_address = reinterpret_cast<void *(*)()>(routine);
            found = get_address();
            // dlsym succeeded in this case and left no message, so the text is supplied here.
            if (found == nullptr) last_error() = accessor + " returned no address";
        }
    }
    if (found == nullptr && error != nullptr) *error = library_error();
    return found;
}

std::string erp_player_path() { return std::string(get_install_root()) + ERP_LIBRARY_SUFFIX; }

bool is_erp_player_path(const char *path) {
    std::size_t length = std::strlen(path);
    std::size_t suffix = sizeof ERP_LIBRARY_SUFFIX - 1;
    // The length test comes first because a shorter path would put the comparison before its
    // start.
    return length >= suffix && std::strcmp(path + length - suffix, ERP_LIBRARY_SUFFIX) == 0;
}
