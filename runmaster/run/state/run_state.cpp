// The owner of the run's shared state.
#include "runmaster/run/state/run_state.h"

#include <sys/sem.h>

#include "runmaster/run/runsegment/run_segment.h"
#include "runmaster/workload/symbols/run_parameters.h"

namespace {

RunCounters counters;
bool user_exits_ok = false;
std::vector<UserInfo> infos;
StartGroups groups;
bool start_failed = false;

// User i owns semaphore i % kSemaphoresPerSet of set i / kSemaphoresPerSet. A negative index turns
// into a huge set number in the cast, so it is tested before that number is used. An index beyond
// the sets or a set with a negative id returns false without a system call.
bool set_user_semaphore(int index, int value) {
    const RunSegment &s = run_segment();
    const size_t set = static_cast<size_t>(index) / upshm::kSemaphoresPerSet;
    if (index < 0 || set >= s.user_semaphore_sets.size() || s.user_semaphore_sets[set] < 0) return false;
    return ::semctl(s.user_semaphore_sets[set], index % upshm::kSemaphoresPerSet, SETVAL, value) == 0;
}

}  // namespace

RunCounters &run_counters() { return counters; }

// Replaces the whole structure, so earlier tallies are lost, and copies the termination counts.
// Parameters changed after this call do not reach the counters.
void init_run_counters() {
    counters = RunCounters{};
    counters.total_left = int_param(IntParam::Total_term_cnt).value;
    counters.normal_left = int_param(IntParam::Normal_term_cnt).value;
    counters.abnormal_left = int_param(IntParam::Abnormal_term_cnt).value;
    counters.task_term_count = int_param(IntParam::Task_term_cnt).value;
}

void set_start_group_user_exits_ok(bool on) { user_exits_ok = on; }
bool start_group_user_exits_ok() { return user_exits_ok; }

std::vector<UserInfo> &user_infos() { return infos; }
// Null for an index outside the list. The pointer goes stale when the list is resized.
UserInfo *user_info(int index) {
    return index >= 0 && index < static_cast<int>(infos.size()) ? &infos[index] : nullptr;
}
StartGroups &start_groups() { return groups; }
int users_created() { return groups.created; }
bool user_start_failed() { return start_failed; }
void set_user_start_failed(bool failed) { start_failed = failed; }

// The items themselves stay in the list; only what their walks hold is freed.
void release_user_infos() {
    for (UserInfo &info : infos) free_user_walk(info.walk);
}

bool vs_semctl(int index, int value) { return set_user_semaphore(index, value); }
