// Schedule walking: each time a user asks for its next task the master walks
// that user's schedule tree from where the user stands to the next leaf and
// writes the leaf into the user's run-segment record as an assignment (a
// test script, a delay, a sync point, a dependency on an event, a test-case
// start or end, or "done"). On the way it counts repetitions, picks children
// (in order, by weight, as a permutation, in parallel, by dynamic load
// balancing), keeps test-case and precondition verdicts, sets events and
// paces users through their transactors.
//
// The trees are shared by all users and never change here except for their
// choice tables; everything that belongs to one user lives in its UserWalk,
// which the user-process module keeps in its per-user item and hands in with
// the user's index.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/vusvc/vusvc.h"
#include "runmaster/run/runsegment/run_segment.h"
#include "runmaster/workload/schedule/schedule_tree.h"

// One test case or precondition scope the user is inside.
struct WalkTestCase {
    int test_case;
    bool passed;
};
struct WalkPrecondition {
    const ScheduleNode *node;
    bool passed;
};

// The walking state of one user. Its streams belong to it: free_user_walk
// releases them, and a copy of a walk shares them.
struct UserWalk {
    int index = -1;  // 0-based index of the user record
    ScheduleNode *root = nullptr;
    ScheduleNode *current = nullptr;           // null once the schedule is over
    tss_rand_stream *first_stream = nullptr;   // choices
    tss_rand_stream *second_stream = nullptr;  // independent transactors that draw
    // One entry per level of the walk: the repetition count of the node at
    // that level, and (PERMUTE nodes) the user's remaining shares.
    std::vector<int32_t> iterations;
    std::vector<std::vector<int32_t>> permutations;
    std::vector<WalkTestCase> test_cases;
    std::vector<WalkPrecondition> preconditions;
    long tasks_assigned = 0;
    long task_limit = 1000000;
    bool transactor_active = false;       // inside a transactor node
    int32_t transactor_active_since = 0;  // run clock ms
    int32_t next_due = 0;                 // independent transactors
    bool in_script = false;               // the last assignment was a test script
    bool script_precondition = false;     // ... and that script is a precondition
    bool done = false;
};

// What the walk needs from the request loop.
struct ScheduleWalkHooks {
    // The run clock in ms (default: the common run clock).
    std::function<uint32_t()> now;
    // Releases a user waiting on its semaphore; false when it failed.
    std::function<bool(int user_index)> release_user;
    // Called once before the waiters of an event are released, with "EVENT":
    // a run with agents batches the releases (deferred mode) when it is off.
    std::function<void(const char *name)> defer_releases;
};

// ---- set-up ----
// The segment the walk reads and writes (default: run_segment()).
void set_schedule_walk_segment(RunSegment *segment);
void set_schedule_walk_hooks(ScheduleWalkHooks hooks);
// The run's Seed: users and coordinated transactors seed their streams
// with Seed * 19170 + 119 * index.
void set_schedule_walk_seed(long seed);
long schedule_walk_stream_seed(long seed, int index);

// Prepares a user's walk: streams of 17 values (the second only when the
// workload reader marked the user), the first level, the root, the task
// limit (negative: 1000000). Also copies the root's id into the record's
// schedule-root word.
void init_user_walk(UserWalk &walk, int user_index, ScheduleNode *root, long task_limit, bool second_stream);
void free_user_walk(UserWalk &walk);

// Whether a user whose schedule is this tree needs the second stream: its
// schedule uses an INDEPENDENT transactor whose distribution is not CONSTANT.
bool schedule_needs_second_stream(const ScheduleNode *root);

// ---- the walk ----
// Writes the user's next assignment into its record (byte 797, the text at
// 731 and the fields of the assignment) and returns the code. Code 15
// (done) is final. The caller releases the user afterwards.
int next_assignment(UserWalk &walk);

// Walks from a node to the next leaf (null: the schedule is over); climbing
// goes to the parent, or to the next sibling of a sequence.
ScheduleNode *descend_schedule(UserWalk &walk, ScheduleNode *node);
ScheduleNode *climb_schedule(UserWalk &walk, ScheduleNode *node, bool force_up);

// ---- transactors ----
// Step 9 of postinit: a stream per coordinated transactor.
void inittrn();
// The inter-arrival time in ms of a transactor's next request.
int32_t inter_arrival_time(UserWalk &walk, int transactor);
// On entering a transactor node: the due time of the user's next request,
// or 0 when it is already late.
int32_t pace(UserWalk &walk, const ScheduleNode *node);
// When a transactor node's repetitions end.
void exit_transactor(UserWalk &walk, const ScheduleNode *node);

// Test scripts that ended failed (last-script-passed byte 0).
long failed_test_script_count();
void reset_failed_test_script_count();

// ---- events ----
bool schedule_event_set(int event);
// Users waiting on an event (user indices, in the order they came).
const std::vector<int> &schedule_event_waiters(int event);

// ---- test cases ----
// Launch mode, postinit: logs as not run each test case with a
// configuration that no computer of the run matches (the master only when
// it has local users).
void log_unrunnable_test_cases(bool master_has_local_users, int agents);
bool test_case_logged(int test_case);

// Forgets events, cursors, logged flags and the transactor streams (tests
// and the end of a run).
void reset_schedule_walk();
