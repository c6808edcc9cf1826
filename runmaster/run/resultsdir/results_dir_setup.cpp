// initresdir and the directory tests it uses. The previous run user list is
// a file a user may have edited: its counts and numbers are taken as far as
// they read, and only plain letters make file names.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/run/resultsdir/results_dir.h"

namespace {

// Prepares the results directory for a run. A missing directory is made and needs no more work; an
// existing one is probed by creating a file, and then the user files named by the previous run's
// list are removed. The list lies beside the results directory, and its text is checked before a
// file name is built from it.
constexpr mode_t kDirectoryMode = 0750;
constexpr int kLargestUserNumber = 999999;

// Removes "<dir>/<letter><number %03d>" when it exists.
void remove_user_file(const std::string &dir, char letter, int user_number) {
    char name[32];
    std::snprintf(name, sizeof name, "/%c%03d", letter, user_number);
    std::string path = dir + name;
    struct stat info {};
    // lstat looks at a symbolic link itself, as unlink does, so a link is removed and its target
    // stays.
    if (lstat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) master_fatal_system(1, 8, path.c_str());
        return;
    }
    if (S_ISDIR(info.st_mode)) return;  // never a user file
    if (unlink(path.c_str()) != 0 && errno != ENOENT) master_fatal_system(1, 7, path.c_str());
}

void preremove(const std::string &dir, const std::string &letters) {
    std::string list = agent_log_path(dir, "run_userlist");
    std::FILE *in = std::fopen(list.c_str(), "re");
    if (in == nullptr) {
        if (errno == ENOENT || errno == ENOTDIR) return;
        master_fatal_system(1, 6, list.c_str());
    }
    int users = 0;
    // Skips the first word and reads the count after it. An empty file gives EOF, which the
    // warning reports as 0 items.
    int items = std::fscanf(in, "%*s %d", &users);
    if (items != 1) {
        master_warning(19, list.c_str(), items < 0 ? 0 : items);
        std::fclose(in);
        return;
    }
    for (int i = 0; i < users; ++i) {
        int number = -1;
        // The letter after the number is read and dropped; the line end is skipped by the next %d.
        items = std::fscanf(in, "%d%*c", &number);
        if (items == EOF) {
            // The list ends before its count: one warning, not one per
            // missing line.
            master_warning(20, list.c_str(), i + 2, 0);
            break;
        }
        if (items != 1 || number < 0 || number > kLargestUserNumber) {
            master_warning(20, list.c_str(), i + 2, items == 1 ? 0 : items);
            // Text such as "abc" is still unread after a failed %d. Without this skip each later
            // round would stop at the same place.
            std::fscanf(in, "%*[^\n]");
            continue;
        }
        for (char letter : letters)
            if (std::isalnum(static_cast<unsigned char>(letter))) remove_user_file(dir, letter, number);
    }
    std::fclose(in);
}

}  // namespace

// The ".." is resolved through the results directory, so that directory must exist before the path
// can be used.
std::string agent_log_dir(const std::string &results_dir) { return results_dir + "/../agentlogfiles"; }

std::string agent_log_path(const std::string &results_dir, const char *name) {
    return agent_log_dir(results_dir) + "/" + name;
}

int directory_is_writable(const std::string &path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return 0;
    std::string probe = path + "/.e001.XXXXXX";
    // mkostemp writes the chosen name into probe, and the unlink below needs that name.
    int fd = mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return 0;
    close(fd);
    if (unlink(probe.c_str()) != 0) {
        if (errno != ENOENT && errno != 0) master_fatal_system(1, 4, probe.c_str());
        master_warning(80, probe.c_str(), errno);
    }
    return 1;
}

int directory_is_empty(const std::string &path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return 0;
    DIR *dir = opendir(path.c_str());
    if (dir == nullptr) master_fatal_system(1, 321, path.c_str());
    int empty = 1;
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // must start at 0.
    errno = 0;
    while (dirent *entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = 0;
            break;
        }
    }
    if (empty && errno != 0) {
        // closedir may change errno, so the readdir error is kept for the report.
        int saved = errno;
        closedir(dir);
        errno = saved;
        master_fatal_system(1, 322, path.c_str());
    }
    closedir(dir);
    return empty;
}

int initresdir(const std::string &results_dir, const std::string &preremove_letters) {
    struct stat info {};
    if (stat(results_dir.c_str(), &info) != 0) {
        // mkdir makes one level only: a missing parent also ends in error 9.
        if (errno != ENOENT || mkdir(results_dir.c_str(), kDirectoryMode) != 0)
            master_fatal_system(1, 9, results_dir.c_str());
        return 1;
    }
    if (!S_ISDIR(info.st_mode)) {
        errno = 0;
        master_fatal_user(16, results_dir.c_str());
    }
    if (!directory_is_writable(results_dir)) {
        if (errno == 0) errno = EACCES;
        master_fatal_system(1, 5, results_dir.c_str());
    }
    if (!preremove_letters.empty()) preremove(results_dir, preremove_letters);
    return 0;
}
