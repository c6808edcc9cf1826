// Applying multi-valued assignments: the header check, the collecting
// lists of one item, the group and type checks, and the distribution of
// the values over the objects that the selectors pick (with "..." repeating
// the group and the value index carrying over from selector to selector).
#include "runmaster/workload/assignments/mva_assignment.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/workload/assignments/mva_operands.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/symbols/run_parameters.h"
#include "runmaster/workload/symbols/symbol_table.h"

namespace {
// At most the user limit plus one selectors and values in one item.
constexpr int item_limit = wdl_user_limit + 1;
// rand_seeds: the seed a user is started with ("-S"), 1 and up.
constexpr char kRandSeedsLetter = 'S';
// The upper end is that of a signed 32-bit number, 2147483647, although the values themselves are
// held as long.
constexpr long kMaxSeed = std::numeric_limits<int32_t>::max();

std::vector<MvaSelector> selectors;
std::vector<MvaValue> values;
MvaItemState item_state;
MvaStatement statement;

// item_state shows the lists as raw pointers and counts. push_back can move a list's storage, so
// each change to a list must be followed by this call or the pointers go stale.
void sync_item_pointers() {
    item_state.selectors = selectors.data();
    item_state.selector_count = static_cast<int>(selectors.size());
    item_state.values = values.data();
    item_state.value_count = static_cast<int>(values.size());
}
}  // namespace

MvaItemState &mva_item() { return item_state; }
MvaStatement &mva_statement() { return statement; }

// Clears only the selector side, so the values collected so far stay until begin_mva_values.
void begin_mva_selectors() {
    selectors.clear();
    item_state.reported_122 = false;
    sync_item_pointers();
}

// The group marks are positions in the value list, so they have to start again together with it.
void begin_mva_values() {
    values.clear();
    item_state.group_opens = item_state.group_closes = 0;
    item_state.group_first = item_state.group_last = 0;
    item_state.ellipsis_marks = 0;
    item_state.reported_123 = false;
    sync_item_pointers();
}

// A selector beyond the limit is dropped. Message 122 appears for the first one only, and the flag
// silences the rest until the next begin_mva_selectors.
void add_mva_selector(int type, long first, long second) {
    if (static_cast<int>(selectors.size()) >= item_limit) {
        if (!item_state.reported_122) workload_error(122, item_limit, wdl_user_limit);
        item_state.reported_122 = true;
        return;
    }
    selectors.push_back(MvaSelector{type, first, second});
    sync_item_pointers();
}

// Returns the zero-based index of the new value, or -1 when the list is full. `low` and `high` are
// narrowed to 16 bits, so a number outside 0 to 65535 would wrap.
int add_mva_value(int type, long first, long second, int low, int high) {
    if (static_cast<int>(values.size()) >= item_limit) {
        if (!item_state.reported_123) workload_error(123, item_limit, wdl_user_limit);
        item_state.reported_123 = true;
        return -1;
    }
    values.push_back(MvaValue{type, first, second, static_cast<uint16_t>(low), static_cast<uint16_t>(high)});
    sync_item_pointers();
    return static_cast<int>(values.size()) - 1;
}

// group_first is a position counted from 1, so this must be called after the group's first value
// has been added. For 10 (20 30), opening after 20 gives 2 and closing after 30 gives group_last
// 3.
void mva_open_group() {
    item_state.group_opens++;
    item_state.group_first = static_cast<int>(values.size());
}
void mva_close_group() {
    item_state.group_closes++;
    item_state.group_last = static_cast<int>(values.size());
}
void mva_mark_ellipsis() {
    item_state.ellipsis_marks++;
    // Without a group the marks repeat just the latest value: 10 20 ... sets both to 2 and hands
    // out 10, 20, 20, 20 and so on.
    if (item_state.group_opens == 0) item_state.group_first = item_state.group_last = static_cast<int>(values.size());
}

