// The merge of the local users' files into "d00" and "u00", and the
// computer-log inserts of "u00".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "base/full_io.h"
#include "platform/evlog/evlog.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/run/logmerge/log_merge.h"
#include "runmaster/run/logmerge/merge_state.h"
#include "runmaster/run/resultsdir/results_dir.h"
#include "runmaster/run/testlog/test_log.h"
#include "runmaster/workload/launchfile/launch_settings.h"

namespace logmerge {

// The state is built on the first call and then shared by every caller, so the descriptors, totals
// and directory flags carry over from one step of the merge to the next.
MergeState &merge_state() {
    static MergeState s;
    return s;
}

}  // namespace logmerge

using logmerge::merge_state;

namespace {

constexpr std::size_t kChunk = 8192;
constexpr int kBusyErrno = ETXTBSY;  // a file still in use: left alone

void set_context(int context, int internal_error) {
    unsigned short code = LogFileSetContext(context);
    if (code != EVLOG_OK) master_fatal_internal(1, internal_error, static_cast<int>(code));
}

// Creates a merge file afresh: what an earlier run left there (with its
// mode, or as a link) is removed first, so nothing is appended to it.
void create_merge_file(logmerge::MergeFile &file) {
    // ENOENT is the normal case of no earlier file. Any other failure is fatal, because the
    // exclusive open below would then meet the old entry.
    if (unlink(file.name.c_str()) != 0 && errno != ENOENT) master_fatal_system(1, 195, file.name.c_str());
    // O_EXCL makes the open fail if something takes the name again after the unlink, and
    // O_NOFOLLOW refuses a link.
    file.fd = open(file.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, file.mode);
    if (file.fd < 0) master_fatal_system(1, 195, file.name.c_str());
    file.written = 0;
    file.sizes.clear();
}

// Appends the whole data file to "d00". Returns false when the user has no
// data file; *size is its size.
bool append_data_file(const char *name, uint64_t *size) {
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        master_fatal_system(1, 93, name);
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) master_fatal_system(1, 94, name);
    logmerge::MergeFile &d00 = merge_state().data;
    uint8_t buffer[kChunk];
    // The size taken here fixes how much is copied, so bytes a writer adds later are left out and
    // the offset of the next user still matches what was written.
    uint64_t left = static_cast<uint64_t>(info.st_size);
    while (left > 0) {
        // A file of 20000 bytes is copied as 8192, 8192 and 3616.
        std::size_t want = left < kChunk ? static_cast<std::size_t>(left) : kChunk;
        ssize_t got = read(fd, buffer, want);
        // End of file before the expected size means that the file shrank after fstat.
        if (got == 0) {
            close(fd);
            master_fatal_internal(1, 270, name);
        }
        if (got < 0 || static_cast<std::size_t>(got) != want) {
            // A short read sets no errno, so it is cleared to keep an older, unrelated error out
            // of the message.
            if (got > 0) errno = 0;
            master_fatal_system(1, 198, name);
        }
        if (!zr::write_all(d00.fd, buffer, want)) master_fatal_system(1, 199, d00.name.c_str());
        left -= want;
    }
    close(fd);
    *size = static_cast<uint64_t>(info.st_size);
    return true;
}

// Waits while a writer still holds the user's log, within what is left of
// the cleanup time.
void wait_for_log(const char *name, int cleanup_seconds) {
    set_context(2, 278);
    // Any answer but busy ends the wait, a missing log included; merge_local_user_logs sorts that
    // case out with its own stat.
    while (LogFileOpen(name, EVLOG_MODE_PROBE) == EVLOG_BUSY) {
        // The seconds add up over all users: with a limit of 10, a first user who took 7 leaves 3
        // for the rest. With a limit of 0 a busy log is fatal at once.
        if (merge_state().waited_seconds >= cleanup_seconds) {
            LogFileSetContext(1);
            master_fatal_internal(1, 273, name, static_cast<int>(EVLOG_BUSY));
        }
        sleep(1);
        ++merge_state().waited_seconds;
    }
    LogFileClose();
    set_context(1, 279);
}

