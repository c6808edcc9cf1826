// The object lists: constructors, lookups by name and number, the host
// userlists with "_MASTER", events and their use counts.
#include "runmaster/workload/objects/wdl_objects.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/memory.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/workload/assignments/mva_assignment.h"
#include "runmaster/workload/assignments/mva_operands.h"
#include "runmaster/workload/objects/structure_routines.h"
#include "runmaster/workload/symbols/run_parameters.h"
#include "runmaster/workload/symbols/symbol_table.h"
#include "runmaster/workload/symbols/wdl_tokens.h"

namespace {
// One file-level record holds everything the workload defines: linked lists of hosts, sync points,
// transactors, events and lines, and a sequence of user items reached by user number. Parsing
// looks an object up by name and makes it on first use, and later code reaches most of them by the
// number given at creation. Host userlists and "_MASTER" are derived data, recomputed from the
// user items by rebuild_master_userlist. init_wdl_objects has to run before any workload is read.
// Afterwards the run order is settled, reordered and trimmed in that sequence, since each step
// reads what the one before left.
WdlObjects objects;

// Records keep their order of creation, which is also the order of their numbers. The new record's
// next must be null, or the list would run on into whatever it points to.
template <typename T>
void append(T *&head, T *record) {
    // Walking the links instead of the records lets an empty list and a filled one take the same
    // path, as the head is just the first link.
    T **link = &head;
    while (*link) link = &(*link)->next;
    *link = record;
}

// The match is exact and case-sensitive, and the earliest record wins if a name occurs twice.
// Every record in the list needs a name that is not null.
template <typename T>
T *find_named(T *head, const char *name) {
    for (T *record = head; record; record = record->next)
        if (std::strcmp(record->name, name) == 0) return record;
    return nullptr;
}

template <typename T>
T *find_numbered(T *head, int number) {
    for (T *record = head; record; record = record->next)
        if (record->number == number) return record;
    return nullptr;
}

// The name and the record come from different allocators, so one goes to free and the other to
// delete. The next pointer is read before the record is gone, and the head ends up null.
template <typename T>
void free_list(T *&head) {
    while (head) {
        T *next = head->next;
        std::free(head->name);
        delete head;
        head = next;
    }
}

// The membership table has one slot more than the user limit so that a user number is its own
// index; slot 0 stays unused.
Userlist *new_userlist() { return new Userlist{0, {}, std::vector<bool>(wdl_user_limit + 1)}; }

// Only the flags of listed users are reset, which avoids sweeping the whole table. This has to
// happen before the list is cleared, because the list says which flags are set.
void empty_userlist(Userlist *list) {
    for (uint16_t user : list->users) list->member[user] = false;
    list->users.clear();
    list->count = 0;
}

// The sequence, the membership flag and the count must change together. Nothing here looks for
// duplicates: adding user 3 twice gives two entries and a count of 2, so a caller that wants
// unique users tests contains first. The number must lie between 1 and wdl_user_limit.
void add_to_userlist(Userlist *list, int user) {
    list->users.push_back(static_cast<uint16_t>(user));
    list->member[user] = true;
    list->count++;
}
}  // namespace

WdlObjects &wdl_objects() { return objects; }

// Asking for a user creates the items up to it, so user_item(5) on an empty sequence makes five.
// The sequence is a deque, so growing it at the end leaves references to earlier items valid. A
// number out of range is fatal.
UserItem &user_item(int user) {
    if (user < 1 || user > wdl_user_limit) master_fatal_internal(1, 7, user);
    if (static_cast<int>(objects.users.size()) < user) objects.users.resize(user);
    return objects.users[user - 1];
}

// The reading counterpart of user_item: it does not grow the sequence, and a user without an item
// gives null.
const UserItem *find_user_item(int user) {
    return user >= 1 && user <= static_cast<int>(objects.users.size()) ? &objects.users[user - 1] : nullptr;
}

// Capitals take slots 0 to 25 and small letters 26 to 51, so 'I' is 8 and 'k' is 36. All other
// characters share slot 52.
int wdl_field_slot(char letter) {
    if (letter >= 'A' && letter <= 'Z') return letter - 'A';
    if (letter >= 'a' && letter <= 'z') return 26 + letter - 'a';
    return 52;
}

