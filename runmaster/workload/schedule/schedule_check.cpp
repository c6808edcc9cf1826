// The check of a finished schedule tree (down_node, a preorder walk): the
// transactor and DLB nesting rules, the PERMUTE repetition shares, the
// unlimited-repetition warnings, and the sync points, transactors and
// script flags the schedule uses; and the debug listing of nodes.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/memory.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/schedule/schedule_internal.h"

namespace {
// A set of byte values in order of first use. memchr compares single bytes, so an index counts by
// its low 8 bits.
struct ByteList {
    int count = 0;
    uint8_t entries[256] = {};
    bool contains(int index) const { return std::memchr(entries, index, count) != nullptr; }
    void add(int index) {
        // Callers test contains first, so the entries are distinct and 256 of them already cover
        // the possible byte values.
        if (count < 256) entries[count++] = static_cast<uint8_t>(index);
    }
};
// These three collect over successive down_node calls, which do not clear them. Without
// reset_schedule_collecting in between, a sync point from an earlier tree would count as a
// repeated use in the next.
ByteList used_syncs;
ByteList used_transactors;
uint32_t script_flags = 0;

// A count of 1 asks whether the node runs exactly once, a count of 0 whether it repeats without
// limit. A timed node matches neither.
bool is_reps(const ScheduleNode *node, int count) {
    return node->duration_type == DURATION_REPS && node->duration == count;
}

// Splits the n repetitions among the children by weight: each gets the whole part of its share,
// and the largest remainders take what is left. With n = 10 and weights 3, 2, 2 the shares are 4,
// 2, 2 with remainders 2, 6, 6; the two left over go to the second and third child, giving 4, 3,
// 3.
void prepare_permute(ScheduleNode *node) {
    if (node->duration_type == DURATION_TIME)
        master_fatal_user(20, duration_type_text(node->duration_type), node->duration);
    if (node->duration_type != DURATION_REPS) master_fatal_internal(1, 49);
    ChoiceTable *choice = node->payload.choice;
    const long n = node->duration;
    const int children = node->children;
    // A table from an earlier check of the same tree is replaced here instead of leaking; on the
    // first pass the pointer is null, which free accepts.
    std::free(choice->child_counts);
    choice->child_counts = static_cast<int32_t *>(safe_calloc(children + 1, sizeof(int32_t)));
    choice->child_counts[children] = -1;
    std::vector<long> remainder(children);
    long sum = 0;
    int i = 0;
    for (ScheduleNode *child = node->first_child; child; child = child->next_sibling, ++i) {
        // A single child takes everything whatever its weight, which also avoids dividing by a
        // total of 0.
        if (children == 1) {
            choice->child_counts[i] = static_cast<int32_t>(n);
        } else if (choice->total_weight > 0) {
            choice->child_counts[i] = static_cast<int32_t>(n * child->weight / choice->total_weight);
            remainder[i] = n * child->weight % choice->total_weight;
        }
        sum += choice->child_counts[i];
    }
    // On equal remainders the earlier child wins, because the comparison is strict. Clearing the
    // remainder keeps a child from being picked again while others still have one.
    for (; sum < n && children > 0; ++sum) {
        int best = 0;
        for (int k = 1; k < children; ++k)
            if (remainder[k] > remainder[best]) best = k;
        choice->child_counts[best]++;
        remainder[best] = 0;
    }
    int zero = 0;
    for (int k = 0; k < children; ++k) zero += choice->child_counts[k] == 0;
    // Children with a count of 0 would never be chosen. For n = 2 and three equal weights the
    // counts are 1, 1, 0, so the warning reports 1 of 3. An unlimited node has n = 0 and gets the
    // warning for all its children.
    if (zero) workload_warning(30, zero, children, static_cast<int>(n));
    // The loop above can only raise the sum, so a mismatch means the shares came out above n, as
    // when a child's weight was changed after join had added it to total_weight.
    if (sum != n) master_fatal_internal(1, 50);
}

void check_interior(ScheduleNode *node) {
    if (node->type & SCHED_TRANSACTOR) {
        Transactor *transactor = nullptr;
        for (Transactor *t = wdl_objects().transactors; t; t = t->next)
            if (t->number == node->transactor) transactor = t;
        if (!transactor) master_fatal_internal(1, 48, static_cast<int>(node->transactor));
        // A coordinated transactor may appear once in everything collected since the last reset;
        // other kinds may repeat and are listed once.
        if (!used_transactors.contains(transactor->number))
            used_transactors.add(transactor->number);
        else if (transactor_coordinated(transactor->type))
            workload_error(118, transactor->name);
        bool nested = false;
        for (ScheduleNode *up = node->parent; up; up = up->parent)
            if (up->type & SCHED_TRANSACTOR) {
                workload_error(115, transactor->name, transactor_name(up->transactor));
                nested = true;
                break;
            }
        // Runs only when no enclosing transactor was found, so a node gets error 115 or 116 but
        // not both. Every ancestor must have exactly one repetition; the node's own duration is
        // not restricted.
        if (!nested)
            for (ScheduleNode *up = node->parent; up; up = up->parent)
                if (!is_reps(up, 1)) {
                    workload_error(116, transactor->name);
                    break;
                }
    }
    // The walk starts at the parent, so the balanced node may itself repeat or run for a time; the
    // warning concerns a surrounding node that does not run exactly once.
    if (node->type & (SCHED_DLB_FREQ | SCHED_DLB_TIME))
        for (ScheduleNode *up = node->parent; up; up = up->parent)
            if (!is_reps(up, 1)) {
                workload_warning(node->type & SCHED_DLB_FREQ ? 25 : 26);
                break;
            }
    if (node->type & SCHED_PERMUTE) prepare_permute(node);
}

void check_leaf(ScheduleNode *node) {
    // A repeated sync point draws a warning but is listed once. The mask matches the one in
    // new_sync_leaf and print_node.
    if (sched_type(node) == SCHED_SYNC_POINT) {
        const int index = node->payload.index & 0xff;
        if (used_syncs.contains(index))
            workload_warning(117, sync_point_name(index));
        else
            used_syncs.add(index);
    } else if (sched_type(node) == SCHED_TEST_SCRIPT) {
        // Sync points inside a script are added without a warning, but they share the list with
        // the leaves: a later sync-point leaf of the same index is then reported as a repeated
        // use.
        const ScriptInfoHooks &hooks = script_info_hooks();
        script_flags |= hooks.script_flags(node->payload.index);
        const uint8_t *indices = nullptr;
        const int count = hooks.script_sync_points(node->payload.index, &indices);
        for (int k = 0; k < count; ++k)
            if (!used_syncs.contains(indices[k])) used_syncs.add(indices[k]);
    }
}

// A node without a repetition limit never finishes, so whatever depends on its end is in question.
// A next sibling gives warning 28; otherwise the ancestors are searched and at most one warning 29
// is given.
void check_unlimited(ScheduleNode *node) {
    if (!is_reps(node, 0)) return;
    if (node->next_sibling) {
        workload_warning(28);
        return;
    }
    for (ScheduleNode *up = node->parent; up; up = up->parent) {
        // An ancestor matters if it should run again or is followed by another member of a
        // sequence. Later siblings under an OR are alternatives and do not count.
        if (!is_reps(up, 1) || (up->parent && sched_type(up->parent) == SCHED_SEQ && up->next_sibling)) {
            workload_warning(29);
            return;
        }
    }
}

// An empty list becomes null. The record comes from new and its array from malloc, so releasing it
// takes delete and free respectively, as clear_schedule_nodes does.
ScheduleIndexList *copy_list(const ByteList &list) {
    if (list.count == 0) return nullptr;
    auto *copy = new ScheduleIndexList{list.count, static_cast<uint8_t *>(safe_malloc(list.count))};
    std::memcpy(copy->indices, list.entries, list.count);
    return copy;
}
}  // namespace

