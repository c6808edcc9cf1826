// The run parameters: one table of integer parameters and one of string
// parameters (name, level, default, limits, allowed values), the records
// they fill, and assignment with the checks and messages of WDL.
#include "runmaster/workload/symbols/run_parameters.h"

#include <cstdio>
#include <string>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/workload/assignments/mva_operands.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/symbols/symbol_table.h"
#include "runmaster/workload/symbols/wdl_parameter_tables.h"

namespace {
// Keeps the run parameters in records indexed by the IntParam and StrParam enums, parallel to the
// definition tables, plus one list record. init_param_defaults fills them, bind_parameter_symbols
// ties them to the symbols of a level, and the assign functions get from such a symbol back to its
// record. The assigned counter tells a set value from a default and makes a further assignment
// without force warn instead of overwrite. Listing and printing skip records that have no symbol.
IntParamRecord int_records[static_cast<int>(IntParam::count)];
StrParamRecord str_records[static_cast<int>(StrParam::count)];
ListParamRecord list_record;
}  // namespace

IntParamRecord &int_param(IntParam which) { return int_records[static_cast<int>(which)]; }
StrParamRecord &str_param(StrParam which) { return str_records[static_cast<int>(which)]; }
ListParamRecord &execution_list_param() { return list_record; }
const char *int_param_name(IntParam which) { return int_param_table[static_cast<int>(which)].name; }
const char *str_param_name(StrParam which) { return str_param_table[static_cast<int>(which)].name; }

void init_param_defaults() {
    // Entry i of the table describes record i, so the table must keep the order of the enum.
    for (int i = 0; i < static_cast<int>(IntParam::count); ++i) {
        const IntParamDefinition &definition = int_param_table[i];
        IntParamRecord &record = int_records[i];
        if (definition.minimum < 0) master_fatal_internal(1, 43, definition.name);
        // param_user_limit is a marker in the table, replaced here by wdl_user_limit. The flag
        // remembers it because int_param_value treats such defaults differently.
        record.default_is_limit = definition.default_value == param_user_limit;
        record.value = record.default_is_limit ? wdl_user_limit : definition.default_value;
        record.minimum = definition.minimum;
        record.maximum = definition.maximum == param_user_limit ? wdl_user_limit : definition.maximum;
        record.assigned = 0;
    }
    for (int i = 0; i < static_cast<int>(StrParam::count); ++i) {
        const StrParamDefinition &definition = str_param_table[i];
        StrParamRecord &record = str_records[i];
        record.value = definition.default_value;
        record.allowed = definition.allowed;
        // The check of Export survives a new initialisation, so set_export_check may be called
        // before or after this function.
        if (i != static_cast<int>(StrParam::Export)) record.check = nullptr;
        record.assigned = 0;
    }
    // The assign and print callbacks of the list are left as they are.
    list_record.list = nullptr;
    list_record.items = nullptr;
    list_record.assigned = 0;
    list_record.item_count = 0;
}

void set_export_check(StrParamCheck check) { str_param(StrParam::Export).check = check; }

// A parameter above the level gets a null symbol, even if an earlier call had bound it. The kinds
// 281, 259 and 258 go with the list, string and integer records.
void bind_parameter_symbols(int level, WdlSymbol *(*enter)(const char *name, int kind, void *record)) {
    // Integer-list, string and integer parameters, in that order.
    list_record.symbol = level >= 4 ? enter("Execution_list", 281, &list_record) : nullptr;
    for (int i = 0; i < static_cast<int>(StrParam::count); ++i)
        str_records[i].symbol =
            str_param_table[i].level <= level ? enter(str_param_table[i].name, 259, &str_records[i]) : nullptr;
    for (int i = 0; i < static_cast<int>(IntParam::count); ++i)
        int_records[i].symbol =
            int_param_table[i].level <= level ? enter(int_param_table[i].name, 258, &int_records[i]) : nullptr;
}

// An unassigned parameter whose default is the user limit follows N_users: with N_users set to 50
// it reads as 50, though its own record still holds the limit. The symbol must be that of an
// integer parameter.
int int_param_value(const WdlSymbol *symbol) {
    const auto *record = symbol_value<IntParamRecord>(symbol);
    if (record->assigned || !record->default_is_limit) return record->value;
    return int_param(IntParam::N_users).value;
}