// Clearing comes first because it resets the whole record, including the flag and the "_MASTER"
// pointer set here. The flag must be on before the first host is made, or that host gets no
// userlist.
void init_wdl_objects() {
    clear_wdl_objects();
    install_structure_routines();
    WdlSymbol *master = insert_symbol("_MASTER", wdl_token::HOST_USERLIST_NAME);
    master->value = new_userlist();
    objects.master_userlist = master;
    objects.host_userlists = true;
    rebuild_master_userlist();
}

// Host userlists are reached through the hosts, so they go before the hosts do. Their symbol
// values are set to null so that the sweep over the symbols does not delete them again.
void clear_wdl_objects() {
    for (Host *host = objects.hosts; host; host = host->next)
        if (host->userlist_symbol) delete userlist_of(host->userlist_symbol), host->userlist_symbol->value = nullptr;
    free_list(objects.hosts);
    free_list(objects.sync_points);
    free_list(objects.events);
    free_list(objects.transactors);
    free_list(objects.lines);
    free_list(objects.own_lines);
    // This sweep catches the workload's own userlists, "_MASTER", and the lists of hosts removed
    // earlier, whose symbols outlive them.
    for (WdlSymbol *symbol = first_symbol(); symbol; symbol = symbol->next)
        if ((symbol->kind == wdl_token::USERLIST_NAME || symbol->kind == wdl_token::HOST_USERLIST_NAME) &&
            symbol->value) {
            delete userlist_of(symbol);
            symbol->value = nullptr;
        }
    ListParamRecord &order = execution_list_param();
    delete order.list;
    order.list = nullptr;
    std::free(order.items);
    order.items = nullptr;
    // The reset has to be last, since the steps above still read the list heads it wipes.
    objects = WdlObjects{};
}

Host *find_host(const char *name) { return find_named(objects.hosts, name); }
SyncPoint *find_sync_point(const char *name) { return find_named(objects.sync_points, name); }
Transactor *find_transactor(const char *name) { return find_named(objects.transactors, name); }
WdlEvent *find_event(const char *name) { return find_named(objects.events, name); }
WdlLine *find_line_by_name(const char *name) { return find_named(objects.lines, name); }
// A negative number finds nothing, even if a line carries that same number.
WdlLine *find_line_by_number(int number) { return number < 0 ? nullptr : find_numbered(objects.lines, number); }

// make_host leaves the index at -1, so a host can be found this way only after its index has been
// assigned. As with the lookups below, a miss is fatal and callers need no null check.
Host *find_host_by_index(int index) {
    for (Host *host = objects.hosts; host; host = host->next)
        if (host->index == index) return host;
    master_fatal_internal(1, 7, index);
}
SyncPoint *find_sync_point_by_index(int number) {
    if (SyncPoint *sync = find_numbered(objects.sync_points, number)) return sync;
    master_fatal_internal(1, 12, number);
}
Transactor *find_transactor_by_index(int number) {
    if (Transactor *transactor = find_numbered(objects.transactors, number)) return transactor;
    master_fatal_internal(1, 16, number);
}
WdlEvent *find_event_by_index(int number) {
    if (WdlEvent *event = find_numbered(objects.events, number)) return event;
    master_fatal_internal(1, 10, number);
}
// The text belongs to the sync point and is valid until the objects are cleared.
const char *sync_point_name(int number) {
    if (SyncPoint *sync = find_numbered(objects.sync_points, number)) return sync->name;
    master_fatal_internal(1, 13, number);
}
const char *transactor_name(int number) {
    if (Transactor *transactor = find_numbered(objects.transactors, number)) return transactor->name;
    master_fatal_internal(1, 17, number);
}

// The kind is not checked, so the symbol must be a userlist or a host userlist. One without a
// value gives null.
Userlist *userlist_of(const WdlSymbol *symbol) { return static_cast<Userlist *>(symbol->value); }

