// Setting up and releasing a whole workload: the symbol table with its
// built-in symbols, the parameter defaults, the MVA operands, the object
// lists, the schedule nodes and the kept texts, in dependency order.
#include "runmaster/workload/grammar/wdl_parser.h"

#include "runmaster/workload/assignments/mva_assignment.h"
#include "runmaster/workload/assignments/mva_operands.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/scanner/wdl_scanner.h"
#include "runmaster/workload/schedule/schedule_tree.h"
#include "runmaster/workload/symbols/run_parameters.h"
#include "runmaster/workload/symbols/shared_variables.h"
#include "runmaster/workload/symbols/symbol_table.h"

void clear_wdl_workload() {
    clear_mva_state();
    clear_wdl_objects();
    clear_schedule_nodes();
    clear_shared_variables();
    clear_symbol_table();
    clear_wdl_texts();
    set_wdl_path_mode(false);
}

void init_wdl_workload(char **environment) {
    clear_wdl_workload();
    init_mva_operands();
    init_wdl_symbols(environment);
    init_param_defaults();
    init_wdl_objects();
}
