// Building schedule trees: nodes, delay records and choice tables, the
// joining of sequence and choice members with their default durations,
// modifiers, transactors (a coordinated one adds a sync point in front),
// test cases, preconditions and DLB lists.
#include "runmaster/workload/schedule/schedule_tree.h"

#include <cstdlib>
#include <deque>

#include "common/memory.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/workload/assignments/mva_assignment.h"
#include "runmaster/workload/assignments/mva_operands.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/schedule/schedule_internal.h"
#include "runmaster/workload/symbols/run_parameters.h"
#include "runmaster/workload/symbols/symbol_table.h"

namespace {
// Trees live for the whole run: the stores are never destroyed, so the
// records they point to stay reachable until the process ends.
std::deque<ScheduleNode> &nodes = *new std::deque<ScheduleNode>;
// A deque does not move its elements when one is added at the end, so the pointers handed out by
// new_node, new_choice_table and new_dlb_list stay valid until clear_schedule_nodes. A vector
// would break the links between nodes as it grew.
std::deque<DelayRecord> &delays = *new std::deque<DelayRecord>;
std::deque<ChoiceTable> &choices = *new std::deque<ChoiceTable>;
std::deque<DlbList> &dlb_lists = *new std::deque<DlbList>;

int default_script_known(int) { return 1; }
int default_test_case_known(int) { return 1; }
uint32_t default_script_flags(int) { return 0; }
const char *default_script_name(int) { return ""; }
// A count of 0 with a null array keeps check_leaf from reading any index.
int default_script_syncs(int, const uint8_t **indices) {
    *indices = nullptr;
    return 0;
}
// The order must follow the members of ScriptInfoHooks. The two "known" hooks have the same
// signature, so the compiler would not notice them swapped.
ScriptInfoHooks hooks{default_script_known, default_script_flags, default_script_name, default_script_syncs,
                      default_test_case_known};

ChoiceTable *new_choice_table() {
    choices.push_back(ChoiceTable{});
    return &choices.back();
}

// The constructors here pass a null keyword for nodes they create themselves; messages then get an
// empty name.
const char *keyword_name(const WdlSymbol *keyword) { return keyword ? keyword->name : ""; }
}  // namespace

const ScriptInfoHooks &script_info_hooks() { return hooks; }
void set_script_info_hooks(const ScriptInfoHooks &new_hooks) { hooks = new_hooks; }

int schedule_script_index_ok(long index) {
    // The range is tested before the cast, so a long that does not fit an int never reaches the
    // hook.
    if (index >= 0 && index <= wdl_user_limit && hooks.script_known(static_cast<int>(index))) return 1;
    workload_error(901, index);
    return 0;
}

int schedule_test_case_index_ok(long index) {
    if (index >= 0 && index <= wdl_user_limit && hooks.test_case_known(static_cast<int>(index))) return 1;
    workload_error(902, index);
    return 0;
}

uint32_t sched_type(const ScheduleNode *node) { return node->type & SCHED_TYPE_MASK; }

const char *duration_type_text(int type) {
    switch (type) {
    case DURATION_REPS: return "REPS";
    case DURATION_TIME: return "TIME";
    default: return "UNASSIGNED";
    }
}

// The type must be a bare type bit, because the switch compares the whole word. The new node has
// no links and an unassigned duration, which set_duration or join fills in later.
ScheduleNode *new_node(uint32_t type, const WdlSymbol *keyword, long value, int kind) {
    nodes.push_back(ScheduleNode{});
    ScheduleNode *node = &nodes.back();
    node->type = type;
    node->weight = 1;
    // Taken after the push, so the first node gets 1 and schedule_node_by_id finds a node at id -
    // 1.
    node->id = static_cast<uint32_t>(nodes.size());
    switch (type) {
    case SCHED_TEST_SCRIPT: node->payload.index = static_cast<int32_t>(value); break;
    case SCHED_DELAY:
        // A negative delay is reported, yet the record is still made, so the tree stays complete
        // and parsing can go on.
        if (value < 0) workload_error(110, keyword_name(keyword));
        delays.push_back(DelayRecord{kind, static_cast<int32_t>(value), 1, keyword_name(keyword)});
        node->payload.delay = &delays.back();
        break;
    // join adds weights to this table, so an OR node needs it from the start.
    case SCHED_OR: node->payload.choice = new_choice_table(); break;
    default: break;
    }
    return node;
}

