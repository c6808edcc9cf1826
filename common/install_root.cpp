// Install root and PATH set-up.
#include "common/install_root.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/memory.h"

namespace {

bool environment_converted = false;
bool root_read = false;
std::string root_cache;
std::string root_dos_cache;

bool is_path_separator(char c) { return c == ':' || c == ';'; }

// True when the folder stands in the PATH value as a whole element: it
// begins the value or follows a separator, and the value ends or has a
// separator right after it. Every occurrence is tried, so a folder that is
// first seen inside a longer element and later as a whole one counts.
bool path_has_element(const std::string &path, const std::string &directory) {
    for (std::size_t at = path.find(directory); at != std::string::npos; at = path.find(directory, at + 1)) {
        std::size_t end = at + directory.size();
        bool starts_element = at == 0 || is_path_separator(path[at - 1]);
        bool ends_element = end == path.size() || is_path_separator(path[end]);
        if (starts_element && ends_element) return true;
    }
    return false;
}

}  // namespace

char *oem_to_ansi_dup(const char *text) {
    if (text == nullptr) text = "";
    std::size_t length = std::strlen(text);
    char *copy = static_cast<char *>(safe_malloc(2 * length + 1));
    std::memcpy(copy, text, length + 1);
    return copy;
}

char **oem_to_ansi_vector(char *const *vector) {
    std::size_t count = 0;
    while (vector != nullptr && vector[count] != nullptr) ++count;
    char **copy = static_cast<char **>(safe_calloc(count + 1, sizeof(char *)));
    for (std::size_t i = 0; i < count; ++i) copy[i] = oem_to_ansi_dup(vector[i]);
    if (count > 0) environment_converted = true;
    return copy;
}

const char *get_install_root() {
    if (!root_read) {
        root_read = true;
        const char *value = std::getenv("VELM_ZRHOME");
        if (value == nullptr) {
            root_cache.clear();
        } else if (environment_converted) {
            root_cache = value;
        } else {
            char *converted = oem_to_ansi_dup(value);
            root_cache = converted;
            std::free(converted);
        }
        root_dos_cache = drive_letter_form(root_cache);
    }
    return root_cache.c_str();
}

const char *get_install_root_dos() {
    get_install_root();
    return root_dos_cache.c_str();
}

std::string drive_letter_form(const std::string &path) {
    bool drive_form =
        path.size() >= 3 && path[0] == '/' && std::isalpha(static_cast<unsigned char>(path[1])) && path[2] == '=';
    if (!drive_form) return path;
    std::string dos = path.substr(1);
    dos[1] = ':';
    return dos;
}

void add_root_to_path(const char *directory) {
    if (directory == nullptr) directory = get_install_root();
    // An empty folder would become an empty PATH element, which makes the
    // program search the current folder: add nothing instead.
    if (directory == nullptr || directory[0] == '\0') return;
    const char *old_value = std::getenv("PATH");
    std::string old_path = old_value != nullptr ? old_value : "";
    if (path_has_element(old_path, directory)) return;
    std::string new_path = directory;
    if (old_path.empty()) {
        // With PATH unset the search would have used the system's default
        // path; keep it rather than leave a trailing empty element.
        char defaults[256];
        std::size_t n = confstr(_CS_PATH, defaults, sizeof defaults);
        if (n > 0 && n <= sizeof defaults) new_path += std::string(":") + defaults;
    } else {
        new_path += ":" + old_path;
    }
    setenv("PATH", new_path.c_str(), 1);
}

void reset_install_root_cache_for_tests() {
    root_read = false;
    root_cache.clear();
    root_dos_cache.clear();
}
