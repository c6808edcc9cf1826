// The per-object routines of the MVA structures: each serves the current
// selector, picks its objects, takes one value per object by the
// distribution rules and stores the field, with the structure's warnings
// for an assigned field and errors for an object picked twice.
#include "runmaster/workload/objects/structure_routines.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/memory.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/workload/assignments/mva_assignment.h"
#include "runmaster/workload/assignments/mva_operands.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/symbols/run_parameters.h"
#include "runmaster/workload/symbols/symbol_table.h"
#include "runmaster/workload/symbols/wdl_tokens.h"

namespace {
// An item's first member is a plain integer that holds a pointer for text and symbol items. These
// casts are valid only after the item type or the field letter has settled which it is; the text
// is not copied, so whoever stores it shares the item's string.
const char *text_of(const MvaValue *value) { return reinterpret_cast<const char *>(value->first); }
const char *text_of(const MvaSelector &selector) { return reinterpret_cast<const char *>(selector.first); }
WdlSymbol *symbol_of(const MvaValue *value) { return reinterpret_cast<WdlSymbol *>(value->first); }
WdlSymbol *symbol_of(const MvaSelector &selector) { return reinterpret_cast<WdlSymbol *>(selector.first); }

MvaStatement &st() { return mva_statement(); }
// The letter of the field being assigned. One routine serves all fields of its structure and
// branches on this letter.
char field() { return st().assign->letter; }
bool verbose() { return master_verbosity('w'); }

// Picks the objects of the current selector from a list (STRING: by name,
// made when new when make is given; ALL: every object in list order).
template <typename T>
std::vector<T *> pick_named(T *head, T *(*find)(const char *), T *(*make)(const char *)) {
    std::vector<T *> picked;
    const MvaSelector &selector = st().current;
    if (selector.type == ITEM_ALL) {
        // With ALL and an empty list the result is empty, and serve then does nothing and reports
        // success.
        for (T *record = head; record; record = record->next) picked.push_back(record);
    } else if (T *record = find(text_of(selector))) {
        picked.push_back(record);
    } else if (make) {
        // Without a make function an unknown name leaves the result empty, which is how
        // hosts_per_object notices it and warns.
        picked.push_back(make(text_of(selector)));
    }
    return picked;
}

// Serves the picked objects one value each; 0 when the values ran out.
// duplicate_error: the structure's error for an object picked twice.
template <typename T, typename Apply>
int serve(std::vector<T *> &picked, int duplicate_error, Apply apply) {
    // The count covers all picked objects, including any skipped as duplicates below, and stays
    // the same for each call of mva_next_value.
    const int count = static_cast<int>(picked.size());
    for (T *object : picked) {
        // The counters matter only when a statement has several selectors. If two of them pick the
        // same host, the first raises its counter to 1 and the second finds 1, reports error 31
        // and moves on. A duplicate_error of 0 turns the check off.
        if (mva_several_selectors() && duplicate_error) {
            if (object->selections > 0) {
                workload_error(duplicate_error, object->name);
                continue;
            }
            object->selections++;
        }
        // The value is taken after the duplicate check, so a duplicate uses none up. An object
        // that apply refuses, for example because its field is already assigned, has used its
        // value.
        const MvaValue *value = mva_next_value(count);
        // Objects served before the values ran out keep what they were given.
        if (!value) return 0;
        apply(object, value);
    }
    return 1;
}

// ---- hosts ----
void hosts_prepare() {
    // The counters live in the objects themselves, so they must be back at 0 before a statement's
    // first selector is served. A count left from an earlier statement would be reported as a
    // duplicate.
    for (Host *host = wdl_objects().hosts; host; host = host->next) host->selections = 0;
}

// Nothing is made here: a host comes into being when place_user puts a user on it. Having no hosts
// at all is an error and returns 0, while one unknown name only warns and returns 1, so that it
// does not count as running out of values.
int hosts_per_object() {
    if (!wdl_objects().hosts) {
        workload_error(30, st().assign_name);
        return 0;
    }
    std::vector<Host *> picked = pick_named<Host>(wdl_objects().hosts, find_host, nullptr);
    if (picked.empty()) {
        workload_warning(7, text_of(st().current));
        return 1;
    }
    return serve(picked, 31, [](Host *host, const MvaValue *value) {
        const char *text = text_of(value);
        // Stays null for the one field that is not text, task_transfer, and the code below uses
        // that to tell the two kinds apart.
        const char **slot = nullptr;
        switch (field()) {
        case 'c': slot = &host->working_dir; break;
        case 'd': slot = &host->return_files; break;
        case 'e': slot = &host->remove_files; break;
        case 'o': slot = &host->address; break;
        default: break;
        }
        // Unassigned is a null pointer for the text fields and 2 for task_transfer, because 0 and
        // 1 are both real settings there.
        const bool assigned = slot ? *slot != nullptr : host->task_transfer != 2;
        if (assigned && !st().force) {
            workload_warning(3, host->name);
            return;
        }
        if (slot) {
            *slot = text;
        } else if (std::strcmp(text, "OFF") == 0 || std::strcmp(text, "ON") == 0) {
            // Only OFF and ON get this far, and they differ in the second letter: "ON" gives 1 and
            // "OFF" gives 0.
            host->task_transfer = text[1] == 'N';
        } else {
            workload_error(66, text);
            return;
        }
        if (verbose()) master_verbose("\tassigned %s (%s) to host %s\n", st().assign_name, text, host->name);
    });
}

// ---- sync points ----
SyncPoint *make_sync(const char *name) { return make_sync_point(name); }

void sync_prepare() {
    for (SyncPoint *sync = wdl_objects().sync_points; sync; sync = sync->next) sync->selections = 0;
}

// Unlike hosts, a sync point is made the first time its name is used. The picked list is therefore
// never empty for a single name, and no unknown-name warning is needed.
int sync_per_object() {
    std::vector<SyncPoint *> picked = pick_named<SyncPoint>(wdl_objects().sync_points, find_sync_point, make_sync);
    return serve(picked, 33, [](SyncPoint *sync, const MvaValue *value) {
        // Letter r selects the timeout and p the minimum delay; any other letter falls through to
        // the maximum. A new field letter for sync points needs its own branch here.
        int32_t *slot = field() == 'r'   ? &sync->timeout
                        : field() == 'p' ? &sync->min_release_delay
                                         : &sync->max_release_delay;
        // -1 marks an unset field, so a 0 that was assigned earlier is protected and changes only
        // under force.
        if (*slot != -1 && !st().force) {
            workload_warning(4, sync->name);
            return;
        }
        *slot = static_cast<int32_t>(value->first);
        if (verbose()) master_verbose("\tassigned %s (%d) to sync_point %s\n", st().assign_name, *slot, sync->name);
    });
}

// ---- transactors ----
struct CodeText {
    const char *text;
    int code;
};
// Each table ends with a null text, which is what stops the search in code_of.
constexpr CodeText trans_types[] = {
    {"INDEPENDENT", 1}, {"COORDINATED_TOTALRATE", 2}, {"COORDINATED_PERUSERRATE", 4}, {nullptr, 0}};
constexpr CodeText rate_units[] = {{"SECONDS", 1}, {"MINUTES", 2}, {"HOURS", 3}, {"DAYS", 4}, {nullptr, 0}};
constexpr CodeText distributions[] = {{"CONSTANT", 1}, {"NEGEXP", 2}, {"UNIFORM", 3}, {nullptr, 0}};

// The match is exact and case-sensitive. All codes in the tables are positive, so -1 cannot be
// mistaken for one.
int code_of(const CodeText *table, const char *text) {
    for (; table->text; ++table)
        if (std::strcmp(table->text, text) == 0) return table->code;
    return -1;
}

Transactor *make_trans(const char *name) { return make_transactor(name); }

void transactors_prepare() {
    for (Transactor *transactor = wdl_objects().transactors; transactor; transactor = transactor->next)
        transactor->selections = 0;
}

// Two of the five fields take numbers, x and 0, and the other three take keywords that are turned
// into codes. New names are made into transactors on first use.
int transactors_per_object() {
    std::vector<Transactor *> picked = pick_named<Transactor>(wdl_objects().transactors, find_transactor, make_trans);
    return serve(picked, 36, [](Transactor *transactor, const MvaValue *value) {
        const char letter = field();
        // The last branch has no letter test and stands for letter 0, the iat_pct_range. All five
        // fields use -1 as unset.
        const bool assigned = letter == 'w'   ? transactor->type != -1
                              : letter == 'x' ? transactor->rate != -1
                              : letter == 'y' ? transactor->rate_unit != -1
                              : letter == 'z' ? transactor->distribution != -1
                                              : transactor->iat_pct_range != -1;
        if (assigned && !st().force) {
            workload_warning(5, transactor->name);
            return;
        }
        if (letter == 'x' || letter == '0') {
            const long number = value->first;
            // Only the percentage has bounds, 0 to 100. When check_range refuses the number, the
            // field keeps its old value.
            if (letter == '0' && !check_range(st().assign_name, number, number, 0, 100)) return;
            (letter == 'x' ? transactor->rate : transactor->iat_pct_range) = static_cast<int32_t>(number);
            if (verbose())
                master_verbose("\tassigned %s (%d) to transactor %s\n", st().assign_name, static_cast<int>(number),
                               transactor->name);
            return;
        }
        const char *text = text_of(value);
        const CodeText *table = letter == 'w' ? trans_types : letter == 'y' ? rate_units : distributions;
        // For letter y the text MINUTES is looked up in rate_units and gives 2. A keyword that
        // exists only in another table is refused, since just the one table is searched.
        const int code = code_of(table, text);
        if (code < 0) {
            workload_error(letter == 'w' ? 67 : letter == 'y' ? 68 : 69, text);
            return;
        }
        // A reference lets the one store below serve all three members. The codes go no higher
        // than 4, so the narrowing to int8_t loses nothing.
        int8_t &slot = letter == 'w'   ? transactor->type
                       : letter == 'y' ? transactor->rate_unit
                                       : transactor->distribution;
        slot = static_cast<int8_t>(code);
        if (verbose())
            master_verbose("\tassigned %s (%s) to transactor %s\n", st().assign_name, text, transactor->name);
    });
}

// ---- jobclasses ----
WdlSymbol *selector_symbol() { return symbol_of(st().current); }

// Jobclasses have no list of their own, so the whole symbol table is walked and the counters of
// the jobclass symbols are cleared.
void jobclasses_prepare() {
    for (WdlSymbol *symbol = first_symbol(); symbol; symbol = symbol->next)
        if (symbol->kind == wdl_token::JOBCLASS_NAME) symbol->selections = 0;
}

// Serves a single symbol without pick_named and serve, because the selector already refers to a
// symbol. A refused selector returns 1; 0 is kept for the case where no value was left.
int jobclasses_per_object() {
    WdlSymbol *symbol = selector_symbol();
    // The first use as a selector turns an undeclared name into a jobclass. This happens before
    // the value is taken, so the kind stays changed even if no value follows.
    if (symbol->kind == wdl_token::NEW_NAME || symbol->kind == wdl_token::NAME) {
        symbol->kind = wdl_token::JOBCLASS_NAME;
    } else if (!check_object_kind(symbol, wdl_token::JOBCLASS_NAME)) {
        return 1;
    }
    if (mva_several_selectors()) {
        if (symbol->selections > 0) {
            workload_error(62, symbol->name);
            return 1;
        }
        symbol->selections++;
    }
    // A jobclass takes one schedule. More than one value at this point is treated as an internal
    // error, not as a mistake in the workload.
    if (mva_value_count() > 1) master_fatal_internal(1, 27, symbol->name);
    const MvaValue *value = mva_next_value(1);
    if (!value) return 0;
    if (symbol->value && !st().force) {
        workload_warning(14, symbol->name);
        return 1;
    }
    // Stores the root of the schedule tree as an untyped pointer. The code that reads it back,
    // such as the B field of a user, casts it to ScheduleNode.
    symbol->value = reinterpret_cast<void *>(value->first);
    return 1;
}

// ---- userlists ----
struct UserlistBuild {
    // Not owned by this struct: the caller holds it in a unique_ptr until the build is done.
    Userlist *list;
    Userlist *replaced;  // the old list of the symbol being rebuilt
    // Null for Execution_list, which has no userlist symbol to refer back to.
    const WdlSymbol *target;
    const char *what;  // "userlist " or "" for Execution_list
    const char *name;
    bool execution_list;
};

// A repeated user is an error, and the list keeps the first occurrence in its place. Order
// matters, because entries are later addressed by position.
void add_built_user(UserlistBuild &build, int user) {
    if (build.list->contains(user)) {
        workload_error(64, user, build.what, build.name);
        return;
    }
    userlist_add_user(build.list, user);
    if (verbose()) {
        if (build.execution_list)
            master_verbose("\tassigned %d\n", user);
        else
            master_verbose("\tassigned user %d to userlist %s\n", user, build.name);
    }
}

// The users of the entries low..high (1-based) of a referenced userlist.
void referenced_users(UserlistBuild &build, const MvaValue &value, std::vector<int> &users) {
    WdlSymbol *symbol = symbol_of(&value);
    // The kind is already known to be wrong here, so the result of check_object_kind is not used.
    // The entry adds no users.
    if (symbol->kind != wdl_token::USERLIST_NAME && symbol->kind != wdl_token::HOST_USERLIST_NAME) {
        check_object_kind(symbol, wdl_token::USERLIST_NAME);
        return;
    }
    // A list being rebuilt may refer to itself. Its entries then come from the old list, which
    // stays alive until the build is finished.
    const Userlist *source = symbol == build.target && build.replaced ? build.replaced : userlist_of(symbol);
    if (!source) return;
    // The bounds are positions in the source list, not user numbers, and 0 means not given. For a
    // source of 7, 9, 12, 20, bounds 2 and 3 give 9 and 12. A high bound past the end is cut off
    // at the count.
    const int low = value.low ? value.low : 1;
    const int high = value.high ? value.high : source->count;
    for (int entry = low; entry <= high && entry <= source->count; ++entry) users.push_back(source->users[entry - 1]);
}

// Turns the statement's values into one ordered list of users, for userlists and Execution_list
// alike. Each value is first expanded into users, which then go straight to the list or, between
// union markers, into union_list. UNION(1 THRU 3, 2 THRU 4) gives 1, 2, 3, 4 without complaint,
// while the same ranges outside a union report 2 and 3 as duplicates.
void build_userlist(UserlistBuild &build) {
    const MvaItemState &item = mva_item();
    const char *operand = build.execution_list ? build.name : st().assign_name;
    std::unique_ptr<Userlist> union_list;
    for (int i = 0; i < item.value_count; ++i) {
        const MvaValue &value = item.values[i];
        std::vector<int> users;
        switch (value.type) {
        case ITEM_NUMBER:
            // A value out of bounds leaves users empty, so it is left out and the remaining values
            // are still processed.
            if (check_range(operand, value.first, value.first, 1, wdl_user_limit))
                users.push_back(static_cast<int>(value.first));
            break;
        case ITEM_RANGE:
            if (check_range(operand, value.first, value.second, 1, wdl_user_limit))
                for (long user = value.first; user <= value.second; ++user) users.push_back(static_cast<int>(user));
            break;
        case ITEM_IDENTIFIER: referenced_users(build, value, users); break;
        case ITEM_UNION:
            // A union arrives as two marker items around its members: first is nonzero for the
            // opening and 0 for the closing. Opening one inside another is an internal error.
            if (value.first != 0) {
                if (union_list) master_fatal_internal(1, 31);
                union_list.reset(make_userlist());
            } else {
                if (!union_list) master_fatal_internal(1, 32);
                // The union is added to the list only when it closes. Users that are already in
                // the list are dropped silently here too, so no duplicate error can come from a
                // union.
                for (uint16_t user : union_list->users)
                    if (!build.list->contains(user)) add_built_user(build, user);
                union_list.reset();
            }
            continue;
        default: master_fatal_internal(1, 33, value.type);
        }
        for (int user : users) {
            if (union_list) {
                if (!union_list->contains(user)) userlist_add_user(union_list.get(), user);
            } else {
                add_built_user(build, user);
            }
        }
    }
    // A union still open after the last item means that the item sequence itself is broken.
    if (union_list) master_fatal_internal(1, 34);
    build.list->users.shrink_to_fit();
}

// All values of the statement go into one list, so a second selector would leave it unclear which
// values belong to which list and is refused.
int userlists_per_object() {
    if (mva_several_selectors()) {
        workload_error(63, st().assign_name, st().to_name);
        return 0;
    }
    WdlSymbol *symbol = selector_symbol();
    Userlist *old = nullptr;
    // As with jobclasses, a name not yet declared becomes a userlist on first use.
    if (symbol->kind == wdl_token::NEW_NAME || symbol->kind == wdl_token::NAME) {
        symbol->kind = wdl_token::USERLIST_NAME;
    } else if (symbol->kind == wdl_token::USERLIST_NAME) {
        if (!st().force) {
            workload_warning(15, symbol->name);
            return 1;
        }
        // The old list is only remembered here. The new one may still read from it, so it must not
        // be deleted before build_userlist returns.
        old = userlist_of(symbol);
    } else {
        check_object_kind(symbol, wdl_token::USERLIST_NAME);
        return 1;
    }
    std::unique_ptr<Userlist> list(make_userlist());
    UserlistBuild build{list.get(), old, symbol, "userlist ", symbol->name, false};
    build_userlist(build);
    // Ownership passes to the symbol, and only after the symbol points at the new list is the old
    // one deleted. Deleting null is harmless when the userlist is new.
    symbol->value = list.release();
    delete old;
    return 1;
}

// ---- users ----
UserTextCheck environment_check = nullptr;

// The only texts accepted for field U. The null at the end stops the loop in apply_user_field.
const char *const emulations[] = {"NONE",       "VT100",      "VT220",           "ORVANETERM",
                                  "VT100_ATTR", "VT220_ATTR", "ORVANETERM_ATTR", nullptr};

// Returns the address of the member, so the same mapping serves both the assigned test and the
// store. Null means that the letter is not a text field kept in the user itself.
const char **user_text_slot(UserItem &item, char letter) {
    switch (letter) {
    case 'F': return &item.logins;
    case 'L': return &item.log_level;
    case 'u': return &item.vu_env_vars;
    case 'M': return &item.record_level;
    case 'U': return &item.emulation;
    case 'R': return &item.rand_flags;
    case 'V': return &item.environment;
    case 't': return &item.gui_options;
    case 'a': return &item.watch_modes;
    case 'f': return &item.screenview;
    case 'm': return &item.guis;
    default: return nullptr;
    }
}

// These fields are assigned to users but stored in each of the user's lines, so they need lines to
// exist.
bool is_line_field_of_user(char letter) { return std::strchr("QWXijkl", letter) != nullptr; }

// The name of line number n: Line_prefix and n in the Line_suffix format.
std::string line_name_of_number(long number) {
    // The suffix is used as a printf format only after check_format accepts it. Otherwise the
    // number gets at least four digits: prefix L and number 7 give L0007.
    const char *suffix = str_param(StrParam::Line_suffix).value;
    std::string name = str_param(StrParam::Line_prefix).value;
    char digits[64];
    if (check_format(suffix))
        std::snprintf(digits, sizeof digits, suffix, static_cast<int>(number));
    else
        std::snprintf(digits, sizeof digits, "%04ld", number);
    return name + digits;
}

// A line is shared by everyone who names the same number: an existing one is reused and only a
// missing one is made.
WdlLine *line_by_number(long number) {
    if (WdlLine *line = find_line_by_number(static_cast<int>(number))) return line;
    return make_line(static_cast<int>(number), line_name_of_number(number).c_str());
}

WdlLine *line_by_name(const char *name) {
    if (WdlLine *line = find_line_by_name(name)) return line;
    // A line known only by name gets number -1. Number selectors are checked to lie in 0 to 9999,
    // so they cannot match it.
    return make_line(-1, name);
}

// A server or device name given to a user that has no lines would reach
// no line at all (a launched suite assigns its server to every user and
// never assigns lines): such a user gets one line of its own, named like
// line number <user> but kept out of the lines structure, so no lines
// selector of the workload ever picks it.
void give_own_line(int user, UserItem &item) {
    auto *line = new WdlLine{};
    line->number = -1;
    // The name is copied because the temporary string is gone at the end of this statement.
    line->name = safe_strdup(line_name_of_number(user).c_str());
    line->next = wdl_objects().own_lines;
    wdl_objects().own_lines = line;
    item.lines.push_back(line);
    item.line_count = 1;
    item.own_line = true;
}

// Appends to the lines and leaves clearing them to the caller, which lets users_multilines call it
// once per value. A number or range outside 0 to 9999 adds nothing.
void add_lines(std::vector<WdlLine *> &lines, const MvaValue &value) {
    switch (value.type) {
    case ITEM_NUMBER:
        if (check_range(st().assign_name, value.first, value.first, 0, 9999))
            lines.push_back(line_by_number(value.first));
        break;
    case ITEM_RANGE:
        if (check_range(st().assign_name, value.first, value.second, 0, 9999))
            for (long number = value.first; number <= value.second; ++number) lines.push_back(line_by_number(number));
        break;
    case ITEM_STRING: lines.push_back(line_by_name(text_of(&value))); break;
    default: break;
    }
}

// Tells whether a new value would overwrite one, using each field's own sign of being unset: null,
// -1 or a separate flag. The seeds and buffer sizes have flags, so any number can be stored in
// them.
bool user_field_assigned(const UserItem &item, char letter) {
    switch (letter) {
    case 'C':
    case 'B': return item.task != nullptr;
    case 'D':
    // A line made by give_own_line was not assigned by the workload and does not count.
    case 'E': return item.line_count != 0 && !item.own_line;
    case 'O': return item.tasklimits != -1;
    case 'S': return item.rand_seeds_set;
    case 'T': return item.start_tasks != -1;
    case 'Z': return item.buf_sizes_set;
    case 'b': return item.host || item.on_master;
    default:
        if (is_line_field_of_user(letter)) {
            // One line with the field set is enough to make the user count as assigned, even if
            // the other lines lack it.
            for (const WdlLine *line : item.lines)
                if (line->fields[wdl_field_slot(letter)].set) return true;
            return false;
        }
        // The cast only satisfies the parameter type of user_text_slot. The member is read here
        // and never written.
        const char *const *slot = user_text_slot(const_cast<UserItem &>(item), letter);
        return slot && *slot;
    }
}

// Moves a user to a host or to the master and keeps host->users equal to the number of placed
// users. The old host is given up first; once its count reaches 0 it is removed, and old must not
// be touched after that.
void place_user(int user, UserItem &item, const MvaValue *value) {
    note_placed_user(user);
    if (Host *old = item.host) {
        item.host = nullptr;
        old->users--;
        old->changed = true;
        if (old->users == 0) remove_host(old);
    }
    if (value->type == ITEM_MASTER) {
        item.on_master = 1;
        if (verbose()) master_verbose("\tassigned host (MASTER) to user %d\n", user);
        return;
    }
    const char *name = text_of(value);
    Host *host = find_host(name);
    // Placing a user is what creates a host. If none can be made, the user stays without one,
    // since the old placement has already been undone.
    if (!host) host = make_host(name);
    if (!host) return;
    item.on_master = 0;
    item.host = host;
    host->users++;
    host->changed = true;
    if (verbose()) master_verbose("\tassigned host (%s) to user %d\n", name, user);
}

// Stores one value for one user. The test for an earlier assignment comes before the switch and
// covers all letters, so the cases can store without checking again.
void apply_user_field(int user, const MvaValue *value) {
    UserItem &item = user_item(user);
    const char letter = field();
    if (user_field_assigned(item, letter) && !st().force) {
        workload_warning(1, user);
        return;
    }
    switch (letter) {
    case 'C':
        item.task = reinterpret_cast<ScheduleNode *>(value->first);
        // A schedule given directly cuts the link to any jobclass assigned before, so the two
        // members do not contradict each other.
        item.jobclass = nullptr;
        item.gui_tasks = st().gui_tasks;
        return;
    case 'B': {
        WdlSymbol *symbol = symbol_of(value);
        if (!check_object_kind(symbol, wdl_token::JOBCLASS_NAME)) return;
        item.jobclass = symbol;
        // The user takes the schedule that the jobclass has at this moment. If that is still null,
        // user_field_assigned keeps treating the user as unassigned.
        item.task = static_cast<ScheduleNode *>(symbol->value);
        return;
    }
    case 'D':
        item.lines.clear();
        item.own_line = false;
        add_lines(item.lines, *value);
        // line_count repeats the size of the vector and has to be updated whenever the lines
        // change.
        item.line_count = static_cast<int32_t>(item.lines.size());
        return;
    case 'b': place_user(user, item, value); return;
    case 'O': item.tasklimits = static_cast<int32_t>(value->first); return;
    case 'S':
        item.rand_seeds = static_cast<int32_t>(value->first);
        item.rand_seeds_set = true;
        return;
    case 'T': item.start_tasks = static_cast<int32_t>(value->first); return;
    case 'Z':
        item.buf_sizes = static_cast<int32_t>(value->first);
        item.buf_sizes_set = true;
        return;
    default: break;
    }
    const char *text = text_of(value);
    if (is_line_field_of_user(letter)) {
        // Without this the loop below would have no line to write to and the value would be lost.
        if (item.lines.empty()) give_own_line(user, item);
        // Lines can be shared, so a value given through one user also shows for the others on that
        // line. A second user then gets the already-assigned warning unless force is on.
        for (WdlLine *line : item.lines) line->fields[wdl_field_slot(letter)] = WdlField{true, 0, text};
        return;
    }
    if (letter == 'U') {
        bool known = false;
        std::string joined;
        // The loop does not stop at a match because it also joins all the names, separated by
        // commas, for the error message.
        for (const char *const *name = emulations; *name; ++name) {
            known = known || std::strcmp(*name, text) == 0;
            joined += (joined.empty() ? "" : ", ");
            joined += *name;
        }
        if (!known) {
            workload_error(16, text, joined.c_str());
            return;
        }
    }
    // The check is optional and applies to two letters only. A result of 0 refuses the text and
    // the field keeps its old value.
    if ((letter == 'V' || letter == 't') && environment_check && environment_check(st().assign_name, text) == 0) return;
    if (const char **slot = user_text_slot(item, letter)) *slot = text;
}

// The users an ALL selector picks: the run order when one is assigned,
// else 1 to N_users.
std::vector<int> all_users() {
    // The order counts only when Execution_list was assigned. It decides which user gets which
    // value: with the order 5, 2 the first value goes to user 5.
    std::vector<int> users;
    const Userlist *order = run_order();
    if (order && execution_list_param().assigned) {
        users.assign(order->users.begin(), order->users.end());
    } else {
        for (int user = 1; user <= int_param(IntParam::N_users).value; ++user) users.push_back(user);
    }
    return users;
}

// Gives all values of the statement to one user, where field D gives each user a single value.
// That is why only one selector is allowed and it must be a plain number.
int users_multilines() {
    const MvaSelector &selector = st().current;
    if (mva_several_selectors()) {
        workload_error(37, st().assign_name);
        return 0;
    }
    if (selector.type != ITEM_NUMBER) {
        workload_error(38, type_text(selector.type, 0));
        return 0;
    }
    if (!check_range(st().to_name, selector.first, selector.first, 1, wdl_user_limit)) return 0;
    UserItem &item = user_item(static_cast<int>(selector.first));
    if (item.line_count && !st().force) {
        workload_warning(1, static_cast<int>(selector.first));
        return 1;
    }
    item.lines.clear();
    item.own_line = false;
    const MvaItemState &state = mva_item();
    // The lines pile up in the order of the values, so their order in the statement is the order
    // in the user.
    for (int i = 0; i < state.value_count; ++i) add_lines(item.lines, state.values[i]);
    item.line_count = static_cast<int32_t>(item.lines.size());
    return 1;
}

int users_per_object() {
    if (field() == 'E') return users_multilines();
    const MvaSelector &selector = st().current;
    std::vector<int> users;
    if (selector.type == ITEM_ALL) {
        users = all_users();
    } else {
        // A single number is treated as a range of one. The selector 3 THRU 5 gives users 3, 4, 5
        // and a count of 3; a range outside the limit assigns nothing and returns 0.
        const long low = selector.first;
        const long high = selector.type == ITEM_RANGE ? selector.second : selector.first;
        if (!check_range(st().to_name, low, high, 1, wdl_user_limit)) return 0;
        for (long user = low; user <= high; ++user) users.push_back(static_cast<int>(user));
    }
    const int count = static_cast<int>(users.size());
    for (int user : users) {
        const MvaValue *value = mva_next_value(count);
        // As in serve, users handled before the values ran out keep theirs.
        if (!value) return 0;
        apply_user_field(user, value);
    }
    return 1;
}

// ---- lines ----
int lines_per_object() {
    // Lines are not made by this routine. They must already exist from an earlier assignment of
    // lines to users, and having none is an error.
    if (!wdl_objects().lines) {
        workload_error(40, st().assign_name);
        return 0;
    }
    const MvaSelector &selector = st().current;
    std::vector<WdlLine *> picked;
    switch (selector.type) {
    case ITEM_ALL:
        for (WdlLine *line = wdl_objects().lines; line; line = line->next) picked.push_back(line);
        break;
    case ITEM_STRING:
        // A single line that does not exist only warns. The empty result then passes through serve
        // without using up a value.
        if (WdlLine *line = find_line_by_name(text_of(selector)))
            picked.push_back(line);
        else
            workload_warning(12, text_of(selector));
        break;
    case ITEM_NUMBER:
        if (!check_range(st().to_name, selector.first, selector.first, 0, 9999)) return 0;
        if (WdlLine *line = find_line_by_number(static_cast<int>(selector.first)))
            picked.push_back(line);
        else
            workload_warning(10, static_cast<int>(selector.first));
        break;
    case ITEM_RANGE:
        if (!check_range(st().to_name, selector.first, selector.second, 0, 9999)) return 0;
        for (WdlLine *line = wdl_objects().lines; line; line = line->next)
            if (line->number >= selector.first && line->number <= selector.second) picked.push_back(line);
        if (picked.empty()) workload_warning(11, static_cast<int>(selector.first), static_cast<int>(selector.second));
        break;
    default: return 0;
    }
    // The 0 switches the duplicate check off, so lines need no prepare routine to clear counters.
    return serve(picked, 0, [](WdlLine *line, const MvaValue *value) {
        WdlField &slot = line->fields[wdl_field_slot(field())];
        if (slot.set && !st().force) {
            workload_warning(2, line->name);
            return;
        }
        // A number is stored with null text and a text with number 0. Readers tell the two apart
        // by the text pointer, so it must stay null for numbers.
        slot = value->type == ITEM_NUMBER ? WdlField{true, value->first, nullptr} : WdlField{true, 0, text_of(value)};
    });
}
}  // namespace

