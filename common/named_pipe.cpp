/*
 * Maps Windows pipe names to FIFOs in one per-user folder. A name is matched against the two
 * prefixes; on a match its last part is checked, the folder is created or verified, and the two
 * are joined into the path that create_pipe_fifo expects. Names without the prefix pass through
 * without touching the disk.
 */
#include "common/named_pipe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/settings/common_settings.h"

namespace {

// The word must be in upper case, since only the text's letters are folded.
bool equals_ignoring_case(const std::string &text, std::size_t at, const char *word) {
    std::size_t n = std::strlen(word);
    if (text.size() < at + n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char c = text[at + i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != word[i]) return false;
    }
    return true;
}

// Length of the "\\.\PIPE\" or "//./PIPE/" prefix, or 0.
std::size_t pipe_prefix_length(const std::string &name) {
    for (char sep : {'\\', '/'}) {
        std::string start{sep, sep, '.', sep};
        // The size test comes before name[8] is read. One separator must be used throughout, so
        // "\\.\PIPE/X" is not a pipe name.
        if (name.compare(0, 4, start) == 0 && equals_ignoring_case(name, 4, "PIPE") && name.size() > 8 &&
            name[8] == sep)
            return 9;
    }
    return 0;
}

}  // namespace

bool is_named_pipe_name(const std::string &name) { return pipe_prefix_length(name) != 0; }

std::string pipe_folder() {
    const char *setting = common_setting(CommonSetting::ZR_PIPE_DIR);
    if (setting != nullptr && setting[0] != '\0') return setting;
    const char *tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    return base + "/zr-pipes-" + std::to_string(geteuid());
}

bool ensure_pipe_folder(std::string *error) {
    std::string folder = pipe_folder();
    // An existing entry is no error yet; the checks below decide whether it will do.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = folder + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // lstat does not follow a symbolic link, so a link in the folder's place fails the S_ISDIR
    // test.
    if (lstat(folder.c_str(), &st) != 0) {
        *error = folder + ": " + std::strerror(errno);
        return false;
    }
    // 022 covers the write bits of group and others: mode 0755 passes, 0777 is refused.
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 022) != 0) {
        *error = folder + ": not a private folder of this user";
        return false;
    }
    return true;
}

std::optional<std::string> map_pipe_path(const std::string &name, std::string *error) {
    std::size_t prefix = pipe_prefix_length(name);
    if (prefix == 0) return name;
    std::string pipe = name.substr(prefix);
    if (pipe.empty() || pipe == "." || pipe == ".." || pipe.find_first_of("/\\") != std::string::npos) {
        *error = name + ": not a usable pipe name";
        return std::nullopt;
    }
    if (!ensure_pipe_folder(error)) return std::nullopt;
    return pipe_folder() + "/" + pipe;
}

int create_pipe_fifo(const std::string &path) {
    struct stat st {};
    // Only a FIFO is removed; another kind of file stays and makes mkfifo fail with EEXIST.
    if (lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) unlink(path.c_str());
    return mkfifo(path.c_str(), 0600);
}
