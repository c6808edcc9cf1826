// The VU file table and its set-up: standard streams of the services
// library (or, with "-r", the per-user files "o", "e" and "i"), the null
// stream, the user directory, closing at script end and at exit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vusvc/vusvc.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/diagnostics/player_state.h"
#include "vuplayer/engine/vufiles/vu_file_table.h"
#include "vuplayer/engine/vufiles/vufiles_builtins.h"

namespace {

constexpr std::size_t FIRST_SIZE = 12;
constexpr std::size_t GROWTH = 12;
constexpr mode_t USER_DIR_MODE = 0700;  // the owner's only

struct FileTableState {
    bool ready = false;
    bool closed = false;
    bool redirected = false;
    std::vector<VuFileEntry> entries;
    std::FILE *null_stream = nullptr;
    std::FILE *services[3] = {nullptr, nullptr, nullptr};
};

// The table lives for the process and is never destroyed: the services
// library and the exit path use its streams and paths to the very end.
FileTableState &state() {
    static FileTableState *s = new FileTableState;
    return *s;
}

void set_path(VuFileEntry &entry, const std::string &path) {
    std::free(entry.path);
    entry.path = strdup(path.c_str());
}

void free_entry(VuFileEntry &entry) {
    entry.mode = 0;
    std::free(entry.path);
    entry.path = nullptr;
    entry.stream = nullptr;
}

// Descriptor 0, 1 or 2 of the process onto "/dev/null".
void null_descriptor(int target, int flags) {
    int fd = open("/dev/null", flags | O_CLOEXEC);
    if (fd < 0) return;
    if (fd != target) {
        dup2(fd, target);
        close(fd);
    }
}

void prepare_user_directory(const std::string &dir) {
    struct stat info {};
    if (stat(dir.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) user_error(216, dir.c_str());
        return;
    }
    if (errno != ENOENT || mkdir(dir.c_str(), USER_DIR_MODE) != 0) system_error(88, dir.c_str());
}

void output_text(std::FILE *stream, const char *text) {
    if (stream != nullptr && text != nullptr) tss_fwrite(text, 1, std::strlen(text), stream);
}

void write_error_text(const char *text) {
    FileTableState &s = state();
    if (!s.ready || s.entries[2].stream == nullptr) {
        tss_eprint(text);
        return;
    }
    output_text(s.entries[2].stream, text);
}

void write_output_text(const char *text) {
    FileTableState &s = state();
    if (!s.ready || s.entries[1].stream == nullptr) {
        tss_print(text);
        return;
    }
    output_text(s.entries[1].stream, text);
}

// With "-r": the process's own output goes to /dev/null and the services'
// standard streams move to the per-user files.
void redirect_standard_streams(FileTableState &s) {
    null_descriptor(1, O_WRONLY);
    null_descriptor(2, O_WRONLY);
    std::string out = per_user_file_path('o');
    std::FILE *stream = tss_freopen_stdout(out.c_str());
    if (stream == nullptr) system_error(89, out.c_str());
    s.entries[1].stream = stream;
    set_path(s.entries[1], out);
    std::string err = per_user_file_path('e');
    stream = tss_freopen_stderr(err.c_str());
    if (stream == nullptr) system_error(89, err.c_str());
    tss_setbuf(stream, nullptr);
    s.entries[2].stream = stream;
    set_path(s.entries[2], err);
    std::string in = per_user_file_path('i');
    stream = tss_freopen_stdin(in.c_str());
    if (stream == nullptr) {
        // Nothing reads the terminal; the script sees descriptor 0 as closed.
        null_descriptor(0, O_RDONLY);
        free_entry(s.entries[0]);
    } else {
        s.entries[0].stream = stream;
        set_path(s.entries[0], in);
    }
    s.redirected = true;
}

}  // namespace

std::string per_user_file_path(char letter) {
    const PlayerState &player = player_state();
    char name[32];
    std::snprintf(name, sizeof name, "/%c%03ld", letter, player.user_id);
    return player.user_dir + name;
}

std::vector<VuFileEntry> &vu_file_entries() { return state().entries; }