// Keeps the order in two forms: the resolved users for running and a copy of the written items for
// print_execution_list. The old list is deleted only after the new one is built, because the
// statement may refer to other lists while it is being worked out.
void assign_execution_list(ListParamRecord *record, int /*force*/) {
    const MvaItemState &item = mva_item();
    std::unique_ptr<Userlist> list(make_userlist());
    UserlistBuild build{list.get(), nullptr, nullptr, "", record->symbol->name, true};
    build_userlist(build);
    delete record->list;
    record->list = list.release();
    std::free(record->items);
    // At least one item is allocated, so the size asked for is never zero even when the statement
    // has no values.
    record->items = static_cast<MvaValue *>(safe_calloc(item.value_count ? item.value_count : 1, sizeof(MvaValue)));
    // A plain memory copy: symbol pointers inside the items are still shared with the symbol
    // table.
    if (item.value_count) std::memcpy(record->items, item.values, item.value_count * sizeof(MvaValue));
    record->item_count = item.value_count;
}

// Prints the order first as it was written, with ranges and unions, and then as the resolved user
// numbers. Both parts wrap through the same put and line up under the first value.
void print_execution_list(const ListParamRecord *record, const char *prefix, int width) {
    const std::string name = record->symbol->name;
    // The 3 is the length of " = " after the name, so continuation lines start exactly below the
    // first value. width stands for the columns the prefix takes up.
    const int indent = static_cast<int>(name.size()) + 3;
    int column = width + indent;
    master_verbose("%s%s = ", prefix, name.c_str());
    auto put = [&](const std::string &text, bool last) {
        const std::string piece = last ? text : text + ", ";
        // The separator counts towards the length. At column 75 the piece "12, " ends at 79 and
        // stays; at column 76 it would reach 80 and goes to a new line.
        if (column + static_cast<int>(piece.size()) >= 80) {
            master_verbose("\n%s%*s", prefix, indent, "");
            column = width + indent;
        }
        master_verbose("%s", piece.c_str());
        column += static_cast<int>(piece.size());
    };
    for (int i = 0; i < record->item_count; ++i) {
        const MvaValue &value = record->items[i];
        // No comma follows the final item, nor one that is followed only by a closing union marker
        // at the end. In UNION(1, 2) the 2 is therefore printed without a comma.
        const bool last =
            i + 1 == record->item_count ||
            (i + 2 == record->item_count && record->items[i + 1].type == ITEM_UNION && record->items[i + 1].first == 0);
        switch (value.type) {
        case ITEM_NUMBER: put(std::to_string(value.first), last); break;
        case ITEM_RANGE: put(std::to_string(value.first) + " THRU " + std::to_string(value.second), last); break;
        case ITEM_IDENTIFIER: put(symbol_of(&value)->name, last); break;
        case ITEM_UNION:
            // Passing true as last keeps a comma from being printed right after the opening
            // parenthesis.
            if (value.first != 0)
                put("UNION(", true);
            else
                put(")", last || i + 1 == record->item_count);
            break;
        default: break;
        }
    }
    master_verbose("\n");
    if (record->list) {
        master_verbose("%s%*s", prefix, indent, "");
        // The cursor is back under the first value, so the column count must be reset before the
        // users are listed.
        column = width + indent;
        for (int i = 0; i < record->list->count; ++i)
            put(std::to_string(record->list->users[i]), i + 1 == record->list->count);
        master_verbose("\n");
    }
}

// Passing null switches the check off again, since apply_user_field tests the pointer before
// calling it.
void set_user_environment_check(UserTextCheck check) { environment_check = check; }

// Must run before the first assignment statement is served, since this is what connects the
// structure letters to their routines.
void install_structure_routines() {
    set_mva_structure_routines('b', hosts_per_object, hosts_prepare);
    set_mva_structure_routines('s', sync_per_object, sync_prepare);
    set_mva_structure_routines('v', transactors_per_object, transactors_prepare);
    set_mva_structure_routines('B', jobclasses_per_object, jobclasses_prepare);
    // The structures with null here do not use selection counters: userlists refuse several
    // selectors, and users and lines do not check for duplicates.
    set_mva_structure_routines('h', userlists_per_object, nullptr);
    set_mva_structure_routines('A', users_per_object, nullptr);
    set_mva_structure_routines('D', lines_per_object, nullptr);
    // Execution_list is a parameter and not a structure, so its routines are hooked into its own
    // record.
    ListParamRecord &order = execution_list_param();
    order.assign = assign_execution_list;
    order.print = print_execution_list;
}
