// The attached-files directory of a launched run and its numbered
// subdirectories ("<base>/<n>"), one per computer of the run.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/run/resultsdir/results_dir.h"

namespace {

constexpr std::size_t kPathLimit = 260;
constexpr mode_t kDirectoryMode = 0750;

bool made_dir0 = false;
std::string dir0_path;  // absolute: the final clean-up may run in another folder

// The path from the root, taken while the working folder is still the one
// the path was given in.
std::string path_from_root(const std::string &path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// A run that ended without its clean-up (its master was killed) leaves the
// numbered folders it made; those that stayed empty hold nothing of it and
// go, so that the next run in the folder can start.
void remove_empty_numbered_folders(const std::string &base) {
    DIR *dir = opendir(base.c_str());
    if (dir == nullptr) return;
    while (const dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string path = base + "/" + name;
        struct stat info {};
        if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && directory_is_empty(path)) rmdir(path.c_str());
    }
    closedir(dir);
}

}  // namespace

std::string attached_files_dir(const std::string &base, int index) {
    const std::string number = std::to_string(index);
    const std::size_t length = base.size() + number.size() + 2;
    if (length > kPathLimit) {
        errno = 0;
        master_fatal_user(181, static_cast<int>(length), static_cast<int>(kPathLimit), base.c_str());
    }
    const std::string path = index < 0 ? base : base + "/" + number;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        if (mkdir(path.c_str(), kDirectoryMode) != 0) master_fatal_system(1, 324, path.c_str());
        if (index == 0) {
            made_dir0 = true;
            dir0_path = path_from_root(path);
        }
        return path;
    }
    errno = 0;
    if (!S_ISDIR(info.st_mode)) master_fatal_user(183, path.c_str());
    if (!directory_is_writable(path)) {
        if (errno == 0) errno = EACCES;
        master_fatal_system(1, 323, path.c_str());
    }
    if (index < 0) remove_empty_numbered_folders(path);
    if (!directory_is_empty(path)) {
        errno = 0;
        master_fatal_user(182, path.c_str());
    }
    return path;
}

void remove_attached_files_dir0() {
    if (!made_dir0 || !directory_is_empty(dir0_path)) return;
    if (rmdir(dir0_path.c_str()) != 0) master_warning(84, dir0_path.c_str(), errno);
    made_dir0 = false;
}

void reset_results_dir_for_tests() {
    made_dir0 = false;
    dir0_path.clear();
}
