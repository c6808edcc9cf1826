// The library name list and compile-time binding of external_C names. The
// libraries are outside code chosen by the user; each is opened once, on
// first use, with every symbol bound at once (RTLD_NOW), so a library that
// cannot load is reported here rather than at a later call.
#include "vucomp/calls/external_libraries.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/install_root.h"
#include "vucomp/driver/diagnostics.h"

namespace {

struct LibraryEntry {
    std::string name;  // as registered: the object file's library table text
    void *handle = nullptr;
    std::string open_error;  // set once opening failed: not tried again
};

std::vector<LibraryEntry> libraries;
std::vector<int> extern_libs;  // the "-e" libraries, command-line order
int erp_index = -1;            // the ZeRevIzoruv library once registered

constexpr const char DATA_ACCESSOR_PREFIX[] = "addr_";

// Opens a library on first use; null (with entry.open_error) on failure.
void *open_entry(LibraryEntry &entry) {
    if (entry.handle == nullptr && entry.open_error.empty()) {
        std::string file = library_file_name(entry.name.c_str());
        entry.handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (entry.handle == nullptr) {
            const char *text = dlerror();
            entry.open_error = text ? text : "cannot open the library";
        }
    }
    return entry.handle;
}

// A routine by its symbol; a datum through its accessor addr_<name>(),
// which must return a non-null address.
bool library_has(void *handle, const char *name, int mode) {
    if (!(mode & RESOLVE_DATA)) return dlsym(handle, name) != nullptr;
    std::string accessor = std::string(DATA_ACCESSOR_PREFIX) + name;
    void *symbol = dlsym(handle, accessor.c_str());
    if (symbol == nullptr) return false;
    auto address_of = reinterpret_cast<void *(*)()>(symbol);
    return address_of() != nullptr;
}

}  // namespace

void parse_extern_libs(const char *text) {
    if (text == nullptr) return;
    const char *p = text;
    while (*p != '\0') {
        size_t length = strcspn(p, ", \t");
        if (length > 0) {
            int index = register_library(std::string(p, length).c_str());
            if (std::find(extern_libs.begin(), extern_libs.end(), index) == extern_libs.end()) {
                extern_libs.push_back(index);
            }
        }
        p += length;
        if (*p != '\0') ++p;
    }
}

int register_library(const char *name) {
    for (size_t i = 0; i < libraries.size(); ++i) {
        if (libraries[i].name == name) return static_cast<int>(i);
    }
    libraries.push_back(LibraryEntry{name, nullptr, {}});
    return static_cast<int>(libraries.size() - 1);
}

int library_count() { return static_cast<int>(libraries.size()); }

const char *library_name(int index) {
    if (index < 0 || index >= library_count()) return nullptr;
    return libraries[index].name.c_str();
}

std::string erp_player_path() { return std::string(get_install_root()) + ERP_LIBRARY_SUFFIX; }

int resolve_external(const char *name, int mode) {
    if (mode & RESOLVE_ERP_FIRST) {
        if (erp_index < 0) erp_index = register_library(erp_player_path().c_str());
        // A missing ZeRevIzoruv library only means the name is looked for
        // in the "-e" libraries.
        if (void *handle = open_entry(libraries[erp_index])) {
            if (library_has(handle, name, mode)) return erp_index;
        }
    }
    if (extern_libs.empty()) user_error(3, 132);
    for (int index : extern_libs) {
        LibraryEntry &entry = libraries[index];
        void *handle = open_entry(entry);
        if (handle == nullptr) user_error(3, 131, entry.open_error.c_str(), entry.name.c_str());
        if (library_has(handle, name, mode)) return index;
    }
    user_error(3, 133, name);
}

void reset_external_libraries() {
    for (LibraryEntry &entry : libraries) {
        if (entry.handle != nullptr) dlclose(entry.handle);
    }
    libraries.clear();
    extern_libs.clear();
    erp_index = -1;
}