void reset_schedule_collecting() {
    used_syncs = ByteList{};
    used_transactors = ByteList{};
    script_flags = 0;
}

ScheduleIndexList *sched_list_syncs() { return copy_list(used_syncs); }
ScheduleIndexList *sched_list_transactors() { return copy_list(used_transactors); }
uint32_t sched_script_flags() { return script_flags; }

void down_node(ScheduleNode *root) {
    const bool debug = master_debug_level() >= 1;
    if (debug) master_trace("down_node():\n");
    // Preorder without recursion: a deep tree cannot exhaust the stack.
    ScheduleNode *node = root;
    while (node) {
        if (debug) print_node(node);
        // join gives every child a default duration, so in a tree built by it only the root can
        // arrive here without one; the caller has to set the root's first.
        if (node->duration_type == DURATION_UNASSIGNED) {
            // In debug mode the node was printed just above; here it is shown before the fatal
            // error in any case.
            if (!debug) print_node(node);
            master_fatal_internal(1, 47);
        }
        if (sched_type(node) & SCHED_LEAF_TYPES)
            check_leaf(node);
        else
            check_interior(node);
        // Run for leaves and interior nodes alike. In preorder the ancestors it examines have
        // already passed the duration check.
        check_unlimited(node);
        if (node->first_child) {
            node = node->first_child;
            continue;
        }
        while (node && node != root && !node->next_sibling) node = node->parent;
        // The climb stops at the first node with a next sibling, or at the root, whose own
        // siblings are never visited. For root(A(B, C), D) the order is root, A, B, C, D, and from
        // D the climb reaches the root and ends.
        node = node && node != root ? node->next_sibling : nullptr;
    }
}