ScheduleNode *new_sync_leaf(int sync_point_index) {
    ScheduleNode *node = new_node(SCHED_SYNC_POINT, nullptr, 0, 0);
    node->payload.index = sync_point_index & 0xff;
    return node;
}

ScheduleNode *new_event_node(int event_index, uint32_t type) {
    ScheduleNode *node = new_node(type, nullptr, 0, 0);
    // Overwrites the payload, so the type has to be one that carries an index; for an OR node this
    // would destroy the pointer to its choice table.
    node->payload.index = event_index;
    return node;
}

ScheduleNode *schedule_node_by_id(uint32_t id) { return id >= 1 && id <= nodes.size() ? &nodes[id - 1] : nullptr; }

// In a sequence the weight of a member without a duration becomes its repetitions; in a choice it
// only steers the selection. Weight 3 thus gives REPS 3 under SEQ and REPS 1 under OR.
void set_default_duration(ScheduleNode *node, uint32_t parent_type) {
    if (parent_type != SCHED_SEQ && parent_type != SCHED_OR) master_fatal_internal(1, 46, parent_type);
    if (node->duration_type == DURATION_UNASSIGNED) {
        node->duration_type = DURATION_REPS;
        node->duration = parent_type == SCHED_SEQ ? node->weight : 1;
    } else if (parent_type == SCHED_SEQ && node->weight != 1) {
        workload_warning(24, node->weight, duration_type_text(node->duration_type), node->duration);
    }
}

namespace {
// The child must be a detached node with its final weight: siblings it already had would come
// along uncounted, and total_weight is not updated by a later change.
void join(ScheduleNode *parent, ScheduleNode *child) {
    if (sched_type(parent) == SCHED_OR) {
        if (child->weight == 0) workload_error(109);
        parent->payload.choice->total_weight += child->weight;
    }
    set_default_duration(child, sched_type(parent));
    child->parent = parent;
    // Following the address of the link treats an empty list and the end of a longer one alike,
    // and keeps the children in source order.
    ScheduleNode **link = &parent->first_child;
    while (*link) link = &(*link)->next_sibling;
    *link = child;
    parent->children++;
}
}  // namespace

// Chains of one operator grow a flat node: a, b, c becomes one SEQ with three children. The whole
// type word is compared, so a left node with a modifier becomes a child instead of being extended.
ScheduleNode *combine(uint32_t type, ScheduleNode *left, ScheduleNode *right) {
    // The SEQ made by set_transactor also stays as it is, so that it holds nothing but the sync
    // point and the node it carries.
    if (left->type == type && !left->transferred) {
        join(left, right);
        return left;
    }
    ScheduleNode *node = new_node(type, nullptr, 0, 0);
    join(node, left);
    join(node, right);
    return node;
}

// Has to run before the node is joined, since join assigns a default duration and a later call
// would then fail with error 106. The first duration stays in force.
void set_duration(ScheduleNode *node, uint8_t type, long value) {
    if (type != DURATION_REPS && type != DURATION_TIME) master_fatal_internal(1, 45, type);
    if (node->duration_type != DURATION_UNASSIGNED) {
        workload_error(106, duration_type_text(type), value);
        return;
    }
    // Reported but still stored, which leaves the node with an assigned duration.
    if (value < 0) workload_error(107, duration_type_text(type), value);
    node->duration = static_cast<int32_t>(value);
    node->duration_type = type;
}

// Both bounds are allowed values: with a lower bound of 1, 0 is refused and 10000 accepted.
int check_weight(int lower_bound, long value) {
    if (value < lower_bound || value > 10000) {
        workload_error(108, value, lower_bound, 10000);
        return 0;
    }
    return 1;
}