void assign_header(WdlSymbol *assign, WdlSymbol *to) {
    // A new header drops everything of the previous statement, including the served count and the
    // value index.
    statement = MvaStatement{};
    statement.assign = symbol_value<MvaOperand>(assign);
    statement.to = symbol_value<MvaOperand>(to);
    statement.assign_name = assign->name;
    statement.to_name = to->name;
    const char *allowed = statement.to->allowed_fields;
    // The target lists the letters of the fields it accepts. A field not in that list leaves the
    // statement invalid, and assign_mva_item then returns without doing anything.
    if (!allowed || !std::strchr(allowed, statement.assign->letter)) {
        workload_error(2, assign->name, to->name);
        statement.valid = false;
        return;
    }
    statement.valid = true;
    // The letter alone does not decide this: the name must also begin with 'g'.
    statement.gui_tasks = statement.assign->letter == 'C' && assign->name[0] == 'g';
    if (master_verbosity('w')) master_verbose("structure assignment of %s to %s:\n", assign->name, to->name);
}

void invalidate_assign_header() { statement.valid = false; }

// Runs all the checks before it touches an object, so a rejected item changes nothing. The header
// must have been accepted first, and the lists must be complete.
void assign_mva_item(int force) {
    if (!statement.valid) return;
    const int S = static_cast<int>(selectors.size());
    const int V = static_cast<int>(values.size());
    bool failed = false;
    const char *what = V > 1 ? "list of RVALUEs" : "RVALUE";
    const MvaItemState &g = item_state;
    // Only the first broken group rule is reported. For 10 (20 30) 40, group_last is 3 but there
    // are 4 values, which gives message 5 because the group has to come last.
    if (g.group_opens != g.group_closes)
        failed = true, workload_error(3, what);
    else if (g.group_opens > 1)
        failed = true, workload_error(4, what);
    else if (g.group_opens == 1 && g.group_last != V)
        failed = true, workload_error(5, what);
    else if (g.group_opens == 1 && g.ellipsis_marks == 0)
        failed = true, workload_error(6, what);
    // A mark of 0 means that a group or "..." was noted before any value was added. The restart
    // index would then be -1, so this ends as an internal error.
    if (!failed && g.ellipsis_marks && (g.group_first < 1 || g.group_last < 1)) master_fatal_internal(1, 1);
    // Types are bit masks: a value fits when it shares a bit with the types that the field
    // accepts. The loop stops at the first misfit, so a long list gives one message.
    for (const MvaValue &value : values)
        if (!(value.type & statement.assign->value_types)) {
            workload_error(7, type_text(value.type, 0), statement.assign_name,
                           type_text(statement.assign->value_types, 1));
            failed = true;
            break;
        }
    // The users take only a positive seed: a value they would refuse at start
    // is refused here.
    if (!failed && statement.assign->letter == kRandSeedsLetter)
        for (const MvaValue &value : values)
            if (value.type == ITEM_NUMBER && !check_range(statement.assign_name, value.first, value.first, 1, kMaxSeed))
                failed = true;
    for (const MvaSelector &selector : selectors) {
        if (!(selector.type & statement.to->selector_types)) {
            workload_error(8, type_text(selector.type, 0), statement.to_name,
                           type_text(statement.to->selector_types, 1));
            failed = true;
            break;
        }
        // A selector for all objects has to stand alone, since any other selector beside it would
        // pick objects a second time.
        if (selector.type == ITEM_ALL && S > 1) {
            workload_error(9, statement.to_name);
            return;
        }
    }
    if (failed || S == 0 || !statement.to->per_object) return;
    statement.force = force;
    // Preparation runs once for the whole item, before the first selector. The served count starts
    // from 0 here because it runs across all selectors and appears in message 14.
    if (S > 1) {
        if (statement.to->prepare) statement.to->prepare();
        statement.served = 0;
    }
    // Set once, outside the loop, so each selector goes on where the last one stopped. With values
    // 1 2 3, a first selector that draws one value leaves 2 and 3 for the second.
    statement.value_index = 0;
    for (int i = 0; i < S; ++i) {
        statement.current = selectors[i];
        statement.selector_number = i;
        // A 0 from the handler ends the item. Objects served by earlier selectors keep what they
        // were given.
        if (statement.to->per_object() == 0) break;
    }
    // Done once after the loop, and also when the loop stopped early, since some objects may have
    // changed by then.
    if (statement.assign->letter == 'b') rebuild_master_userlist();
}