// Returns null after a workload error if the derived list name is taken. Different host names can
// collide: "a.b" and "a-b" both become "_a_b", and a host called "MASTER" meets the symbol made at
// start.
Host *make_host(const char *name) {
    std::string list_name = "_";
    // The cast is needed because isalnum is undefined for negative values, which a plain char
    // above 127 can have.
    for (const char *c = name; *c; ++c)
        list_name += (std::isalnum(static_cast<unsigned char>(*c)) || *c == '_') ? *c : '_';
    WdlSymbol *symbol = nullptr;
    if (objects.host_userlists) {
        // The test comes before any allocation, so a refused host leaves nothing to undo.
        if (find_symbol(list_name.c_str())) {
            workload_error(1, name);
            return nullptr;
        }
        symbol = insert_symbol(list_name.c_str(), wdl_token::HOST_USERLIST_NAME);
        symbol->value = new_userlist();
    }
    Host *host = new Host{};
    host->name = safe_strdup(name);
    host->task_transfer = 2;
    host->index = -1;
    host->userlist_enabled = true;
    host->userlist_symbol = symbol;
    host->agent_words[0] = host->agent_words[1] = -1;
    append(objects.hosts, host);
    objects.host_count++;
    return host;
}

// Users must be moved off the host beforehand, because a user item still pointing to it would be
// followed by the next rebuild_master_userlist.
void remove_host(Host *host) {
    Host **link = &objects.hosts;
    while (*link && *link != host) link = &(*link)->next;
    // A host that is not in the list is left untouched and is not deleted.
    if (!*link) return;
    *link = host->next;
    objects.host_count--;
    // The list is emptied and not deleted, as its symbol stays in the table and still points to
    // it.
    if (host->userlist_symbol) empty_userlist(userlist_of(host->userlist_symbol));
    std::free(host->name);
    delete host;
}

// The count before the append becomes the number, so numbers run from 0 without gaps. The limit is
// tested first, so a refused sync point is not half made. The -1 values mark settings not given
// yet.
SyncPoint *make_sync_point(const char *name) {
    if (objects.sync_point_count >= wdl_max_sync_points) master_fatal_user(1, wdl_max_sync_points);
    auto *sync = new SyncPoint{safe_strdup(name), objects.sync_point_count, -1, -1, -1, 0, nullptr, -1};
    append(objects.sync_points, sync);
    objects.sync_point_count++;
    return sync;
}

// An unknown name creates the sync point, unlike transactor_number, which reports an error for it.
int sync_point_number(const char *name) {
    SyncPoint *sync = find_sync_point(name);
    return (sync ? sync : make_sync_point(name))->number;
}

Transactor *make_transactor(const char *name) {
    if (objects.transactor_count >= wdl_max_transactors) master_fatal_user(2, wdl_max_transactors);
    auto *transactor = new Transactor{safe_strdup(name), objects.transactor_count, -1, -1, 0, nullptr, -1, -1, -1};
    append(objects.transactors, transactor);
    objects.transactor_count++;
    return transactor;
}

// With check set, a transactor that exists but has no type yet is an error as well. Either error
// returns -1, which the caller has to expect.
int transactor_number(const char *name, int check) {
    Transactor *transactor = find_transactor(name);
    if (!transactor) {
        workload_error(35, name);
        return -1;
    }
    if (check && transactor->type == -1) {
        workload_error(34, name);
        return -1;
    }
    return transactor->number;
}

// The last two arguments are added to the totals: after calls with 1, 0 and 0, 1 for one name,
// both counts are 1. An event made with 0, 0 and never used again is fatal in count_event_use.
int event_number(const char *name, int sets, int depends) {
    WdlEvent *event = find_event(name);
    if (!event) {
        event =
            new WdlEvent{safe_strdup(name), objects.event_count, 0, 0, static_cast<uint16_t>(wdl_user_limit), nullptr};
        append(objects.events, event);
        objects.event_count++;
    }
    event->sets = static_cast<uint16_t>(event->sets + sets);
    event->depends = static_cast<uint16_t>(event->depends + depends);
    return event->number;
}

// No duplicate check is made, so callers look the line up first. The fields start out unset.
WdlLine *make_line(int number, const char *name) {
    auto *line = new WdlLine{};
    line->number = number;
    line->name = safe_strdup(name);
    append(objects.lines, line);
    objects.line_count++;
    return line;
}