// A negative data_offset leaves the start records as they are. The image belongs to evlog until
// LogFileClose, so it has to be written to "u00" before that call.
void copy_event_log(const char *name, long long data_offset) {
    set_context(2, 278);
    void *image = nullptr;
    uint32_t size = 0;
    unsigned short code = 0;
    int result = copy_user_log(name, false, data_offset, &image, &size, &code);
    if (result != 0) {
        LogFileClose();
        LogFileSetContext(1);
        // Results 1, 2 and 3 report 272, 273 and 274, and any other failure reports 275.
        static const int kInternal[] = {272, 273, 274};
        master_fatal_internal(1, result >= 1 && result <= 3 ? kInternal[result - 1] : 275, name,
                              static_cast<int>(code));
    }
    struct stat info {};
    stat(name, &info);
    const uint64_t file_size = static_cast<uint64_t>(info.st_size);
    // The image may be as long as the file or one byte longer; any other size is fatal before a
    // byte reaches "u00".
    if (size != file_size && size != file_size + 1) {
        LogFileClose();
        LogFileSetContext(1);
        master_fatal_internal(1, 271, name, static_cast<int>(size), static_cast<int>(file_size));
    }
    logmerge::MergeFile &u00 = merge_state().log;
    // The last byte of the image is not written: a size of 1001 appends 1000 bytes. The caller
    // passes only files of at least 2 bytes, so this cannot wrap below zero.
    const uint32_t length = size - 1;
    if (!zr::write_all(u00.fd, static_cast<const uint8_t *>(image), length))
        master_fatal_system(1, 200, u00.name.c_str());
    LogFileClose();
    // Entries follow the order of merging, and a user without a usable log adds none, so an index
    // here is not a user number.
    u00.sizes.push_back(length);
    u00.written += length;
    set_context(1, 279);
}

// The path of a file of the working directory, so that it can be removed
// later wherever the master then stands.
std::string absolute_name(const char *name) {
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) return name;
    return std::string(here) + "/" + name;
}

// A merge file is complete when its bytes are on disk and it closed
// without error (a full disk may show only here).
void finish_merge_file(logmerge::MergeFile &file, int system_error) {
    // A descriptor of -1 marks a file never opened or already finished, which makes a second call
    // harmless.
    if (file.fd < 0) return;
    // EINVAL means that this kind of file cannot be synced, which is not counted as a lost write.
    const bool synced = fsync(file.fd) == 0 || errno == EINVAL;
    // The close below may overwrite errno, so the reason of a failed fsync is kept for the
    // message.
    const int saved = errno;
    const bool closed = close(file.fd) == 0;
    file.fd = -1;
    if (!synced || !closed) {
        if (!synced) errno = saved;
        master_fatal_system(1, system_error, file.name.c_str());
    }
}

// A missing file or one without permission gives a warning, a busy one is left silently, and any
// other failure is fatal.
void remove_user_file(const char *name) {
    if (unlink(name) == 0) return;
    if (errno == ENOENT)
        master_warning(79, name, errno);
    else if (errno == EPERM || errno == EACCES)
        master_warning(89, name, errno);
    else if (errno != kBusyErrno && errno != EBUSY)
        master_fatal_system(1, 201, name);
}

}  // namespace

void enter_results_dir() {
    if (merge_state().in_results_dir) return;
    std::string dir = results_directory();
    if (chdir(dir.c_str()) != 0) master_fatal_system(1, 57, dir.c_str());
    merge_state().in_results_dir = true;
}

void enter_local_results_dir() {
    if (merge_state().in_local_results_dir) return;
    std::string dir = local_results_directory();
    if (chdir(dir.c_str()) != 0) master_fatal_system(1, 359, dir.c_str());
    merge_state().in_local_results_dir = true;
}

