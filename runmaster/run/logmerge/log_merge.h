// The end of a run's local results: the local users' data files appended
// into "d00" and their event logs into "../agentlogfiles/u00" (every user-
// start record pointing at the user's offset in "d00"), the computer-log
// inserts of the merged log, the GUI logs the host is told about before the
// run, and the relocation of local results to the data store when the host
// asked for it.
//
// The merge works in the results directory (it changes into it): user files
// "u%03d" and "d%03d" are named from user numbers, never from text a user
// or a log supplies. Files it creates are 0660 less the umask, opened
// close-on-exec and truncated, so a merge never appends to an earlier run's
// file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---- GUI logs ----
struct GuiLogInfo {
    int32_t count = 0;        // local flag plus the agents with GUI users
    uint8_t table[256] = {};  // 1 at each host index that produces a GUI log
};
// Where the "g" message goes in launch mode (the launch pipe's writer of a
// count and the 256-byte table). None by default.
using GuiLogSink = void (*)(const GuiLogInfo &info);
void set_gui_log_sink(GuiLogSink sink);
// Builds the table (host index 0 for local GUI users, then each agent's
// host index from 1 to 255), prints it under debug, and in launch mode
// hands it to the sink. Returns what it built.
GuiLogInfo register_gui_logs(bool local_gui_users, const std::vector<int> &gui_agent_host_indices);

// ---- the user-log copy ----
// Loads one user log through evlog (in the current context) and walks its
// events: in each type-12 event whose blob starts with "+", the u32 at blob
// offset 24 becomes data_offset (unless it is negative), written in the
// log's own byte order; with swap, every record is turned to the other
// byte order by its class. The image stays evlog's until LogFileClose.
// Result 0 success; 1 bad arguments; 2 an evlog call failed (*code says
// which); 3 a record of no known class (the text "Unknown record type
// %c(%d)\n" is printed).
int copy_user_log(const char *name, bool swap, long long data_offset, void **image, uint32_t *size,
                  unsigned short *code);

// ---- the local merge ----
// Change once into the local results directory (fatal system error 359) or
// the results directory (57).
void enter_local_results_dir();
void enter_results_dir();
// Creates "d00" and "../agentlogfiles/u00" in the results directory (fatal
// system error 195).
void open_local_merge_files(int local_users);
// Merges user n's files. cleanup_seconds bounds the time spent, over all
// users, waiting for logs whose writer is still at work (internal error
// 273 when it runs out).
void merge_local_user_logs(int user_number, int cleanup_seconds);
// Closes both files; an empty "d00" is removed (warning 81, fatal system
// error 202).
void close_local_merge_files();
// The computer-log inserts of "u00" (host index 0; internal error 277 when
// the merge files were never opened).
void insert_local_logs(const char *local_host_name);
// What the merge wrote: the running data total and the merged log sizes.
uint32_t merged_data_bytes();
const std::vector<uint32_t> &merged_log_sizes();

// ---- relocation ----
// Copies a file (warnings 90-93); 1 when copied.
int relocate_file(const char *from, const char *to);
// Moves (target given) or removes (null target) a directory's entries,
// the master log last when asked (warnings 94-96, 101).
void relocate_dir(const char *directory, const char *target, bool with_master_log);
// The relocation at the end of a launched run with local relocation
// (warnings 97-100).
void relocate_results(bool aborted);

// Back to the start-up state (tests).
void reset_log_merge_for_tests();
