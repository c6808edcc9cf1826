// What the run-segment files share among themselves: the creation mode, the
// bounded text copy, the semaphore-set helpers and the area writers that
// initipc2 calls in order.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "runmaster/run/runsegment/run_segment.h"

namespace runsegment {

// 0660 less the process's umask (System V objects ignore the umask, so it
// is applied here).
int ipc_create_mode();

// Copies text into a field of `width` bytes, always NUL-terminated; false
// when the text did not fit (the field then holds its first width - 1 bytes).
bool copy_text(char *field, std::size_t width, const char *text);
template <std::size_t N>
bool copy_text(char (&field)[N], const char *text) {
    return copy_text(field, N, text);
}
template <std::size_t N>
bool copy_text(char (&field)[N], const std::string &text) {
    return copy_text(field, N, text.c_str());
}

// Whether a process with this id exists (a pid of 0 or below never does).
bool process_alive(pid_t pid);

// The number of user semaphore sets for a semaphore total, and the size of
// set j (0-based).
int user_semaphore_set_count(int total);
int user_semaphore_set_size(int total, int set);

// Removes the set at the key when one exists: 1 removed, 0 none, -1 failed.
int remove_semaphore_set_at(key_t key);

// The semaphore sets of initipc2: user sets (fatal system errors 314-316),
// SH_VAR (21-23) and the vhost mutex (363, 364, 23).
void create_user_semaphore_sets(RunSegment &segment);
void create_shv_semaphore_set(RunSegment &segment);
void create_vhost_mutex_set(RunSegment &segment);

// Area writers of initipc2, in the order it calls them.
void write_shared_variable_records(RunSegment &segment);      // internal error 212
void write_userlists(RunSegment &segment, bool launch_mode);  // internal errors 213-217
void write_datapools(RunSegment &segment, const RunSegmentInputs &inputs);

// The userlist figures as the writer lays them out (the same walk as
// write_userlists), for sizing the segment before anything is written.
struct UserlistLayout {
    uint32_t lists = 0;
    uint32_t entries = 0;
    uint32_t pool_bytes = 0;  // names with their NUL, before the raise
};
UserlistLayout measure_userlists();

// Closes the persistent cursor files (tests).
void close_datapool_cursors();

}  // namespace runsegment