void open_local_merge_files(int local_users) {
    enter_results_dir();
    // The result is not checked: the folder usually exists, and if it is truly missing, creating
    // "u00" fails with error 195.
    mkdir("../agentlogfiles", 0750);  // the agent-log folder beside the results, when missing
    logmerge::MergeState &s = merge_state();
    create_merge_file(s.data);
    create_merge_file(s.log);
    // A negative count turned into size_t would ask for an enormous reservation, so it becomes 0.
    s.log.sizes.reserve(local_users > 0 ? static_cast<std::size_t>(local_users) : 0);
    s.opened = true;
}

// Call this between open_local_merge_files and close_local_merge_files, once per user. The data
// file goes first because the log's start records need its offset: if user 1 adds 500 bytes to an
// empty "d00", user 2's records point at 500.
void merge_local_user_logs(int user_number, int cleanup_seconds) {
    logmerge::MergeState &s = merge_state();
    if (!s.opened || s.data.fd < 0 || s.log.fd < 0) master_fatal_internal(1, 277);
    enter_results_dir();
    char log_name[16], data_name[16];
    // User 7 gives "u007" and user 1234 gives "u1234"; the width is a minimum, and 16 bytes hold
    // any int.
    std::snprintf(log_name, sizeof log_name, "%c%03d", 'u', user_number);
    std::snprintf(data_name, sizeof data_name, "%c%03d", 'd', user_number);
    wait_for_log(log_name, cleanup_seconds);

    const uint32_t data_start = s.data.written;
    uint64_t data_size = 0;
    const bool has_data = append_data_file(data_name, &data_size);
    if (has_data) s.data.written = static_cast<uint32_t>(s.data.written + data_size);

    struct stat info {};
    // A missing or empty log is only noted under debug, and the user's data stays in "d00".
    const bool has_log = stat(log_name, &info) == 0;
    if (!has_log)
        master_debug("** Missing local log file %s\n", log_name);
    else if (info.st_size < 2)
        master_debug("** Empty local log file %s\n", log_name);
    else
        copy_event_log(log_name, has_data ? static_cast<long long>(data_start) : -1);

    if (launch_settings().keep_local) return;
    // A null pointer stands for a file that does not exist. A log too short to merge is still
    // listed, so it is removed with the others.
    for (const char *name : {has_data ? data_name : nullptr, has_log ? log_name : nullptr})
        if (name) s.merged_user_files.push_back(absolute_name(name));
}

// The order matters: both files are synced and closed before any user file is removed, since a
// fatal error in either step must leave the originals in place.
void close_local_merge_files() {
    logmerge::MergeState &s = merge_state();
    finish_merge_file(s.data, 199);
    finish_merge_file(s.log, 200);
    // Only now is every merged user's content safe in "d00" and "u00".
    for (const std::string &name : s.merged_user_files) remove_user_file(name.c_str());
    s.merged_user_files.clear();
    // Without any data "d00" is dropped, while "u00" stays even when it is empty.
    if (!s.opened || s.data.written != 0) return;
    if (unlink(s.data.name.c_str()) != 0) {
        if (errno == 0 || errno == ENOENT || errno == EPERM)
            master_warning(81, s.data.name.c_str(), errno);
        else if (errno != kBusyErrno)
            master_fatal_system(1, 202, s.data.name.c_str());
    }
}

void insert_local_logs(const char *local_host_name) {
    logmerge::MergeState &s = merge_state();
    if (!s.opened) master_fatal_internal(1, 277);
    // The flag checked above stays set after the files are closed, so the inserts can follow
    // close_local_merge_files. The sizes tell where each log ends within "u00".
    insert_a_log(local_host_name, s.log.name.c_str(), static_cast<int>(s.log.sizes.size()), s.log.sizes.data(), 0);
}

uint32_t merged_data_bytes() { return merge_state().data.written; }
const std::vector<uint32_t> &merged_log_sizes() { return merge_state().log.sizes; }

void reset_log_merge_for_tests() {
    logmerge::MergeState &s = merge_state();
    // Descriptors are closed first, because assigning a fresh state would lose their numbers and
    // leak them.
    for (logmerge::MergeFile *file : {&s.data, &s.log})
        if (file->fd >= 0) close(file->fd);
    s = logmerge::MergeState{};
}
