// Moving a launched run's local results to the data store: files copied
// one by one, then removed unless the local results are kept; the master
// log moved last so that logging goes on at its new place. Failures that
// leave the results findable in one of the two places are warnings.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/full_io.h"
#include "common/run_clock.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_log.h"
#include "runmaster/run/logmerge/log_merge.h"
#include "runmaster/run/logmerge/merge_state.h"
#include "runmaster/run/resultsdir/network_block_sizes.h"
#include "runmaster/run/resultsdir/results_dir.h"
#include "runmaster/workload/launchfile/launch_settings.h"
#include "runmaster/diagnostics/master_setting_table.h"

using logmerge::merge_state;

namespace {

constexpr std::size_t kTargetPathLimit = 258;
constexpr int kBusyErrno = ETXTBSY;

int now() { return static_cast<int>(get_time_ms()); }
bool keep_local() { return launch_settings().keep_local; }

// "u" or "d" and a number: a user's file that stays when results are kept.
bool is_user_file(const char *name) {
    // "u001" and "d12" match, while "u" alone and "u1.log" do not.
    if (name[0] != 'u' && name[0] != 'd') return false;
    if (name[1] == '\0') return false;
    for (const char *p = name + 1; *p != '\0'; ++p)
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    return true;
}

std::string last_component(const std::string &path) {
    // Both kinds of slash count as separators, and a path with neither is returned whole.
    std::size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string absolute(const char *path) {
    // When the path cannot be resolved, for instance because it does not exist yet, it comes back
    // unchanged.
    char resolved[PATH_MAX];
    return realpath(path, resolved) != nullptr ? resolved : path;
}

// A path of the launch file from the root: a relative one starts in the
// folder the launch file was read in, wherever the merge has gone since.
std::string launch_path(const std::string &path) {
    const std::string &start = launch_settings().run_folder;
    // With a run folder of "/runs/a", "res" becomes "/runs/a/res", while "/data/res" is used as it
    // stands.
    if (path.empty() || path[0] == '/' || start.empty()) return absolute(path.c_str());
    return absolute((start + "/" + path).c_str());
}

// Needed after a chdir made here: with a flag still set, enter_results_dir or
// enter_local_results_dir would skip its own chdir and relative names would land in the wrong
// folder.
void forget_working_dirs() {
    merge_state().in_results_dir = false;
    merge_state().in_local_results_dir = false;
}

int create_target(const char *from, const char *to) {
    master_debug("\t\t%06d: before remote creat()\n", now());
    const char *text = master_setting_value(MasterSetting::ZR_MASTER_REMOTECREATE_RETRIES);
    // An unset value means 1, and text that atoi reads as 0 or less is raised to 1, so there is at
    // least one retry.
    int retries = text != nullptr ? std::atoi(text) : 1;
    if (retries < 1) retries = 1;
    master_debug("\t\t%06d: creat() retry count = %d\n", now(), retries);
    int fd = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0660);
    // Only a busy target is retried. A value of 3 allows four opens in all with 30 seconds of
    // waiting. The test reads errno straight after the open, so no call may come between them.
    for (int attempt = 0; fd < 0 && errno == kBusyErrno && attempt < retries; ++attempt) {
        master_debug("\t\t%06d: delaying 10 seconds\n", now());
        sleep(10);
        master_debug("\t\t%06d: retrying remote creat()\n", now());
        fd = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0660);
    }
    if (fd < 0) master_warning(93, from, to, errno);
    return fd;
}

// A failure is only a warning; the entry that stays behind also keeps relocate_dir from removing
// the directory.
void remove_entry(const char *name, int warning) {
    if (unlink(name) != 0) master_warning(warning, name, errno);
}

// Moves the master log into the target folder and goes on logging there.
void relocate_master_log(const std::string &log_path, const char *target) {
    const std::string to = std::string(target) + "/" + last_component(log_path);
    master_debug("relocating log file <%s> to <%s>\n", log_path.c_str(), to.c_str());
    master_debug("logging disabled temporarily...\n");
    // The log is closed before the copy so that it cannot grow while it is read. Both branches
    // below open it again, at the new place or the old one.
    close_master_log();
    if (relocate_file(log_path.c_str(), to.c_str())) {
        open_master_log(to.c_str(), true);
        master_debug("...log file relocation successful, logging re-enabled\n");
        // The old log goes only after the copy succeeded and the new one was opened.
        if (!keep_local() && unlink(log_path.c_str()) != 0) master_warning(101, log_path.c_str(), errno);
    } else {
        open_master_log(log_path.c_str(), true);
    }
}

}  // namespace