// The modifier needs a choice table, so any other node is wrapped in an OR with one child. The
// caller must go on with the returned node, which may be that wrapper.
ScheduleNode *add_modifier(uint32_t modifier, const WdlSymbol *keyword, ScheduleNode *node, DlbList *list) {
    if (sched_type(node) != SCHED_OR) {
        ScheduleNode *wrapper = new_node(SCHED_OR, nullptr, 0, 0);
        join(wrapper, node);
        node = wrapper;
    }
    // A node takes one selection modifier: repeating it gives error 111, a different one 112, and
    // the first is kept.
    const uint32_t present = node->type & SCHED_SELECTION_MODIFIERS;
    if (present) {
        workload_error(present == modifier ? 111 : 112, keyword_name(keyword));
        return node;
    }
    node->type |= modifier;
    // PERMUTE is absent because its counts depend on the final duration; prepare_permute builds
    // them when the tree is checked.
    if (modifier & (SCHED_DLB_FREQ | SCHED_DLB_TIME | SCHED_PARALLEL | SCHED_PARALLEL_MAX_TC_COV)) {
        ChoiceTable *choice = node->payload.choice;
        // Sized for the present children. The modifier bit set above keeps combine from adding
        // more to this node, which would outgrow the table.
        choice->child_counts = static_cast<int32_t *>(safe_calloc(node->children + 1, sizeof(int32_t)));
        choice->child_counts[node->children] = -1;
        choice->total_picks = 0;
        choice->word7 = 0;
        if (list && list->entries) {
            choice->dlb_list = list->entries;
            // The entries now belong to the choice table; clearing the list's pointer keeps
            // clear_schedule_nodes from freeing them twice.
            list->entries = nullptr;
            // Entries outside first..next_position were never given and are 0.
            for (int user = list->first_position; user < list->next_position; ++user)
                if (choice->dlb_list[user] < 0 || choice->dlb_list[user] > node->children)
                    workload_error(119, choice->dlb_list[user], static_cast<int>(node->children));
        }
        if (modifier == SCHED_DLB_TIME) {
            choice->last_update = 0;
            // At least one element is requested, so the size is never zero.
            choice->accumulated_time =
                static_cast<double *>(safe_calloc(node->children ? node->children : 1, sizeof(double)));
            choice->current_child = static_cast<uint16_t *>(safe_calloc(wdl_user_limit, sizeof(uint16_t)));
        }
    }
    return node;
}

// A coordinated transactor returns a new SEQ of its sync point followed by the node, so the caller
// must continue with the result. Other transactors only mark the node.
ScheduleNode *set_transactor(const WdlSymbol *keyword, ScheduleNode *node, int index) {
    Transactor *transactor = find_transactor_by_index(index);
    if (sched_type(node) & SCHED_LEAF_TYPES) {
        workload_error(113, keyword_name(keyword), transactor->name);
        return node;
    }
    ScheduleNode *result = node;
    if (transactor_coordinated(transactor->type)) {
        // The sync point takes the transactor's name, so one that already exists under it is a
        // conflict, found before anything is changed.
        if (find_sync_point(transactor->name)) {
            workload_error(114, keyword_name(keyword), transactor->name);
            return node;
        }
        SyncPoint *sync = make_sync_point(transactor->name);
        sync->transactor = transactor->number;
        ScheduleNode *leaf = new_sync_leaf(sync->number);
        result = combine(SCHED_SEQ, leaf, node);
        // Set after combine has linked both members; from then on combine no longer extends this
        // SEQ, and set_sched_incr_iter can reach the carried node.
        result->transferred = node;
    }
    // The mark goes on the original node and not on the new SEQ, so the sync point stays outside
    // the transactor.
    node->type |= SCHED_TRANSACTOR;
    node->transactor = static_cast<uint16_t>(index);
    return result;
}

void set_test_case(const WdlSymbol *keyword, ScheduleNode *node, int test_case) {
    const uint32_t type = sched_type(node);
    const uint32_t selection = node->type & SCHED_SELECTION_MODIFIERS;
    if (type & SCHED_LEAF_TYPES)
        workload_error(167, keyword_name(keyword));
    else if (type == SCHED_OR)
        workload_error(168, keyword_name(keyword));
    else if (node->type & SCHED_TC)
        workload_error(169, keyword_name(keyword));
    else if (selection & ~SCHED_PRECOND)
        workload_error(170, keyword_name(keyword));
    else {
        node->type |= SCHED_TC;
        // A SEQ has no payload of its own, so the test case number can be kept there. In an OR it
        // would overwrite the choice table pointer, and that type was refused above.
        node->payload.index = test_case;
    }
}

