// The private temporary folder of one compilation.
#include "vucomp/driver/temporary_folder.h"

#include <cstdlib>
#include <vector>

#include "vucomp/driver/diagnostics.h"
#include "vucomp/driver/removable_paths.h"

namespace {

constexpr int TEMPORARY_UNUSABLE = 2;  // set 4, subset 8

std::string folder;

}  // namespace

const std::string &private_temporary_folder() {
    if (!folder.empty()) return folder;
    const char *tmp = std::getenv("TMPDIR");
    // An unset, empty or relative TMPDIR falls back to /tmp, so the folder's path is absolute:
    // "work" gives "/tmp/vucomp-XXXXXX".
    std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    std::string pattern = base + "/vucomp-XXXXXX";
    // mkdtemp overwrites the six X's in place, so it gets a writable, NUL-terminated copy, while
    // pattern keeps the template for the error message.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    errno = 0;
    if (mkdtemp(name.data()) == nullptr) system_error(4, TEMPORARY_UNUSABLE, pattern.c_str());
    folder = name.data();
    if (!record_removable_folder(folder.c_str())) system_error(4, TEMPORARY_UNUSABLE, folder.c_str());
    return folder;
}

std::string temporary_path(const char *name) { return private_temporary_folder() + "/" + name; }

void forget_temporary_folder_for_tests() { folder.clear(); }