void print_node(const ScheduleNode *node) {
    master_trace("Node: 0x%0x\n", node->id);
    master_trace("\tType: 0x%04x (", node->type);
    // The line above leaves its parenthesis open, and each case closes it and ends the line.
    switch (sched_type(node)) {
    case SCHED_TEST_SCRIPT:
        master_trace("TEST SCRIPT #%d) %s\n", node->payload.index,
                     script_info_hooks().script_name(node->payload.index));
        break;
    case SCHED_SEQ: master_trace("SEQ)\n"); break;
    case SCHED_OR: master_trace("OR)\n"); break;
    case SCHED_DELAY: master_trace("DELAY) %s\n", node->payload.delay->keyword); break;
    case SCHED_SYNC_POINT: master_trace("SYNC POINT) %s\n", sync_point_name(node->payload.index & 0xff)); break;
    case SCHED_EVENT: master_trace("EVENT) %s\n", find_event_by_index(node->payload.index)->name); break;
    case SCHED_DEPENDENCY: master_trace("DEPENDENCY) %s\n", find_event_by_index(node->payload.index)->name); break;
    case SCHED_TC_START: master_trace("TC_START)\n"); break;
    case SCHED_TC_END: master_trace("TC_END)\n"); break;
    default: master_trace("unknown)\n"); break;
    }
    if (node->type & SCHED_CLOSED) master_trace("\tModifier = CLOSED\n");
    if (node->type & SCHED_DLB_FREQ) master_trace("\tModifier = DLB_FREQ\n");
    if (node->type & SCHED_DLB_TIME) master_trace("\tModifier = DLB_TIME\n");
    if (node->type & SCHED_PERMUTE) master_trace("\tModifier = PERMUTE\n");
    if (node->type & SCHED_TC) master_trace("\tModifier = TC\n");
    if (node->type & SCHED_PRECOND) master_trace("\tModifier = PRECOND\n");
    if (node->type & SCHED_TRANSACTOR) master_trace("\tTransactor = %s\n", transactor_name(node->transactor));
    if (node->type & SCHED_PARALLEL) master_trace("\tModifier = PARALLEL\n");
    if (node->type & SCHED_PARALLEL_MAX_TC_COV) master_trace("\tModifier = PARALLEL_MAX_TC_COV\n");
    master_trace("\tChildren = %d\n", node->children);
    master_trace("\tWeight = %d\n", node->weight);
    master_trace("\tDuration Type = %s\n", duration_type_text(node->duration_type));
    master_trace("\tDuration = %d\n", node->duration);
    // Links are printed as node ids; 0 stands for none, since ids start at 1.
    master_trace("\tParent = 0x%0x\n", node->parent ? node->parent->id : 0u);
    master_trace("\tSibling = 0x%0x\n", node->next_sibling ? node->next_sibling->id : 0u);
    master_trace("\tSchedule nest_level = %d\n", node->nest_level);
    master_trace("\tSchedule scenario = %d\n", node->scenario);
    master_trace("\tSchedule location = %d\n", node->location);
    master_trace("\tSchedule incr_iter = %d\n", node->incr_iter);
}

// The same walk as down_node without its checks or collecting, so it can list a tree whose
// durations are still unassigned.
void print_schedule_tree(const ScheduleNode *root) {
    const ScheduleNode *node = root;
    while (node) {
        print_node(node);
        if (node->first_child) {
            node = node->first_child;
            continue;
        }
        while (node && node != root && !node->next_sibling) node = node->parent;
        node = node && node != root ? node->next_sibling : nullptr;
    }
}