void init_vu_files() {
    FileTableState &s = state();
    if (s.ready) return;
    s.entries.assign(FIRST_SIZE, VuFileEntry{});
    s.entries[0].mode = VU_FILE_READABLE;
    for (std::size_t i = 1; i < VU_FILE_RESERVED; ++i) s.entries[i].mode = VU_FILE_WRITABLE;
    s.null_stream = std::fopen("/dev/null", "we");
    if (s.null_stream == nullptr) system_error(87);
    const PlayerState &player = player_state();
    prepare_user_directory(player.user_dir);
    set_path(s.entries[5], per_user_file_path('u'));
    tee_data()->user_file = s.entries[5].path;
    char name[32];
    TSSContext(TSS_CTX_USER_DIR, player.user_dir.c_str());
    std::snprintf(name, sizeof name, "/u%03ld", player.user_id);
    TSSContext(TSS_CTX_LOG_NAME, name);
    std::snprintf(name, sizeof name, "/d%03ld", player.user_id);
    TSSContext(TSS_CTX_DATA_NAME, name);
    // The table counts as set up from here, so that an error line of the
    // redirection finds the streams it may use.
    s.ready = true;
    if (player.redirect_count > 0) {
        redirect_standard_streams(s);
    } else {
        const char *names[3] = {"stdin", "stdout", "stderr"};
        std::FILE *streams[3] = {tss_getstdin(), tss_getstdout(), tss_getstderr()};
        for (int i = 0; i < 3; ++i) {
            set_path(s.entries[i], names[i]);
            s.entries[i].stream = streams[i];
        }
    }
    s.services[0] = tss_getstdin();
    s.services[1] = tss_getstdout();
    s.services[2] = tss_getstderr();
    tss_tee_record *tee = tee_data();
    tee->write_error_text = write_error_text;
    tee->write_output_text = write_output_text;
}

bool vu_files_ready() { return state().ready; }

std::FILE *check_vu_file(int32_t descriptor, uint16_t needed, const char *builtin_name) {
    init_vu_files();
    std::vector<VuFileEntry> &entries = state().entries;
    if (descriptor < 0 || static_cast<std::size_t>(descriptor) >= entries.size() ||
        entries[static_cast<std::size_t>(descriptor)].mode == 0)
        user_error(212, builtin_name, static_cast<int>(descriptor));
    VuFileEntry &entry = entries[static_cast<std::size_t>(descriptor)];
    if ((entry.mode & needed) != 0) {
        // Reserved entries 3 to 6 have no stream: they are not open.
        if (entry.stream == nullptr) user_error(212, builtin_name, static_cast<int>(descriptor));
        return entry.stream;
    }
    const char *path = entry.path != nullptr ? entry.path : "";
    user_error((needed & VU_FILE_WRITABLE) != 0 ? 214 : 215, builtin_name, path, static_cast<int>(descriptor));
}

bool is_services_stream(const std::FILE *stream) {
    const FileTableState &s = state();
    return stream != nullptr && (stream == s.services[0] || stream == s.services[1] || stream == s.services[2]);
}

std::FILE *vu_null_stream() {
    init_vu_files();
    return state().null_stream;
}

std::size_t take_free_entry() {
    std::vector<VuFileEntry> &entries = state().entries;
    for (std::size_t i = VU_FILE_RESERVED; i < entries.size(); ++i)
        if (entries[i].mode == 0) return i;
    std::size_t first = entries.size();
    entries.resize(first + GROWTH, VuFileEntry{});
    return first;
}

int close_vu_file_entry(std::size_t index) {
    VuFileEntry &entry = state().entries[index];
    std::FILE *stream = entry.stream;
    free_entry(entry);
    return stream != nullptr ? std::fclose(stream) : 0;
}

void close_script_files() {
    FileTableState &s = state();
    if (!s.ready) return;
    for (std::size_t i = VU_FILE_RESERVED; i < s.entries.size(); ++i)
        if (s.entries[i].mode != 0 && (s.entries[i].mode & VU_FILE_KEEP_OPEN) == 0) close_vu_file_entry(i);
}

void close_vu_files() {
    FileTableState &s = state();
    if (!s.ready || s.closed) return;
    s.closed = true;
    tss_close_log();
    if (!s.redirected) return;
    // The services library keeps the streams: they are flushed and, when
    // nothing was written, their files removed, but never closed under it.
    for (std::size_t i = 1; i <= 2; ++i) {
        VuFileEntry &entry = s.entries[i];
        if (entry.stream == nullptr || entry.path == nullptr) continue;
        tss_fflush(entry.stream);
        if (tss_ftell(entry.stream) == 0) unlink(entry.path);
    }
}
