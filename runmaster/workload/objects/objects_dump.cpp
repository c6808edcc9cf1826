// The debug dump of what a workload read: hosts, userlists, sync points,
// events, transactors, lines and every user with an assignment, each
// user's schedule listed once per tree.
#include <set>
#include <string_view>

#include "common/auto_login_handover.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/schedule/schedule_tree.h"
#include "runmaster/workload/symbols/run_parameters.h"
#include "runmaster/workload/symbols/symbol_table.h"
#include "runmaster/workload/symbols/wdl_tokens.h"

namespace {
// Printing a null pointer with %s is undefined, so optional text goes through here before it
// reaches the trace.
const char *text_or_none(const char *text) { return text ? text : "(none)"; }
// Logins hold a password: the dump shows only whether there are any.
const char *masked_or_none(const char *text) { return text ? AUTO_LOGIN_MASK : "(none)"; }

// A symbol without a list still gets its heading, with a count of 0. The numbers follow in list
// order and the closing newline ends the line either way.
void dump_userlist(const WdlSymbol *symbol) {
    const Userlist *list = userlist_of(symbol);
    master_trace("Userlist %s (%s): %d users:", symbol->name, wdl_kind_name(symbol->kind), list ? list->count : 0);
    if (list)
        for (int i = 0; i < list->count; ++i) master_trace(" %d", list->users[i]);
    master_trace("\n");
}

// Decides whether a user numbered above N_users is worth a line. For tasklimits and start_tasks
// the unset value is -1, so a 0 given by the workload counts as an assignment.
bool user_has_assignment(const UserItem &item) {
    return item.task || item.line_count || item.host || item.on_master || item.logins || item.emulation ||
           item.environment || item.guis || item.tasklimits != -1 || item.start_tasks != -1;
}
}  // namespace

void dump_wdl_objects() {
    const WdlObjects &objects = wdl_objects();
    for (const Host *host = objects.hosts; host; host = host->next)
        master_trace(
            "Host %s: address %s, working_dir %s, return_files %s, remove_files %s, task_transfers %d, users %d\n",
            host->name, text_or_none(host->address), text_or_none(host->working_dir), text_or_none(host->return_files),
            text_or_none(host->remove_files), host->task_transfer, host->users);
    // Userlists have no list of their own and are found by walking the symbol table. A name whose
    // value is still null is skipped.
    for (const WdlSymbol *symbol = first_symbol(); symbol; symbol = symbol->next)
        if ((symbol->kind == wdl_token::USERLIST_NAME || symbol->kind == wdl_token::HOST_USERLIST_NAME) &&
            symbol->value)
            dump_userlist(symbol);
    if (const Userlist *order = run_order()) {
        master_trace("Execution_list: %d users:", order->count);
        for (int i = 0; i < order->count; ++i) master_trace(" %d", order->users[i]);
        master_trace("\n");
    }
    for (const SyncPoint *sync = objects.sync_points; sync; sync = sync->next)
        master_trace(
            "Sync point %d (%s): rendezvous_timeout %d, min_release_delay %d, max_release_delay %d, transactor %d\n",
            sync->number, sync->name, sync->timeout, sync->min_release_delay, sync->max_release_delay,
            sync->transactor);
    for (const WdlEvent *event = objects.events; event; event = event->next)
        master_trace("Event %d (%s): set = %d, depend = %d\n", event->number, event->name, event->sets, event->depends);
    for (const Transactor *t = objects.transactors; t; t = t->next)
        master_trace("Transactor %d (%s): type %d, rate %d, unit %d, distribution %d, iat_pct_range %d\n", t->number,
                     t->name, t->type, t->rate, t->rate_unit, t->distribution, t->iat_pct_range);
    for (const WdlLine *line = objects.lines; line; line = line->next) {
        master_trace("Line %s (number %d):", line->name, line->number);
        // The letters fix the order in which fields appear. wdl_field_slot turns each one into its
        // index in line->fields, the same mapping the assignment routines use to store it.
        for (char letter : std::string_view("GHIJKLMNPQUWXfijklu")) {
            const WdlField &field = line->fields[wdl_field_slot(letter)];
            if (!field.set) continue;
            // A set field carries either text or a number, and null text marks the number. A field
            // stored as {true, 5, nullptr} under G prints " G=5".
            if (field.text)
                master_trace(" %c=%s", letter, field.text);
            else
                master_trace(" %c=%ld", letter, field.number);
        }
        master_trace("\n");
    }
    // A jobclass keeps the root of its schedule tree in the symbol's value. One that is named but
    // has no schedule yet prints as 0x0.
    for (const WdlSymbol *symbol = first_symbol(); symbol; symbol = symbol->next)
        if (symbol->kind == wdl_token::JOBCLASS_NAME)
            master_trace("Jobclass %s: schedule 0x%x\n", symbol->name,
                         symbol->value ? static_cast<const ScheduleNode *>(symbol->value)->id : 0u);
    // Users can share one tree, so the roots already printed are remembered by address and a
    // shared tree appears only after its first user.
    std::set<const ScheduleNode *> listed;
    const int n_users = int_param(IntParam::N_users).value;
    const int made = static_cast<int>(wdl_objects().users.size());
    // The loop runs to the larger of the two counts. With N_users 10 and 12 user records it visits
    // 1 to 12, and users 11 and 12 are shown only if something was assigned to them.
    for (int user = 1; user <= (made > n_users ? made : n_users); ++user) {
        // Stands in for a user without a record, so that each user up to N_users gets a line
        // showing the default values. It is static because one unchanging copy serves every pass.
        static const UserItem unassigned;
        const UserItem *found = find_user_item(user);
        const UserItem &item = found ? *found : unassigned;
        if (user > n_users && !user_has_assignment(item)) continue;
        master_trace(
            "User %d: lines %d, host %s%s, schedule 0x%x%s, logins %s, Emulation %s, environment %s, GUIs %s,"
            " tasklimits %d, start_tasks %d\n",
            user, item.line_count, item.host ? item.host->name : "(master)", item.on_master ? " (explicit)" : "",
            item.task ? item.task->id : 0u, item.gui_tasks ? " (gui_tasks)" : "", masked_or_none(item.logins),
            text_or_none(item.emulation), text_or_none(item.environment), text_or_none(item.guis), item.tasklimits,
            item.start_tasks);
        // insert(...).second is true only when the root was not yet in the set. The null test
        // comes first so that a user without a schedule never reaches the tree printer.
        if (item.task && listed.insert(item.task).second) print_schedule_tree(item.task);
    }
}
