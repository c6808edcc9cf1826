// The shared-variable records of the declared shared variables and the
// userlists with their user-number array and string pool. The userlists are
// laid out by one walk used both for sizing the segment and for writing it:
// the run order first (the Execution_list), then every userlist and host
// userlist of the symbol table, newest first. Outside launch mode the
// records after the first are then sorted by name.
#include <algorithm>
#include <cstring>
#include <vector>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/run/runsegment/run_segment_internal.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/reader/workload_reader.h"
#include "runmaster/workload/symbols/run_parameters.h"
#include "runmaster/workload/symbols/shared_variables.h"
#include "runmaster/workload/symbols/symbol_table.h"
#include "runmaster/workload/symbols/wdl_tokens.h"

using namespace upshm;

namespace {

struct ListRef {
    const char *name;
    const Userlist *list;  // null: no entries
    bool ordinary;         // a USERLIST_NAME: its users learn its name
};

std::vector<ListRef> collect_lists() {
    std::vector<ListRef> lists;
    const ListParamRecord &order = execution_list_param();
    lists.push_back({order.symbol != nullptr ? order.symbol->name : "Execution_list", order.list, false});
    const bool host_lists = wdl_objects().host_userlists;
    for (const WdlSymbol *symbol = first_symbol(); symbol != nullptr; symbol = symbol->next) {
        if (symbol->value == nullptr) continue;
        if (symbol->kind == wdl_token::USERLIST_NAME)
            lists.push_back({symbol->name, userlist_of(symbol), true});
        else if (symbol->kind == wdl_token::HOST_USERLIST_NAME && host_lists)
            lists.push_back({symbol->name, userlist_of(symbol), false});
    }
    return lists;
}

// The entries of a list that its storage really holds.
uint32_t entries_of(const Userlist *list) {
    if (list == nullptr || list->count <= 0) return 0;
    return static_cast<uint32_t>(std::min<std::size_t>(static_cast<std::size_t>(list->count), list->users.size()));
}

}  // namespace

namespace runsegment {

void write_shared_variable_records(RunSegment &s) {
    const int declared = s.declared_shared_variables;
    int written = 0;
    for (const WdlSymbol *symbol = first_symbol(); symbol != nullptr; symbol = symbol->next) {
        if (symbol->kind != wdl_token::SHARED_VAR && symbol->kind != wdl_token::SCRIPT_SHARED_VAR) continue;
        const SharedVarValue *value = symbol_value<SharedVarValue>(symbol);
        if (value == nullptr || value->number >= declared) master_fatal_internal(1, 212, written + 1, declared);
        Upshm_shv &r = s.shv()[value->number];
        r.value = value->value;
        r.word4 = -1;
        r.word8 = -1;
        r.flags[0] = r.flags[1] = 0;
        copy_text(r.name, symbol->name);
        ++written;
    }
    if (written != declared) master_fatal_internal(1, 212, written, declared);
}

UserlistLayout measure_userlists() {
    UserlistLayout layout;
    for (const ListRef &ref : collect_lists()) {
        ++layout.lists;
        layout.entries += entries_of(ref.list);
        layout.pool_bytes += static_cast<uint32_t>(std::strlen(ref.name) + 1);
    }
    return layout;
}

void write_userlists(RunSegment &s, bool launch_mode) {
    const std::vector<int> &order = workload_run_order();
    std::vector<int> index_of(wdl_user_limit + 1, -1);
    for (std::size_t k = 0; k < order.size() && k < s.counts.users; ++k)
        if (order[k] >= 0 && order[k] <= wdl_user_limit)
            index_of[static_cast<std::size_t>(order[k])] = static_cast<int>(k);

    const std::vector<ListRef> lists = collect_lists();
    if (lists.size() != s.counts.userlists)
        master_fatal_internal(1, 213, static_cast<int>(lists.size()), static_cast<int>(s.counts.userlists));
    Upshm_ulst *records = s.ulst();
    uint16_t *numbers = s.user_numbers();
    char *pool = s.string_pool();
    uint32_t at = 0, pool_at = 0;
    for (std::size_t l = 0; l < lists.size(); ++l) {
        const ListRef &ref = lists[l];
        const uint32_t entries = entries_of(ref.list);
        const std::size_t name_bytes = std::strlen(ref.name) + 1;
        if (at + entries > s.counts.user_number_entries)
            master_fatal_internal(1, 216, static_cast<int>(at + entries),
                                  static_cast<int>(s.counts.user_number_entries));
        if (pool_at + name_bytes > s.offsets.string_pool_bytes)
            master_fatal_internal(1, 217, static_cast<int>(pool_at + name_bytes),
                                  static_cast<int>(s.offsets.string_pool_bytes));
        Upshm_ulst &r = records[l];
        r.start = entries > 0 ? static_cast<int32_t>(at) : 0;
        r.name_offset = static_cast<int32_t>(pool_at);
        r.entries = static_cast<uint16_t>(entries);
        r.kind = 0;
        std::memcpy(pool + pool_at, ref.name, name_bytes);
        for (uint32_t p = 0; p < entries; ++p) {
            const uint16_t user = ref.list->users[p];
            numbers[at + p] = user;
            if (!ref.ordinary) continue;
            int index = index_of[user];
            if (index < 0) continue;  // a user of the list that is not in the run
            Upshm_usr &u = s.usr()[index];
            // The user record holds 16-bit offsets; a name beyond them reads as none.
            u.userlist_name = pool_at < 0xFFFF ? static_cast<uint16_t>(pool_at) : 0xFFFF;
            u.userlist_position = p < 0xFFFF ? static_cast<uint16_t>(p) : 0xFFFF;
        }
        at += entries;
        pool_at += static_cast<uint32_t>(name_bytes);
    }
    // The figures the reader settled must agree with what was laid out.
    const UserlistTotals &settled = workload_userlist_totals();
    if (settled.lists != 0 && settled.lists != static_cast<int>(lists.size()))
        master_fatal_internal(1, 213, static_cast<int>(lists.size()), settled.lists);
    if (at != s.counts.user_number_entries || (settled.lists != 0 && static_cast<int>(at) != settled.entries))
        master_fatal_internal(1, 214, static_cast<int>(at), static_cast<int>(s.counts.user_number_entries));
    if (settled.lists != 0 &&
        (static_cast<int>(pool_at) > settled.pool_bytes || settled.pool_bytes - static_cast<int>(pool_at) > 7))
        master_fatal_internal(1, 215, static_cast<int>(pool_at), settled.pool_bytes);
    if (!launch_mode && lists.size() > 2)
        std::stable_sort(records + 1, records + lists.size(), [pool](const Upshm_ulst &a, const Upshm_ulst &b) {
            return std::strcmp(pool + a.name_offset, pool + b.name_offset) < 0;
        });
}

}  // namespace runsegment
