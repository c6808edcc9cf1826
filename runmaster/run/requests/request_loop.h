// The request loop of the run master: users announce a request by writing
// their 16-bit index to the treq pipe; the master reads up to 400 bytes at
// a time and serves each user by the state word of its run-segment record
// (ready, next task, exit), releasing it through its semaphore. Start
// groups are released here, the start and run alarms fire here, and the
// termination counts end the run. Local users only: this master has no
// agents and no virtual hosts.
#pragma once

#include <cstdint>
#include <string>

// Step 3 of postinit: the treq pipe (fatal system error 15). The write end
// is inherited by the users; the read end is close-on-exec.
void inittreq();
int treq_read_fd();
int treq_write_fd();
// Step 4: without the virtual host manager no pipes are needed; both
// descriptors stay -1.
void initvhmpipes();

// The loop; it returns only through termination.
[[noreturn]] void run_users();
// One request of user i (0-based).
void dispatch_request(int index);
// Serves a block of bytes read from the treq pipe (internal error 66 for
// an odd count).
void serve_treq_bytes(const unsigned char *bytes, int count);

// Releases the current start group.
void start_users();
// Phase 8, run state RUN, "*** %s Run Started Successfully" and the run
// alarm.
void mark_run_started();
// Semaphore control on user i: SETVAL of its semaphore.
bool vs_semctl(int index, int value);

// ZR_MASTER_STARTGROUP_USEREXITS_OK: user exits count towards start tasks.
void set_start_group_user_exits_ok(bool on);

// Alarm handlers.
void start_tmout(int signal_number);
void run_tmout(int signal_number);

// The run counters.
struct RunCounters {
    int requests = 0;
    int normal_exits = 0;
    int abnormal_exits = 0;
    int failed_users = 0;          // abnormal exits and users that failed to start
    int failed_scripts = 0;
    int task_completions = 0;
    // Remaining termination counts (decremented in place) and Task_term_cnt.
    long total_left = 0;
    long normal_left = 0;
    long abnormal_left = 0;
    long task_term_count = 0;
};
RunCounters &run_counters();
// Loads the termination counts from the run parameters.
void init_run_counters();

// The three parts of the "User Termination Count(s) Exceeded" line.
std::string termination_count_parts(long total_left, long normal_left, long abnormal_left);

// The part of a user's error file from the offset to the end (empty when
// the offset is negative or the file is missing).
std::string read_user_error_text(const std::string &results_dir, int user_number, int32_t offset);

// A user process ended (its pid was collected). A user that ended without
// reporting its exit is served as an abnormal exit.
void user_process_ended(int index);

// Back to the start-up state (tests).
void reset_request_loop_for_tests();
