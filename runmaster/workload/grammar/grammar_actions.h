// The helpers that the WDL grammar's actions call: 32-bit expression
// arithmetic, environment numbers, userlist indexes and slices, unions,
// schedule finishing, and the parser's error report.
#pragma once

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/workload/assignments/mva_assignment.h"
#include "runmaster/workload/assignments/mva_operands.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/scanner/wdl_scanner.h"
#include "runmaster/workload/schedule/schedule_tree.h"
#include "runmaster/workload/symbols/run_parameters.h"
#include "runmaster/workload/symbols/shared_variables.h"
#include "runmaster/workload/symbols/symbol_table.h"

// WDL integers are 32-bit and wrap around.
long wrap_int32(long long value);
enum DivideKind { DIVIDE, MODULUS };
// A zero divisor is error 104 and gives the left operand.
long divide(DivideKind kind, long left, long right);
// An ENV_STRING read as a decimal number (error 121 and -1 otherwise).
long env_number(const WdlSymbol *symbol);
// "END": the entry count inside a userlist index, else error 91 and 1.
long end_value();

// A header whose operands are not both MVA operands: error 103 for each
// (either may be null) and no assignment open.
void refuse_assign_header(const WdlSymbol *assign, const WdlSymbol *to);

// Userlist indexes: the flag and END value for the list before them.
void open_index(const WdlSymbol *list);
WdlValue whole_index();
void written_index();
void userlist_selector(WdlSymbol *list, const WdlValue &index, bool host_list);
void userlist_value(WdlSymbol *list, const WdlValue &index);
void close_union(long opening_position, long members);

// Schedules.
void apply_weight(ScheduleNode *node, long weight);
void close_schedule(ScheduleNode *node);
void place_schedule(ScheduleNode *node, long nest_level, long scenario, long location);
void finish_schedule(ScheduleNode *root);

int wdl_yylex();
void wdl_yyerror(const char *message);