void set_precondition(const WdlSymbol *keyword, ScheduleNode *node) {
    const uint32_t type = sched_type(node);
    // The test case bit is masked out of the conflict test, as set_test_case does with PRECOND, so
    // the two can be combined in either order.
    const uint32_t selection = node->type & SCHED_SELECTION_MODIFIERS;
    if (type & SCHED_LEAF_TYPES)
        workload_error(176, keyword_name(keyword));
    else if (type == SCHED_OR)
        workload_error(177, keyword_name(keyword));
    else if (node->type & SCHED_PRECOND)
        workload_error(178, keyword_name(keyword));
    else if (selection & ~SCHED_TC)
        workload_error(179, keyword_name(keyword));
    else
        node->type |= SCHED_PRECOND;
}

void set_sched_incr_iter(ScheduleNode *node) {
    ScheduleNode *target = node->transferred ? node->transferred : node;
    // Without this the flag would land on the SEQ that set_transactor added instead of on the node
    // the user wrote.
    target->incr_iter = 1;
    if (master_debug_level() >= 1) {
        master_trace("set_sched_incr_iter(0x%0x): ", node->id);
        if (node->transferred)
            master_trace("transferred to node 0x%0x\n", target->id);
        else
            master_trace("no transfer\n");
    }
}

// The values start at the user named by the assignment's first selector, or by the current one if
// none is stored yet. Users count from 1 and entries from 0: user 3 gives position 2, and the next
// value goes to position 3.
DlbList *new_dlb_list(long first_value) {
    dlb_lists.push_back(DlbList{nullptr, 0, 0});
    DlbList *list = &dlb_lists.back();
    const MvaItemState &item = mva_item();
    const MvaSelector *selector = item.selector_count ? &item.selectors[0] : &mva_statement().current;
    long position = 0;
    switch (selector->type) {
    case ITEM_NUMBER:
    case ITEM_RANGE: position = selector->first - 1; break;
    case ITEM_ALL:
    case ITEM_IDENTIFIER: position = 0; break;
    default: master_fatal_internal(1, 51, selector->type);
    }
    // The list is returned without entries, and append_dlb_value and add_modifier then ignore it.
    if (position < 0 || position > wdl_user_limit - 1) return list;
    list->entries = static_cast<int32_t *>(safe_calloc(wdl_user_limit, sizeof(int32_t)));
    list->entries[position] = static_cast<int32_t>(first_value);
    list->first_position = static_cast<int32_t>(position);
    list->next_position = static_cast<int32_t>(position + 1);
    return list;
}

void append_dlb_value(DlbList *list, long value) {
    // Values beyond the last user are dropped without a message.
    if (!list->entries || list->next_position >= wdl_user_limit) return;
    list->entries[list->next_position++] = static_cast<int32_t>(value);
}

// Every node, choice table and list pointer handed out so far becomes invalid, and ids start at 1
// again. What the records own is freed first, because clearing the deques would lose the pointers.
void clear_schedule_nodes() {
    for (ChoiceTable &choice : choices) {
        std::free(choice.child_counts);
        std::free(choice.dlb_list);
        std::free(choice.current_child);
        std::free(choice.accumulated_time);
    }
    // Lists whose entries moved to a choice table hold null here, so each array is freed once.
    for (DlbList &list : dlb_lists) std::free(list.entries);
    for (ScheduleNode &node : nodes) {
        if (node.sync_points) std::free(node.sync_points->indices), delete node.sync_points;
        if (node.transactors) std::free(node.transactors->indices), delete node.transactors;
    }
    nodes.clear();
    delays.clear();
    choices.clear();
    dlb_lists.clear();
    // The collected sync points and transactors belong to the trees just released, so they must
    // not count as used in the next ones.
    reset_schedule_collecting();
}
