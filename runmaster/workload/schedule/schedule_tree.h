// Schedule trees: what a user does, in which order, how often and for how
// long. The grammar builds one tree per schedule expression through the
// constructors and operations here; down_node checks the finished tree.
#pragma once

#include <cstdint>

struct WdlSymbol;

// Type bits (exactly one per node) and modifier bits.
enum : uint32_t {
    SCHED_TEST_SCRIPT = 1,
    SCHED_SEQ = 2,
    SCHED_OR = 4,
    SCHED_DELAY = 8,
    SCHED_SYNC_POINT = 16,
    SCHED_EVENT = 32,
    SCHED_DEPENDENCY = 64,
    SCHED_TC_START = 128,
    SCHED_TC_END = 256,
    SCHED_LEAF_TYPES = 0x1f9,
    SCHED_TYPE_MASK = 0x1ff,
    // Modifier bits.
    SCHED_CLOSED = 0x200,
    SCHED_DLB_FREQ = 0x400,
    SCHED_DLB_TIME = 0x800,
    SCHED_PERMUTE = 0x1000,
    SCHED_TC = 0x2000,
    SCHED_PRECOND = 0x4000,
    SCHED_TRANSACTOR = 0x8000,
    SCHED_PARALLEL = 0x10000,
    SCHED_PARALLEL_MAX_TC_COV = 0x20000,
    SCHED_SELECTION_MODIFIERS = 0x37c00
};
enum : uint8_t { DURATION_UNASSIGNED = 0, DURATION_REPS = 1, DURATION_TIME = 2 };
// Delay kinds (also the assignment codes of a delay).
enum : int32_t { DELAY_PLAIN = 10, DELAY_FROM_RUN_START = 11, DELAY_UNTIL_TIME_OF_DAY = 12 };

struct DelayRecord {
    int32_t kind;
    int32_t duration_ms;  // kind 12: the value as written
    int32_t count;        // 1
    const char *keyword;  // "DELAY", "delay", "DELAY_FROM_START", "DELAY_UNTIL_TOD"
};

// One entry per user (user limit): the child (1-based) that user starts with.
struct DlbList {
    int32_t *entries;  // null when the first position was out of range
    int32_t first_position;
    int32_t next_position;
};

// The payload of an OR node; words the walker uses are kept here too.
struct ChoiceTable {
    int32_t total_weight;
    int32_t *child_counts;  // children + 1 words ending with -1, or null
    int32_t total_picks;
    int32_t *dlb_list;         // one child number per user, or null
    uint16_t *current_child;   // DLB_TIME: per user
    double *accumulated_time;  // DLB_TIME: per child
    int32_t last_update;
    int32_t word7;
    int32_t walker;
};

// {count, byte array} of sync-point or transactor indices used by a schedule.
struct ScheduleIndexList {
    int32_t count;
    uint8_t *indices;
};

struct ScheduleNode {
    uint32_t type;  // one type bit and modifier bits
    int32_t weight;
    int32_t duration;  // REPS: repetitions (0 no limit); TIME: seconds
    union {
        int32_t index;  // test script, event, test case; sync point (low 8 bits)
        DelayRecord *delay;
        ChoiceTable *choice;
    } payload;
    ScheduleNode *parent;
    ScheduleNode *next_sibling;
    ScheduleNode *first_child;
    ScheduleNode *transferred;       // the SEQ a coordinated transactor added: the node it carries
    ScheduleIndexList *sync_points;  // root only
    ScheduleIndexList *transactors;  // root only
    uint32_t script_flags;           // root only
    uint16_t scenario;
    uint16_t location;
    uint16_t children;
    uint16_t transactor;
    uint8_t nest_level;
    uint8_t incr_iter;
    uint8_t duration_type;
    uint32_t id;  // number in the node table, from 1
};

uint32_t sched_type(const ScheduleNode *node);

// Constructors.
ScheduleNode *new_node(uint32_t type, const WdlSymbol *keyword, long value, int kind);
ScheduleNode *new_sync_leaf(int sync_point_index);
ScheduleNode *new_event_node(int event_index, uint32_t type);

// Operations of the grammar's actions.
ScheduleNode *combine(uint32_t type, ScheduleNode *left, ScheduleNode *right);
void set_duration(ScheduleNode *node, uint8_t type, long value);
void set_default_duration(ScheduleNode *node, uint32_t parent_type);
int check_weight(int lower_bound, long value);
ScheduleNode *add_modifier(uint32_t modifier, const WdlSymbol *keyword, ScheduleNode *node, DlbList *list);
ScheduleNode *set_transactor(const WdlSymbol *keyword, ScheduleNode *node, int transactor);
void set_test_case(const WdlSymbol *keyword, ScheduleNode *node, int test_case);
void set_precondition(const WdlSymbol *keyword, ScheduleNode *node);
void set_sched_incr_iter(ScheduleNode *node);
DlbList *new_dlb_list(long first_value);
void append_dlb_value(DlbList *list, long value);

// Checks a finished tree and fills the collecting state; then the lists.
void down_node(ScheduleNode *root);
ScheduleIndexList *sched_list_syncs();
ScheduleIndexList *sched_list_transactors();
uint32_t sched_script_flags();
void reset_schedule_collecting();

// Test scripts of a schedule: the script's flag word, name and sync points
// come from the script information of the installed suite, through these
// hooks. Without them every index from 0 up is accepted, with no flags.
struct ScriptInfoHooks {
    int (*script_known)(int index);
    uint32_t (*script_flags)(int index);
    const char *(*script_name)(int index);
    int (*script_sync_points)(int index, const uint8_t **indices);
    int (*test_case_known)(int index);
};
void set_script_info_hooks(const ScriptInfoHooks &hooks);
// Checks a TSIDX or TCIDX index against the installed scripts and test
// cases (workload errors 901 and 902); 1 when it may be used.
int schedule_script_index_ok(long index);
int schedule_test_case_index_ok(long index);

// The debug listing of a node, and of a whole tree in preorder.
void print_node(const ScheduleNode *node);
void print_schedule_tree(const ScheduleNode *root);

// The node of an id (the run segment stores 32-bit ids), or null.
ScheduleNode *schedule_node_by_id(uint32_t id);
// Releases every node, delay record, choice table and list.
void clear_schedule_nodes();
