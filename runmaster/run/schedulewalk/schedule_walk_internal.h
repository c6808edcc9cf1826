// What the schedule-walk files share: the walk's run-wide state (the
// segment, the hooks, events, cursors of PARALLEL_MAX_TC_COV choices, the
// transactor streams) and the checked accessors of the user record.
#pragma once

#include <map>
#include <vector>

#include "runmaster/run/schedulewalk/schedule_walk.h"

namespace schedulewalk {

struct EventState {
    bool set = false;
    std::vector<int> waiters;
};

// Where a user stands in one PARALLEL_MAX_TC_COV choice.
struct CoverageCursor {
    int next_child = 1;  // 1-based
    int position = 0;
};

constexpr long kMaxWalkSteps = 1000000;

struct WalkContext {
    RunSegment *segment = nullptr;
    ScheduleWalkHooks hooks;
    long seed = 0;
    std::map<int, EventState> events;
    std::map<const ChoiceTable *, std::vector<CoverageCursor>> coverage;
    std::vector<tss_rand_stream *> transactor_streams;
    std::vector<bool> logged_test_cases;
    // Steps one request may take (descending, climbing and passing elements
    // that give no assignment); a schedule that repeats without end and
    // holds no element that gives an assignment would otherwise hold the
    // master in the walk for ever.
    long steps_left = kMaxWalkSteps;
    long failed_scripts = 0;  // test scripts that failed
};
// Takes one step from the budget; false (after warning 710 and marking the
// user done) when it is used up.
bool take_walk_step(UserWalk &walk);
WalkContext &context();

RunSegment &segment();
uint32_t now();
upshm::Upshm_usr &user_record(const UserWalk &walk);
upshm::Upshm_trn &transactor_record(int transactor);  // internal error 711 out of range
int user_number(const UserWalk &walk);                // 1-based, for the traces

// Verbosity "t" lines (assignments, test cases, events).
void walk_trace(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Child pickers; each returns the chosen child.
ScheduleNode *child_at(const ScheduleNode *node, int number);  // 1-based, null when missing
ScheduleNode *rand_child(UserWalk &walk, ScheduleNode *node);
ScheduleNode *parallel_child(ScheduleNode *node);
ScheduleNode *max_coverage_child(UserWalk &walk, ScheduleNode *node);  // null: none left
ScheduleNode *dlb_freq_child(UserWalk &walk, ScheduleNode *node);
ScheduleNode *dlb_time_child(UserWalk &walk, ScheduleNode *node);

// Test cases: whether the user's computer may run it, and the one-time log.
bool test_case_matches(int test_case, int computer);
void log_test_case_once(int test_case, int code);
void log_test_case(int test_case, int code);
const char *test_case_name(int test_case);

}  // namespace schedulewalk
