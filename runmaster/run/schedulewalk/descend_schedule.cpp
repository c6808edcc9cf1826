// Descending and climbing a user's schedule tree.
//
// The user's iteration stack has one entry per level of the walk: the entry
// on top counts the repetitions of the node the user stands on. Entering an
// interior node pushes a level for its children; leaving a child for its
// parent pops it again, and the parent then either repeats (its count is
// below its duration, or the duration is 0: no limit) or is finished and
// climbs in turn. Within a sequence a finished child hands over to its next
// sibling at the same level. The counts of PARALLEL and load-balanced nodes
// are their choice tables' total picks and those of coordinated transactor
// nodes the transactor's requests, so those nodes finish for all users at
// once.
//
// Scenario nodes (made from the (nest, scenario, location) prefix) also keep
// the user record's scenario level, iteration counts, scenarios and
// locations up to date for the monitor.
#include <cstring>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/run/schedulewalk/schedule_walk_internal.h"
#include "runmaster/workload/registry/install_registry.h"

using namespace schedulewalk;

namespace {

constexpr uint32_t kSharedCountModifiers = SCHED_PARALLEL | SCHED_PARALLEL_MAX_TC_COV | SCHED_DLB_FREQ | SCHED_DLB_TIME;

bool has_scenario(const ScheduleNode *node) { return node->scenario != 0 || node->location != 0; }

// Whether the node counts an iteration of its scenario and walks its
// children one scenario level deeper.
bool counts_iteration(const ScheduleNode *node) {
    return (has_scenario(node) && sched_type(node) != SCHED_SEQ) || node->incr_iter != 0;
}

bool coordinated_transactor_node(const ScheduleNode *node) {
    return (node->type & SCHED_TRANSACTOR) && transactor_record(node->transactor).type == upshm::TRN_COORDINATED;
}

int32_t node_count(const UserWalk &walk, const ScheduleNode *node) {
    if (node->type & kSharedCountModifiers)
        return node->payload.choice != nullptr ? node->payload.choice->total_picks : 0;
    if (coordinated_transactor_node(node)) return transactor_record(node->transactor).requests;
    return walk.iterations.back();
}

// The user record's scenario level, checked against its arrays.
int scenario_level(const upshm::Upshm_usr &record) {
    if (record.schedule_level < 0 || record.schedule_level >= upshm::kScheduleLevels)
        master_fatal_internal(1, 715, record.schedule_level, upshm::kScheduleLevels);
    return record.schedule_level;
}

void push_level(UserWalk &walk) {
    walk.iterations.push_back(0);
    walk.permutations.emplace_back();
}

void pop_level(UserWalk &walk) {
    if (walk.iterations.size() < 2) master_fatal_internal(1, 717, user_number(walk));
    walk.iterations.pop_back();
    walk.permutations.pop_back();
}

void deepen(upshm::Upshm_usr &record) {
    const int level = scenario_level(record) + 1;
    if (level >= upshm::kScheduleLevels) master_fatal_internal(1, 715, level, upshm::kScheduleLevels);
    record.schedule_level = level;
    record.iterations[level] = 0;
}

// Back up one scenario level on leaving a node that counts iterations.
void rise(UserWalk &walk, const ScheduleNode *node) {
    upshm::Upshm_usr &record = user_record(walk);
    if (--record.schedule_level >= 0) return;
    if (node->parent != nullptr) master_fatal_internal(1, 71, user_number(walk));
    record.schedule_level = 0;
    record.iterations[0] = 0;
    record.scenarios[0] = 0;
    record.locations[0] = 0;
    walk_trace("\tSchedule Over\n");
}

const char *precondition_kind(const ScheduleNode *node) { return (node->type & SCHED_TC) ? "TestCase" : "Suite"; }

char node_letter(const ScheduleNode *node) {
    switch (sched_type(node)) {
    case SCHED_SEQ: return 'S';
    case SCHED_OR: return 'O';
    default: return 'L';
    }
}

// One step of the walk: a leaf to return, a node to descend into next, or
// a node to climb from.
struct Step {
    enum Kind { LEAF, DESCEND, CLIMB, END } kind;
    ScheduleNode *node;
    bool force_up = false;
};

Step finish_node(UserWalk &walk, ScheduleNode *node) {
    if (node->type & SCHED_PERMUTE) walk.permutations.back().clear();
    if (node->type & SCHED_TRANSACTOR) exit_transactor(walk, node);
    if (node->type & SCHED_TC) {
        if (walk.test_cases.empty()) master_fatal_internal(1, 300, user_number(walk));
        const WalkTestCase ended = walk.test_cases.back();
        walk.test_cases.pop_back();
        walk_trace("\tTestCase %s %s on User %d.\n", test_case_name(ended.test_case),
                   ended.passed ? "PASSED" : "FAILED", user_number(walk));
        log_test_case(ended.test_case, ended.passed ? 1 : 0);
    }
    if (node->type & SCHED_PRECOND) {
        if (walk.preconditions.empty()) master_fatal_internal(1, 320, user_number(walk));
        const WalkPrecondition ended = walk.preconditions.back();
        walk.preconditions.pop_back();
        walk_trace("\t%s precondition %s on User %d\n", precondition_kind(node), ended.passed ? "PASSED" : "FAILED",
                   user_number(walk));
        if (!ended.passed) return {Step::CLIMB, node, true};
    }
    return {Step::CLIMB, node, false};
}

ScheduleNode *choose_child(UserWalk &walk, ScheduleNode *node) {
    if (sched_type(node) == SCHED_SEQ) return node->first_child;
    if (node->type & SCHED_PARALLEL) return parallel_child(node);
    if (node->type & SCHED_PARALLEL_MAX_TC_COV) return max_coverage_child(walk, node);
    if (node->type & SCHED_DLB_FREQ) return dlb_freq_child(walk, node);
    if (node->type & SCHED_DLB_TIME) return dlb_time_child(walk, node);
    return rand_child(walk, node);
}

Step descend_step(UserWalk &walk, ScheduleNode *node) {
    upshm::Upshm_usr &record = user_record(walk);
    const int32_t count = node_count(walk, node);
    if (has_scenario(node) && node->nest_level != record.schedule_level)
        master_fatal_internal(1, 70, static_cast<int>(node->nest_level), record.schedule_level);
    if (node->duration_type != DURATION_REPS)
        master_fatal_user(25, static_cast<int>(node->duration_type), static_cast<int>(node->duration));
    if (count != 0 && node->duration != 0 && count >= node->duration) return finish_node(walk, node);

    const int32_t own = ++walk.iterations.back();
    const bool deeper = counts_iteration(node);
    if (has_scenario(node)) {
        const int level = scenario_level(record);
        record.scenarios[level] = node->scenario;
        record.locations[level] = node->location;
        if (deeper) ++record.iterations[level];
    } else if (deeper) {
        ++record.iterations[scenario_level(record)];
    }
    master_debug("\t(%d,%d,%2d) (%c,%c) Iter = %d (%c)\n", node->nest_level, node->scenario, node->location,
                 node_letter(node), node->incr_iter ? 'I' : '-', own, deeper ? '+' : '=');

    if (sched_type(node) & SCHED_LEAF_TYPES) return {Step::LEAF, node};

    if (node->type & SCHED_TC) {
        const int test_case = node->payload.index;
        const TestCase *entry = testcase_entry(test_case);
        if (!test_case_matches(test_case, record.agent)) {
            walk_trace("\tTestCase %s Not Run (Configuration Mismatch) on User %d.\n", test_case_name(test_case),
                       user_number(walk));
            log_test_case_once(test_case, -1);
            return {Step::CLIMB, node};
        }
        if (entry != nullptr && !entry->has_work) {
            walk_trace("\tTestCase %s Not Run (No Implementation) on User %d.\n", test_case_name(test_case),
                       user_number(walk));
            log_test_case_once(test_case, -2);
            return {Step::CLIMB, node};
        }
        test_case_name(test_case);  // range check before it reaches the record
        walk.test_cases.push_back({test_case, true});
        record.test_case = test_case;
        walk_trace("\tStarted TestCase %s on User %d.\n", test_case_name(test_case), user_number(walk));
    }
    if ((node->type & SCHED_PERMUTE) && own == 1) {
        const ChoiceTable *table = node->payload.choice;
        std::vector<int32_t> &remaining = walk.permutations.back();
        remaining.clear();
        if (table != nullptr && table->child_counts != nullptr)
            remaining.assign(table->child_counts, table->child_counts + node->children);
    }
    push_level(walk);
    if (node->type & SCHED_TRANSACTOR) record.pace_time = pace(walk, node);
    if (node->type & SCHED_PRECOND) {
        walk.preconditions.push_back({node, true});
        walk_trace("\t%s precondition started on User %d\n", precondition_kind(node), user_number(walk));
    }
    if (deeper) deepen(record);

    ScheduleNode *child = choose_child(walk, node);
    if (child == nullptr) {
        // Nothing left to take here (or an empty node): undo the level.
        pop_level(walk);
        if (deeper) --record.schedule_level;
        return {Step::CLIMB, node};
    }
    return {Step::DESCEND, child};
}

Step climb_step(UserWalk &walk, ScheduleNode *node, bool force_up) {
    ScheduleNode *parent = node->parent;
    if (parent == nullptr) return {Step::END, nullptr};
    if (sched_type(parent) == SCHED_SEQ && node->next_sibling != nullptr && !force_up) {
        walk.iterations.back() = 0;
        walk.permutations.back().clear();
        ScheduleNode *sibling = node->next_sibling;
        if (has_scenario(sibling)) {
            upshm::Upshm_usr &record = user_record(walk);
            record.iterations[scenario_level(record)] = 0;
        }
        return {Step::DESCEND, sibling};
    }
    pop_level(walk);
    if (counts_iteration(parent)) rise(walk, parent);
    return {Step::DESCEND, parent};
}

ScheduleNode *run_walk(UserWalk &walk, Step step) {
    while (take_walk_step(walk)) {
        switch (step.kind) {
        case Step::LEAF: return step.node;
        case Step::END: return nullptr;
        case Step::DESCEND: step = descend_step(walk, step.node); break;
        case Step::CLIMB: step = climb_step(walk, step.node, step.force_up); break;
        }
    }
    return nullptr;
}

}  // namespace

ScheduleNode *descend_schedule(UserWalk &walk, ScheduleNode *node) {
    if (node == nullptr) return nullptr;
    return run_walk(walk, {Step::DESCEND, node});
}

ScheduleNode *climb_schedule(UserWalk &walk, ScheduleNode *node, bool force_up) {
    if (node == nullptr) return nullptr;
    return run_walk(walk, {Step::CLIMB, node, force_up});
}
