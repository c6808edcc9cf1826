// The table of removable paths and the stopping signals' handlers that use
// it. The handlers call only kill, waitpid, unlink, rmdir, write, raise and
// _exit (and the object-file writer's signal-safe removal of the outputs);
// the table is
// changed with those signals held, so a handler never sees a half-written
// entry.
#include "vucomp/driver/removable_paths.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "vucomp/driver/interrupt_hold.h"
#include "vucomp/driver/listing_channel.h"
#include "vucomp/driver/preprocessor_run.h"
#include "vucomp/driver/stopping_signals.h"
#include "vucomp/objfile/object_file_writer.h"

namespace {

struct RemovablePath {
    volatile sig_atomic_t used;
    bool folder;
    char path[PATH_MAX];
};

constexpr int max_paths = 16;
RemovablePath table[max_paths];

bool record(const char *path, bool folder) {
    std::size_t length = std::strlen(path);
    if (length == 0 || length >= PATH_MAX) return false;
    InterruptHold hold;
    for (RemovablePath &entry : table)
        if (entry.used && std::strcmp(entry.path, path) == 0) return true;
    for (RemovablePath &entry : table) {
        if (!entry.used) {
            std::memcpy(entry.path, path, length + 1);
            entry.folder = folder;
            entry.used = 1;
            return true;
        }
    }
    return false;
}

// Everything a stopped compilation must not leave (the preprocessor still
// running too), and the failure end byte for the program that reads the
// listing channel.
void clean_up_on_signal() {
    end_preprocessor_on_signal();
    remove_recorded_paths();
    vuobj::remove_object_outputs_on_signal();
    int fd = listing_channel_descriptor();
    if (fd >= 0) {
        char end = 'a';
        ssize_t ignored = write(fd, &end, 1);
        (void)ignored;
    }
}

void interrupted(int) {
    clean_up_on_signal();
    _exit(255);
}

// Installed with SA_RESETHAND and SA_NODEFER: the signal raised again
// takes its default action at once.
void aborted(int signal) {
    clean_up_on_signal();
    raise(signal);
}
}  // namespace

bool record_removable_file(const char *path) { return record(path, false); }

bool record_removable_folder(const char *path) { return record(path, true); }

void forget_removable_path(const char *path) {
    InterruptHold hold;
    for (RemovablePath &entry : table)
        if (entry.used && std::strcmp(entry.path, path) == 0) entry.used = 0;
}

void remove_recorded_paths() {
    for (RemovablePath &entry : table)
        if (entry.used && !entry.folder) {
            unlink(entry.path);
            entry.used = 0;
        }
    for (RemovablePath &entry : table)
        if (entry.used) {
            rmdir(entry.path);
            entry.used = 0;
        }
}

void install_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = interrupted;
    action.sa_mask = stopping_signal_set();
    for (int signal : INTERRUPT_SIGNALS) sigaction(signal, &action, nullptr);
    action.sa_handler = aborted;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(ABORT_SIGNAL, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

void forget_all_removable_paths() {
    InterruptHold hold;
    for (RemovablePath &entry : table) entry.used = 0;
}