// Trouble before the transfer gives a warning and 0, while a read or write error during it is
// fatal. Callers remove the source only on 1, so a file that was not copied stays where it was.
int relocate_file(const char *from, const char *to) {
    master_debug("\trelocating file <%s> to <%s>\n", from, to);
    master_debug("\t\t%06d: before local open\n", now());
    // O_NONBLOCK keeps the open from hanging on a pipe without a writer, and O_NOFOLLOW turns a
    // link into warning 90.
    int in = open(from, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (in < 0) {
        master_warning(90, from, to, errno);
        return 0;
    }
    struct stat info {};
    // The check uses the open descriptor, so it judges the very file that will be read.
    if (fstat(in, &info) != 0) {
        master_warning(91, from, to, errno);
        close(in);
        return 0;
    }
    if (S_ISDIR(info.st_mode) || !S_ISREG(info.st_mode)) {
        master_warning(92, from, to);
        close(in);
        return 0;
    }
    // The target is opened only after the source has passed its checks, because opening it
    // truncates whatever was there.
    int out = create_target(from, to);
    if (out < 0) {
        close(in);
        return 0;
    }
    master_debug("\t\t%06d: before transfer\n", now());
    const std::size_t block = static_cast<std::size_t>(network_block_sizes(false).write_block);
    std::vector<char> buffer(block);
    long long left = info.st_size;
    while (left > 0) {
        // With a block of 65536, a file of 150000 bytes goes as 65536, 65536 and 18928. The
        // comparison is made in long long, so a large remainder is not cut down first.
        std::size_t want = left < static_cast<long long>(block) ? static_cast<std::size_t>(left) : block;
        ssize_t got = read(in, buffer.data(), want);
        if (got == 0) master_fatal_internal(1, 339, from);
        if (got < 0 || static_cast<std::size_t>(got) != want) {
            // A partial read leaves errno untouched, so it is cleared before the report.
            if (got > 0) errno = 0;
            master_fatal_system(1, 354, from);
        }
        if (!zr::write_all(out, buffer.data(), want)) master_fatal_system(1, 355, to);
        left -= static_cast<long long>(want);
    }
    master_debug("\t\t%06d: before close()'es\n", now());
    close(in);
    close(out);
    master_debug("\t\t%06d: all done\n", now());
    return 1;
}

// Handles the entries of one level only: a subdirectory is not entered and ends in warning 92, or
// 95 when removing. The paths are resolved before the chdir, since relative ones would mean
// something else after it.
void relocate_dir(const char *directory, const char *target, bool with_master_log) {
    master_debug("relocating directory <%s> to <%s>\n", directory, target != nullptr ? target : "(null)");
    const std::string here = absolute(directory);
    // The master log is set aside when it lies in this directory.
    const std::string log_path = master_log_open() ? absolute(master_log_path()) : std::string();
    const std::string target_dir = target != nullptr ? absolute(target) : std::string();
    if (chdir(here.c_str()) != 0) master_fatal_system(1, 356, directory);
    forget_working_dirs();
    DIR *dir = opendir(".");
    if (dir == nullptr) master_fatal_system(1, 357, directory);
    // All names are collected before anything is removed, because deleting entries during readdir
    // can change what it returns.
    std::vector<std::string> names;
    while (dirent *entry = readdir(dir)) names.emplace_back(entry->d_name);
    closedir(dir);

    std::string master_log_entry;
    for (const std::string &name : names) {
        if (name == "." || name == "..") continue;
        if (keep_local() && is_user_file(name.c_str())) continue;
        // Both sides are resolved paths, so the log is recognised even when it was named through a
        // link. Without with_master_log it is treated like any other entry.
        if (with_master_log && !log_path.empty() && here + "/" + name == log_path) {
            master_log_entry = log_path;
            continue;
        }
        if (target == nullptr) {
            // With no target and local results kept, nothing is touched.
            if (!keep_local()) remove_entry(name.c_str(), 95);
            continue;
        }
        const std::size_t needed = target_dir.size() + 1 + name.size();
        // A target folder of 240 characters and a name of 17 need 258 and pass; one character more
        // is skipped with a warning, and the file stays.
        if (needed > kTargetPathLimit) {
            master_warning(94, directory, name.c_str(), target, static_cast<int>(needed), 3);
            continue;
        }
        if (relocate_file(name.c_str(), (target_dir + "/" + name).c_str()) && !keep_local())
            remove_entry(name.c_str(), 95);
    }
    // Moved after the loop, so that messages about the other files still go to the log at its old
    // place.
    if (!master_log_entry.empty() && target != nullptr) relocate_master_log(master_log_entry, target_dir.c_str());
    // Anything skipped or not copied leaves the directory non-empty and so in place. The step to
    // ".." keeps the process from standing in a folder that is about to vanish.
    if (!keep_local() && directory_is_empty(here)) {
        if (chdir("..") != 0) master_fatal_system(1, 358, directory);
        if (rmdir(here.c_str()) != 0) master_warning(96, directory, errno);
    }
}

// Agent logs, attached files and results are handled in turn, and the common parent last, since
// rmdir needs it empty. An aborted run passes null targets, so local files are deleted without a
// copy, unless they are kept.
void relocate_results(bool aborted) {
    const LaunchSettings &s = launch_settings();
    // A run that ended while its launch file was read made no local results.
    if (!s.local_side_made) return;
    master_debug("%06d: starting relocation of local results to datastore\n", now());
    // A result of "/tmp/run/results" has the parent "/tmp/run", and "/results" has "/".
    const std::string local_results = launch_path(s.local_userlogdir_path);
    const std::string store_results = launch_path(s.userlogdir_path);
    // The parent by name: the results directory itself is gone by the end.
    const std::string local_parent = local_results.substr(0, local_results.find_last_of('/')).empty()
                                         ? std::string("/")
                                         : local_results.substr(0, local_results.find_last_of('/'));

    // The agent logs.
    const std::string local_agent_logs = agent_log_dir(local_results);
    const std::string store_agent_logs = agent_log_dir(store_results);
    if (!aborted) mkdir(store_agent_logs.c_str(), 0750);  // beside the data store's results, when missing
    relocate_dir(local_agent_logs.c_str(), aborted ? nullptr : store_agent_logs.c_str(), false);

    // The local computer's attached files.
    const std::string local_attached = local_parent + "/attachedlogfiles";
    const std::string local_attached0 = local_attached + "/0";
    struct stat info {};
    if (stat(local_attached0.c_str(), &info) != 0) {
        master_warning(97, local_attached0.c_str());
    } else {
        // An empty folder takes the other branch, which only removes it, so the data store gets no
        // empty folder.
        if (!aborted && !directory_is_empty(local_attached0)) {
            const std::string store_attached0 = store_results + "/../attachedlogfiles/0";
            master_debug("creating attachedfile/0 dir @ %s\n", store_attached0.c_str());
            // mkdir makes one level at a time, so the outer folder comes first; an existing one is
            // fine.
            mkdir((store_results + "/../attachedlogfiles").c_str(), 0750);
            mkdir(store_attached0.c_str(), 0750);
            relocate_dir(local_attached0.c_str(), store_attached0.c_str(), false);
        } else {
            relocate_dir(local_attached0.c_str(), nullptr, false);
        }
        // relocate_dir may have left the process inside "0", so it steps out before the folder
        // above is removed.
        if (chdir(local_parent.c_str()) != 0) master_fatal_system(1, 360, local_attached.c_str());
        if (!keep_local() && rmdir(local_attached.c_str()) != 0 && errno != ENOENT)
            master_warning(98, local_attached.c_str(), errno);
    }

    // The results and the test log.
    const std::string local_log =
        s.local_masterlogfile_path.empty() ? std::string() : launch_path(s.local_masterlogfile_path);
    const std::string store_log = launch_path(s.masterlogfile_path);
    if (aborted) {
        // Passing false means that a master log lying in this directory is deleted with the rest.
        relocate_dir(local_results.c_str(), nullptr, false);
        if (!keep_local() && !local_log.empty() && unlink(local_log.c_str()) != 0)
            master_warning(100, local_log.c_str(), errno);
    } else {
        relocate_dir(local_results.c_str(), store_results.c_str(), true);
        master_debug("relocating master log file\n");
        // The order of the tests counts: the local log is unlinked only after a successful copy
        // and when results are not kept, and the warning is given only if that unlink fails.
        if (!local_log.empty() && relocate_file(local_log.c_str(), store_log.c_str()) && !keep_local() &&
            unlink(local_log.c_str()) != 0)
            master_warning(100, local_log.c_str(), errno);
    }

    const std::string &parent = local_parent;
    // The process must leave the parent before removing it. A parent that still holds something
    // stays, with warning 99.
    if (chdir((parent + "/..").c_str()) != 0) master_fatal_system(1, 361, parent.c_str());
    forget_working_dirs();
    if (!keep_local() && rmdir(parent.c_str()) != 0) master_warning(99, parent.c_str(), errno);
    master_debug("%06d: completed relocation of local results to datastore\n", now());
}
