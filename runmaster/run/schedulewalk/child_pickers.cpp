// The child pickers of choice nodes: a weighted random pick (and its
// PERMUTE form, which draws without replacement from the user's remaining
// shares so that each child runs exactly its share of the repetitions),
// PARALLEL (each child once, across all users), PARALLEL_MAX_TC_COV (each
// user walks the children in order, taking those nobody took yet and whose
// test case its computer can run), and the two load balancers: DLB_FREQ
// keeps the picks of each child proportional to its weight, DLB_TIME keeps
// the user-time spent in each child proportional to its weight.
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/run/schedulewalk/schedule_walk_internal.h"
#include "runmaster/workload/symbols/run_parameters.h"

namespace schedulewalk {

namespace {

// The slot of a user in the per-user words of a choice table (the DLB list
// and the DLB_TIME current child): its user number - 1; -1 outside.
int user_slot(const UserWalk &walk) {
    const int slot = static_cast<int>(user_record(walk).user_number) - 1;
    return slot >= 0 && slot < wdl_user_limit ? slot : -1;
}

ChoiceTable &choice_of(ScheduleNode *node, int error) {
    if (node->payload.choice == nullptr || node->payload.choice->child_counts == nullptr)
        master_fatal_internal(1, error, static_cast<int>(node->id));
    return *node->payload.choice;
}

// The pending first choice of the user's DLB list entry, taken once.
int take_pending_choice(const UserWalk &walk, ChoiceTable &table) {
    const int slot = user_slot(walk);
    if (table.dlb_list == nullptr || slot < 0) return 0;
    const int pending = table.dlb_list[slot];
    table.dlb_list[slot] = 0;
    return pending;
}

// Index (0-based) of the child whose measure / weight is smallest, ties to
// the larger weight and then the first; -1 when no child has a weight.
template <typename Measure>
int least_loaded_child(const ScheduleNode *node, Measure measure) {
    int best = -1;
    double best_measure = 0;
    int best_weight = 0;
    int k = 0;
    for (const ScheduleNode *child = node->first_child; child != nullptr; child = child->next_sibling, ++k) {
        if (child->weight <= 0) continue;
        const double m = measure(k);
        if (best < 0) {
            best = k, best_measure = m, best_weight = child->weight;
            continue;
        }
        // m / w < best_measure / best_weight, without division.
        const double lhs = m * best_weight, rhs = best_measure * child->weight;
        if (lhs < rhs || (lhs == rhs && child->weight > best_weight))
            best = k, best_measure = m, best_weight = child->weight;
    }
    return best;
}

}  // namespace

ScheduleNode *child_at(const ScheduleNode *node, int number) {
    if (number < 1) return nullptr;
    ScheduleNode *child = node->first_child;
    for (int k = 1; child != nullptr && k < number; ++k) child = child->next_sibling;
    return child;
}

ScheduleNode *rand_child(UserWalk &walk, ScheduleNode *node) {
    if (sched_type(node) != SCHED_OR || node->payload.choice == nullptr)
        master_fatal_internal(1, 72, static_cast<int>(node->type));
    if (walk.first_stream == nullptr || walk.iterations.size() < 2) master_fatal_internal(1, 716, user_number(walk));
    ChoiceTable &table = *node->payload.choice;
    const bool permute = (node->type & SCHED_PERMUTE) != 0;
    const std::size_t level = walk.iterations.size() - 2;  // the node's own level
    master_debug("rand_child(%ld): ", static_cast<long>(node->id));
    const long n = permute ? static_cast<long>(node->duration) - walk.iterations[level] + 1 : table.total_weight;
    if (node->first_child == nullptr) master_fatal_internal(1, 263, static_cast<int>(node->id));
    if (n <= 0) master_fatal_internal(1, permute ? 76 : 73, static_cast<int>(node->id));
    const long index = next_uniform(walk.first_stream, n);
    master_debug("indx = %ld, nchoose = %ld, ", index, n);
    long sum = 0;
    if (!permute) {
        for (ScheduleNode *child = node->first_child; child != nullptr; child = child->next_sibling) {
            sum += child->weight;
            master_debug("sum = %ld, ", sum);
            if (sum > index) {
                master_debug("\n");
                return child;
            }
        }
        master_fatal_internal(1, 73, static_cast<int>(node->id));
    }
    std::vector<int32_t> &remaining = walk.permutations[level];
    if (remaining.empty() || remaining[0] < 0 || remaining[0] > node->duration)
        master_fatal_internal(1, 74, remaining.empty() ? -1 : remaining[0]);
    std::size_t k = 0;
    for (ScheduleNode *child = node->first_child; child != nullptr && k < remaining.size();
         child = child->next_sibling, ++k) {
        if (remaining[k] < 0) master_fatal_internal(1, 75, remaining[k]);
        sum += remaining[k];
        master_debug("sum = %ld, ", sum);
        if (sum > index) {
            --remaining[k];
            master_debug("\n");
            return child;
        }
    }
    master_fatal_internal(1, 76, static_cast<int>(node->id));
}

ScheduleNode *parallel_child(ScheduleNode *node) {
    ChoiceTable &table = choice_of(node, 325);
    int k = 0;
    for (ScheduleNode *child = node->first_child; child != nullptr; child = child->next_sibling, ++k)
        if (table.child_counts[k] == 0) {
            ++table.child_counts[k];
            ++table.total_picks;
            return child;
        }
    master_fatal_internal(1, 325, static_cast<int>(node->id));
}

ScheduleNode *max_coverage_child(UserWalk &walk, ScheduleNode *node) {
    ChoiceTable &table = choice_of(node, 325);
    std::vector<CoverageCursor> &cursors = context().coverage[&table];
    if (cursors.empty()) cursors.assign(segment().counts.users, CoverageCursor{});
    if (walk.index < 0 || static_cast<std::size_t>(walk.index) >= cursors.size())
        master_fatal_internal(1, 710, walk.index, static_cast<int>(cursors.size()));
    CoverageCursor &cursor = cursors[static_cast<std::size_t>(walk.index)];
    const int computer = user_record(walk).agent;
    int number = cursor.next_child;
    int passed = 0;
    for (ScheduleNode *child = child_at(node, number); child != nullptr; child = child->next_sibling, ++number) {
        ++passed;
        if (table.child_counts[number - 1] != 0) continue;
        if ((child->type & SCHED_TC) && !test_case_matches(child->payload.index, computer)) continue;
        if (!(child->type & (SCHED_PARALLEL | SCHED_PARALLEL_MAX_TC_COV))) {
            ++table.child_counts[number - 1];
            ++table.total_picks;
        }
        cursor.next_child = number + 1;
        cursor.position += passed;
        return child;
    }
    cursor.next_child = number;
    cursor.position += passed;
    return nullptr;
}

ScheduleNode *dlb_freq_child(UserWalk &walk, ScheduleNode *node) {
    ChoiceTable &table = choice_of(node, 78);
    ScheduleNode *child = nullptr;
    int k = -1;
    if (const int pending = take_pending_choice(walk, table); pending != 0) {
        child = child_at(node, pending);
        if (child == nullptr) master_fatal_internal(1, 77, pending, static_cast<int>(node->children));
        k = pending - 1;
    } else {
        k = least_loaded_child(node, [&](int i) { return static_cast<double>(table.child_counts[i]); });
        if (k < 0) master_fatal_internal(1, 78, static_cast<int>(node->id));
        child = child_at(node, k + 1);
    }
    ++table.child_counts[k];
    ++table.total_picks;
    return child;
}

ScheduleNode *dlb_time_child(UserWalk &walk, ScheduleNode *node) {
    ChoiceTable &table = choice_of(node, 80);
    if (table.accumulated_time == nullptr || table.current_child == nullptr)
        master_fatal_internal(1, 80, static_cast<int>(node->id));
    const uint32_t t = now();
    const double elapsed = static_cast<double>(static_cast<uint32_t>(t - static_cast<uint32_t>(table.last_update)));
    for (int i = 0; i < node->children; ++i) table.accumulated_time[i] += table.child_counts[i] * elapsed;
    table.last_update = static_cast<int32_t>(t);
    ScheduleNode *child = nullptr;
    int k = -1;
    if (const int pending = take_pending_choice(walk, table); pending != 0) {
        child = child_at(node, pending);
        if (child == nullptr) master_fatal_internal(1, 79, pending, static_cast<int>(node->children));
        k = pending - 1;
    } else {
        k = least_loaded_child(node, [&](int i) { return table.accumulated_time[i]; });
        if (k < 0) master_fatal_internal(1, 80, static_cast<int>(node->id));
        child = child_at(node, k + 1);
    }
    const int slot = user_slot(walk);
    if (slot >= 0) {
        const int previous = table.current_child[slot];
        if (previous >= 1 && previous <= node->children && table.child_counts[previous - 1] > 0)
            --table.child_counts[previous - 1];
        table.current_child[slot] = static_cast<uint16_t>(k + 1);
    }
    ++table.child_counts[k];
    ++table.total_picks;
    return child;
}

}  // namespace schedulewalk
