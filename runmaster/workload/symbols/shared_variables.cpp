// Shared variables of the workload: the value records that "SHARED"
// statements and test scripts make, their listings and the unused warning;
// and the listing of the symbols of one kind.
#include "runmaster/workload/symbols/shared_variables.h"

#include <cstdlib>

#include "common/memory.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/workload/symbols/run_parameters.h"
#include "runmaster/workload/symbols/symbol_table.h"
#include "runmaster/workload/symbols/wdl_tokens.h"

namespace {
// Keeps the value records that hang from shared-variable symbols. set_shared_variable makes and
// fills a record, the two reporting functions read the records on a walk from the newest symbol to
// the built-in boundary, and clear_shared_variables frees them on the same walk. Since the records
// are reached only through their symbols, they have to be freed before the symbol table is
// emptied.
int made_count = 0;
}

void set_shared_variable(WdlSymbol *symbol, long value, int flags) {
    if (flags & SHV_NEW) {
        auto *record = static_cast<SharedVarValue *>(safe_calloc(1, sizeof(SharedVarValue)));
        // The count before the increment is the number, so the first three records get 0, 1 and 2.
        record->number = static_cast<uint16_t>(made_count++);
        symbol->value = record;
    }
    // Without SHV_NEW the symbol must already have a record, because the pointer is used
    // unchecked.
    auto *record = symbol_value<SharedVarValue>(symbol);
    record->value = static_cast<int32_t>(value);
    if (flags & SHV_ASSIGNED) {
        symbol->kind = wdl_token::SHARED_VAR;
        if (master_verbosity('w')) master_verbose("assigned %ld to SHARED %s\n", value, symbol->name);
    } else {
        record->name_line = 1;
    }
}

int shared_variables_made() { return made_count; }

void clear_shared_variables() {
    for (WdlSymbol *symbol = first_symbol(); symbol && symbol != builtin_symbols(); symbol = symbol->next)
        if (symbol->kind == wdl_token::SHARED_VAR || symbol->kind == wdl_token::SCRIPT_SHARED_VAR) {
            std::free(symbol->value);
            // Cleared so that the symbol, which stays in the table, does not keep a pointer to
            // freed memory.
            symbol->value = nullptr;
        }
    // Numbering starts at 0 again for the next workload.
    made_count = 0;
}

void list_symbols(int kind) {
    for (WdlSymbol *symbol = first_symbol(); symbol; symbol = symbol->next)
        if (symbol->kind == kind) master_help("\t%s\n", symbol->name);
}

int print_initialized_shared(const char *heading) {
    int listed = 0;
    for (WdlSymbol *symbol = first_symbol(); symbol && symbol != builtin_symbols(); symbol = symbol->next) {
        if (symbol->kind != wdl_token::SHARED_VAR) continue;
        // The heading waits for the first match, so a workload without SHARED variables prints
        // nothing and returns 0.
        if (listed++ == 0) master_verbose(heading, master_program_name());
        master_verbose("\t%s = %ld\n", symbol->name, static_cast<long>(symbol_value<SharedVarValue>(symbol)->value));
    }
    return listed;
}

int warn_unused_shared() {
    int unused = 0;
    for (WdlSymbol *symbol = first_symbol(); symbol && symbol != builtin_symbols(); symbol = symbol->next)
        if (symbol->kind == wdl_token::SHARED_VAR && symbol_value<SharedVarValue>(symbol)->used == 0) {
            workload_warning(74, symbol->name);
            ++unused;
        }
    return unused;
}