int mva_value_count() { return static_cast<int>(values.size()); }
bool mva_several_selectors() { return selectors.size() > 1; }

// Hands out the value for the next object. A single value serves any number of objects without
// moving the index, and an empty list gives null without a message.
const MvaValue *mva_next_value(int objects) {
    const int V = static_cast<int>(values.size());
    if (V == 0) return nullptr;
    if (V == 1) {
        statement.served++;
        return &values[0];
    }
    // Reached only without "...", because with it the index is set back before it can stay at V.
    // With two values, the third call reports the mismatch and returns null.
    if (statement.value_index >= V) {
        report_count_mismatch(objects, V);
        return nullptr;
    }
    const MvaValue *value = &values[statement.value_index++];
    // group_first counts from 1 and the index from 0. For 1 (2 3) ..., group_first is 2, so after
    // 3 the index returns to 1 and the objects get 1, 2, 3, 2, 3 and so on.
    if (statement.value_index == V && item_state.ellipsis_marks) statement.value_index = item_state.group_first - 1;
    statement.served++;
    return value;
}

// With one selector the number of objects is known and message 13 names it, so a negative count is
// an internal error. With several, message 14 gives the number served so far instead.
void report_count_mismatch(int objects, int count) {
    if (!mva_several_selectors()) {
        if (objects < 0) master_fatal_internal(1, 3);
        workload_error(13, statement.assign_name, objects, count, statement.to_name);
    } else {
        workload_error(14, statement.assign_name, statement.served, statement.to_name);
    }
}

// The three tests are independent, so one call can give more than one message. With limits 1 and
// 10, a low of 9 and a high of 3 fail only the last test.
int check_range(const char *name, long low, long high, long minimum, long maximum) {
    int good = 1;
    if (low < minimum) good = 0, workload_error(10, low, name, minimum, maximum);
    if (high > maximum) good = 0, workload_error(11, high, name, minimum, maximum);
    if (low > high) good = 0, workload_error(12, name, low, high);
    return good;
}

// Returns the field width, at least 4, or 0 when the format is refused: "%6d" gives 6, "%x" gives
// 4 and "%5s" gives 0.
int check_format(const char *text) {
    const char *at = text;
    // Stops growing once it reaches 1000, so a long run of digits cannot overflow it: "%99999d"
    // ends at 9999.
    int width = 0;
    bool good = *at++ == '%';
    if (good) {
        while (*at >= '0' && *at <= '9') width = width < 1000 ? width * 10 + (*at++ - '0') : (at++, width);
        // The test for the end of the text is needed because strchr also finds the closing null of
        // its set. Without it, "%5" would pass that test and at[1] would read beyond the string.
        good = *at && std::strchr("douxX", *at) && at[1] == '\0';
    }
    if (!good) {
        workload_error(15, "Line_suffix", text, "%<optional digits><douxX>");
        return 0;
    }
    return width < 4 ? 4 : width;
}

// The words must match exactly, in capitals. Anything else gives 'i', and `report` decides only
// whether message 65 goes with it.
char on_off_append_code(const char *text, int report) {
    if (std::strcmp(text, "OFF") == 0) return 'o';
    if (std::strcmp(text, "ON") == 0) return 'w';
    if (std::strcmp(text, "APPEND") == 0) return 'W';
    if (report) workload_error(65, statement.assign_name, text);
    return 'i';
}

void clear_mva_state() {
    selectors.clear();
    values.clear();
    item_state = MvaItemState{};
    statement = MvaStatement{};
    // The fresh item_state holds no list pointers yet, so they are set again from the emptied
    // lists.
    sync_item_pointers();
}