const Userlist *run_order() { return execution_list_param().list; }

namespace {
// A run order can exist without being assigned, since the default one leaves this flag at 0. The
// list pointer therefore can't answer the question.
bool run_order_assigned() { return execution_list_param().assigned != 0; }
}  // namespace

// An order from the workload is kept. A default one is rebuilt on each call, so it follows a
// changed user count.
void set_default_run_order(int user_count) {
    ListParamRecord &order = execution_list_param();
    if (order.assigned) return;
    delete order.list;
    order.list = new_userlist();
    for (int user = 1; user <= user_count; ++user) add_to_userlist(order.list, user);
    std::free(order.items);
    order.items = static_cast<MvaValue *>(safe_calloc(1, sizeof(MvaValue)));
    // The items are written to match the list: 1 user gives the number 1, 3 users give the range 1
    // to 3.
    order.items[0] = user_count == 1 ? MvaValue{ITEM_NUMBER, 1, 0, 0, 0} : MvaValue{ITEM_RANGE, 1, user_count, 0, 0};
    order.item_count = 1;
}

// Moves each user's item to that user's place in the run order. With four users and the order 3,
// 1, the places hold 3, 1, 2, 4. Userlists keep the old numbers, and a second call would shuffle
// the items again. Each user may occur only once in the order, or a later place would receive an
// item already moved away.
void reorder_user_items() {
    const ListParamRecord &order = execution_list_param();
    if (!order.assigned || !order.list) return;
    // The order may name users that have no item yet, and the moves below index without a check.
    objects.users.resize(wdl_user_limit);
    std::deque<UserItem> reordered(objects.users.size());
    std::vector<bool> moved(objects.users.size());
    for (int k = 0; k < order.list->count; ++k) {
        reordered[k] = std::move(objects.users[order.list->users[k] - 1]);
        moved[order.list->users[k] - 1] = true;
    }
    // Users outside the run order keep the places after it, in number order.
    int next = order.list->count;
    for (std::size_t i = 0; i < objects.users.size(); ++i)
        if (!moved[i]) reordered[next++] = std::move(objects.users[i]);
    objects.users.swap(reordered);
    objects.highest_placed = wdl_user_limit;
}

void trim_run_order(int user_count) {
    Userlist *list = execution_list_param().list;
    if (!list || list->count <= user_count) return;
    // The flags are cleared while the dropped numbers can still be read; the resize discards them.
    for (int k = user_count; k < list->count; ++k) list->member[list->users[k]] = false;
    list->users.resize(user_count);
    list->count = user_count;
}

// The run order counts as one list even if it has no entries. Each name adds its length plus a
// terminator, and host userlists count only while they are in use.
UserlistTotals count_userlists() {
    UserlistTotals totals{1, 0, 0};
    const ListParamRecord &order = execution_list_param();
    if (order.list) totals.entries += order.list->count;
    totals.pool_bytes += static_cast<int>(std::strlen(order.symbol ? order.symbol->name : "Execution_list")) + 1;
    for (const WdlSymbol *symbol = first_symbol(); symbol; symbol = symbol->next) {
        const bool host_list = symbol->kind == wdl_token::HOST_USERLIST_NAME && objects.host_userlists;
        if ((symbol->kind != wdl_token::USERLIST_NAME && !host_list) || !symbol->value) continue;
        totals.lists++;
        totals.entries += userlist_of(symbol)->count;
        totals.pool_bytes += static_cast<int>(std::strlen(symbol->name)) + 1;
    }
    // Adding 7 and clearing the low three bits rounds up to a multiple of 8: 33 becomes 40, and 40
    // stays 40.
    totals.pool_bytes = (totals.pool_bytes + 7) & ~7;
    return totals;
}