// The limits are inclusive and tested first, so a value out of range is an error even when the
// parameter is already set. force allows overwriting but does not lift the limits.
void assign_int_param(WdlSymbol *symbol, long value, int force) {
    auto *record = symbol_value<IntParamRecord>(symbol);
    if (value < record->minimum) {
        workload_error(85, symbol->name, value, static_cast<long>(record->minimum));
        return;
    }
    if (value > record->maximum) {
        workload_error(86, symbol->name, value, static_cast<long>(record->maximum));
        return;
    }
    if (record->assigned != 0 && !force) {
        workload_warning(21, symbol->name, value);
        return;
    }
    record->value = static_cast<int32_t>(value);
    record->assigned++;
    if (master_verbosity('w')) {
        master_verbose("assigned %ld to %s\n", value, symbol->name);
        std::fflush(stdout);
    }
    // Comes after the value is stored, so that the rebuild can see the new N_users.
    if (record == &int_param(IntParam::N_users)) rebuild_master_userlist();
}

// A list of allowed values takes precedence: check is called only for parameters without one. A
// refusal by either leaves the record unchanged.
void assign_str_param(WdlSymbol *symbol, const char *text, int force) {
    auto *record = symbol_value<StrParamRecord>(symbol);
    if (record->allowed) {
        bool found = false;
        std::string joined;
        // The array ends with a null pointer. joined gathers the allowed values for the error
        // message, in the form "a, b, c".
        for (const char *const *allowed = record->allowed; *allowed; ++allowed) {
            if (std::string(*allowed) == text) found = true;
            if (!joined.empty()) joined += ", ";
            joined += *allowed;
        }
        if (!found) {
            workload_error(87, symbol->name, text, joined.c_str());
            return;
        }
    } else if (record->check && record->check(symbol, text) == 0) {
        // No message is given here, so any report of the refusal has to come from the check
        // itself.
        return;
    }
    if (record->assigned != 0 && !force) {
        workload_warning(22, symbol->name, text);
        return;
    }
    record->value = text;
    record->assigned++;
    if (master_verbosity('w')) {
        master_verbose("assigned %s to %s\n", text, symbol->name);
        std::fflush(stdout);
    }
}

// Takes no value and checks none: storing is left to the record's assign callback, if set. The
// counter is raised afterwards, so the callback still sees the count from before this assignment.
void assign_list_param(WdlSymbol *symbol, int force) {
    auto *record = symbol_value<ListParamRecord>(symbol);
    if (record->assigned == 0 || force) {
        if (master_verbosity('w')) {
            master_verbose("integer list assignment to %s\n", symbol->name);
            std::fflush(stdout);
        }
        if (record->assign) record->assign(record, force);
        record->assigned++;
    } else {
        workload_warning(23, symbol->name);
    }
    // Also reached after the warning, so the user list is rebuilt even when the assignment was
    // refused.
    if (record == &list_record) rebuild_master_userlist();
}

void report_int_param_given_string(const WdlSymbol *symbol, const char *text) {
    workload_error(88, symbol->name, "Requires integer, but string ", text);
}
void report_list_param_given_string(const WdlSymbol *symbol, const char *text) {
    workload_error(89, symbol->name, text);
}
void report_str_param_given_int(const WdlSymbol *symbol, long value) { workload_error(90, symbol->name, value); }

void list_parameters() {
    master_help("Integer Parameters:\n");
    for (const IntParamRecord &record : int_records)
        if (record.symbol) master_help("\t%s\n", record.symbol->name);
    master_help("String Parameters:\n");
    for (const StrParamRecord &record : str_records)
        if (record.symbol) master_help("\t%s\n", record.symbol->name);
    master_help("Integer List Parameters:\n");
    if (list_record.symbol) master_help("\t%s\n", list_record.symbol->name);
}

void list_mva_operands() {
    master_help("Multi-Valued Assignment (MVA) Operands:\n");
    for (int i = 0; i < mva_operand_name_count; ++i) master_help("\t%s\n", mva_operand_names[i].name);
}

void print_run_parameters() {
    // Shows the stored value and not the result of int_param_value, so an unassigned parameter
    // that follows N_users appears with the user limit.
    for (const IntParamRecord &record : int_records)
        if (record.symbol) master_verbose("\t%s = %ld\n", record.symbol->name, static_cast<long>(record.value));
    for (const StrParamRecord &record : str_records)
        if (record.symbol) master_verbose("\t%s = %s\n", record.symbol->name, record.value);
    if (list_record.symbol && list_record.print) list_record.print(&list_record, "\t", 8);
}
