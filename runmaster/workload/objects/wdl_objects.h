// The WDL object lists: agent hosts with their host userlists, userlists
// (Execution_list and "_MASTER" among them), jobclasses, sync points,
// events, transactors, lines and one item per user, with their limits and
// lookups. Multi-valued assignments fill them; the run engine reads them.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

struct WdlSymbol;
struct ScheduleNode;

constexpr int wdl_max_sync_points = 256;
constexpr int wdl_max_transactors = 256;

struct Userlist {
    int32_t count;
    std::vector<uint16_t> users;  // user numbers in list order
    std::vector<bool> member;     // by user number
    bool contains(int user) const { return user >= 0 && user < (int)member.size() && member[user]; }
};

struct Host {
    char *name;
    const char *address;       // o
    const char *working_dir;   // c
    const char *return_files;  // d
    const char *remove_files;  // e
    int32_t task_transfer;     // g: 0 OFF, 1 ON, 2 unassigned
    int32_t index;             // -1 until numbered
    int32_t users;
    int32_t selections;
    bool changed;
    bool userlist_enabled;
    WdlSymbol *userlist_symbol;
    bool is_virtual;
    int32_t agent_words[4];
    Host *next;
};

struct SyncPoint {
    char *name;
    int32_t number;
    int32_t timeout;            // r
    int32_t min_release_delay;  // p
    int32_t max_release_delay;  // q
    int32_t selections;
    SyncPoint *next;
    int32_t transactor;  // -1 or the coordinated transactor that made it
};

struct WdlEvent {
    char *name;
    int32_t number;
    uint16_t sets;
    uint16_t depends;
    uint16_t users;
    WdlEvent *next;
};

struct Transactor {
    char *name;
    int32_t number;
    int32_t rate;           // x
    int32_t iat_pct_range;  // 0
    int32_t selections;
    Transactor *next;
    int8_t rate_unit;     // y
    int8_t distribution;  // z
    int8_t type;          // w
};

// Transactor types; 2 and 4 are the coordinated kinds.
enum : int8_t { TRANS_INDEPENDENT = 1, TRANS_COORDINATED_TOTALRATE = 2, TRANS_COORDINATED_PERUSERRATE = 4 };
inline bool transactor_coordinated(int type) { return type == 2 || type == 4; }

// A field of a line or of a user: unassigned, a number or a text.
struct WdlField {
    bool set;
    long number;
    const char *text;
};

// A line: named by number (Line_prefix and Line_suffix) or by its name.
struct WdlLine {
    int32_t number;  // -1 for a line named by text
    char *name;
    WdlField fields[64];  // by field letter (wdl_field_slot)
    int32_t selections;
    WdlLine *next;
};
int wdl_field_slot(char letter);

// The item of one user (index user - 1 until the run order reorders them).
struct UserItem {
    int32_t line_count{};  // D lines, E multilines
    std::vector<WdlLine *> lines;
    // The user's own line, made when a line field (a server or device name)
    // was given to a user without lines; a later lines assignment replaces it.
    bool own_line{};
    ScheduleNode *task{};  // C tasks, or B the jobclass's schedule
    WdlSymbol *jobclass{};
    const char *logins{};        // F
    const char *log_level{};     // L
    const char *vu_env_vars{};   // u
    const char *record_level{};  // M
    const char *emulation{};     // U
    int32_t tasklimits = -1;     // O, -1 until assigned
    const char *rand_flags{};    // R
    int32_t rand_seeds{};        // S
    bool rand_seeds_set{};
    int32_t start_tasks = -1;  // T, -1 until assigned
    int32_t buf_sizes{};       // Z
    bool buf_sizes_set{};
    const char *environment{};  // V
    const char *gui_options{};  // t
    const char *watch_modes{};  // a
    const char *screenview{};   // f
    const char *guis{};         // m
    bool gui_tasks{};           // the task was assigned as gui_tasks
    Host *host{};               // b; null: the master
    int32_t reserved{};
    uint8_t on_master{};  // placed on the master explicitly
    int32_t selections{};
};

// The lists.
struct WdlObjects {
    Host *hosts;
    int host_count;
    SyncPoint *sync_points;
    int sync_point_count;
    WdlEvent *events;
    int event_count;
    Transactor *transactors;
    int transactor_count;
    WdlLine *lines;
    int line_count;
    WdlLine *own_lines;          // the users' own lines, outside the lines structure
    std::deque<UserItem> users;  // made as users are named, up to the user limit
    WdlSymbol *master_userlist;  // "_MASTER"
    bool host_userlists;
    int highest_placed;  // highest user ever placed on a host or the master
};
WdlObjects &wdl_objects();
// The item of user 1..user limit, made (unassigned) on first use; items
// stay where they are as others are made.
UserItem &user_item(int user);
// The item when it was made, else null (an unassigned user).
const UserItem *find_user_item(int user);

// Start-up: the per-user items, the operand records, "_MASTER".
void init_wdl_objects();
void clear_wdl_objects();

Host *find_host(const char *name);
SyncPoint *find_sync_point(const char *name);
Transactor *find_transactor(const char *name);
WdlEvent *find_event(const char *name);
Host *find_host_by_index(int index);
SyncPoint *find_sync_point_by_index(int number);
Transactor *find_transactor_by_index(int number);
WdlEvent *find_event_by_index(int number);
const char *sync_point_name(int number);
const char *transactor_name(int number);
WdlLine *find_line_by_number(int number);
WdlLine *find_line_by_name(const char *name);

Host *make_host(const char *name);
SyncPoint *make_sync_point(const char *name);
int sync_point_number(const char *name);
int event_number(const char *name, int sets, int depends);
int transactor_number(const char *name, int check);
Userlist *userlist_of(const WdlSymbol *symbol);

void rebuild_master_userlist();
// Notes that a user was placed on a host or on the master (the rebuild looks
// no further than the highest such user and the users of the run).
void note_placed_user(int user);
void count_event_use();
// The run order: the Execution_list's users (null until assigned or set
// by default after reading).
const Userlist *run_order();
// After reading: the run order 1..user_count when Execution_list was never
// assigned (its stored value becomes 1, or 1 THRU user_count).
void set_default_run_order(int user_count);
// Reorders the per-user items so that item k belongs to the k-th user of
// the run order (when Execution_list was assigned).
void reorder_user_items();
// Users of the run order beyond user_count leave it.
void trim_run_order(int user_count);
// What the run segment needs for the userlists: the records (run order
// first, then USERLIST_NAME and HOST_USERLIST_NAME symbols), their entries,
// and the string pool (names with their terminating 0, padded to 8).
struct UserlistTotals {
    int lists;
    int entries;
    int pool_bytes;
};
UserlistTotals count_userlists();

// The kind error of a name used where a jobclass or userlist is wanted
// (errors 19 to 25); 1 when the symbol may be used as that kind.
int check_object_kind(const WdlSymbol *symbol, int wanted_kind);

// The check that the user-process code applies to a user's environment (V)
// and gui_options (t) texts before they are stored: 0 refuses the text (the
// check has reported it). None by default.
using UserTextCheck = int (*)(const char *field, const char *text);
void set_user_environment_check(UserTextCheck check);

// The debug dump of every list (hosts, userlists, sync points, events,
// transactors, lines, users with their fields) through the debug printer.
void dump_wdl_objects();