// Only "_MASTER" and the lists of hosts marked as changed are emptied and refilled; other host
// lists stand as they are. Going through the users by number leaves the refilled lists in
// ascending order. Before "_MASTER" exists the call does nothing.
void rebuild_master_userlist() {
    if (!objects.master_userlist) return;
    Userlist *master = userlist_of(objects.master_userlist);
    empty_userlist(master);
    for (Host *host = objects.hosts; host; host = host->next)
        if (host->changed && host->userlist_symbol) empty_userlist(userlist_of(host->userlist_symbol));
    const int n_users = int_param(IntParam::N_users).value;
    const int bound = run_order_assigned() ? wdl_user_limit : n_users;
    // Users placed beyond N_users must be visited too. With N_users 8 and user 10 placed on
    // "_MASTER", the loop runs to 10: user 10 is added through its flag, and user 9, with no host
    // and no flag, is left out.
    const int last = bound > objects.highest_placed ? bound : objects.highest_placed;
    // Users without an item are read through this empty one, so that the scan does not grow the
    // sequence.
    static const UserItem unassigned;
    for (int user = 1; user <= last; ++user) {
        const UserItem *found = find_user_item(user);
        const UserItem &item = found ? *found : unassigned;
        if (item.host) {
            if (item.host->changed && item.host->userlist_symbol)
                add_to_userlist(userlist_of(item.host->userlist_symbol), user);
        } else if (user <= bound || item.on_master) {
            add_to_userlist(master, user);
        }
    }
    // Each host's list must agree with the user count kept on the host, and a difference is fatal.
    // The marks are dropped only here because both passes above depend on them.
    for (Host *host = objects.hosts; host; host = host->next) {
        if (host->userlist_symbol && userlist_of(host->userlist_symbol)->count != host->users)
            master_fatal_internal(1, 36, host->name);
        host->changed = false;
    }
}

void note_placed_user(int user) {
    if (user > objects.highest_placed) objects.highest_placed = user;
}

// Runs after reading, when the totals are complete. A dependency nobody sets is an error, and an
// event nobody waits for is only a warning. Every event is given N_users in place of the limit it
// was created with.
void count_event_use() {
    const int n_users = int_param(IntParam::N_users).value;
    for (WdlEvent *event = objects.events; event; event = event->next) {
        event->users = static_cast<uint16_t>(n_users);
        if (master_verbosity('w'))
            master_verbose("Event %d (%s): set = %d, depend = %d\n", event->number, event->name, event->sets,
                           event->depends);
        if (event->sets == 0 && event->depends > 0)
            workload_error(32, event->name);
        else if (event->sets > 0 && event->depends == 0)
            workload_warning(8, event->name);
        else if (event->sets == 0 && event->depends == 0)
            master_fatal_internal(1, 11, event->name);
    }
}

// Returns 1 on a match and 0 once a workload error has been reported, so callers drop the operand
// and go on. A kind not listed here is fatal.
int check_object_kind(const WdlSymbol *symbol, int wanted_kind) {
    using namespace wdl_token;
    if (symbol->kind == wanted_kind) return 1;
    const char *wanted = wdl_kind_name(wanted_kind);
    switch (symbol->kind) {
    case TASK_NAME: workload_error(19, symbol->name, wanted); return 0;
    case JOBCLASS_NAME: workload_error(20, symbol->name, wanted); return 0;
    case USERLIST_NAME: workload_error(21, symbol->name, wanted); return 0;
    case HOST_USERLIST_NAME: workload_error(22, symbol->name, wanted); return 0;
    case SHARED_VAR:
    case SCRIPT_SHARED_VAR: workload_error(23, symbol->name, wanted); return 0;
    case ENV_STRING: workload_error(24, symbol->name, wanted); return 0;
    case ENV_EMPTY: workload_error(25, symbol->name, wanted); return 0;
    // A name the workload never defined: a workload error, not an internal one.
    case NEW_NAME:
    case NAME: workload_error(103, symbol->name, wanted); return 0;
    default: master_fatal_internal(1, 6, symbol->name, static_cast<int>(symbol->kind));
    }
}

// These three give the structure routines access to the helpers above, which are local to this
// file; the same conditions apply, including the missing duplicate check.
void userlist_add_user(Userlist *list, int user) { add_to_userlist(list, user); }
void userlist_clear(Userlist *list) { empty_userlist(list); }
Userlist *make_userlist() { return new_userlist(); }
