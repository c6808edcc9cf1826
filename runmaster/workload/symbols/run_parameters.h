// The run parameters: the integer, string and integer-list settings of a
// run with their defaults, limits and allowed values, their assignment from
// WDL and the command line, and the help and run-parameter listings.
#pragma once

#include <cstdint>

struct WdlSymbol;
struct Userlist;
struct MvaValue;

// The maximum number of users of a run, fixed before the defaults are set.
constexpr int wdl_user_limit = 65535;

enum class IntParam {
    N_users,
    Run_time,
    Start_time,
    Cleanup_time,
    Total_term_cnt,
    Normal_term_cnt,
    Abnormal_term_cnt,
    Recv_buf_size,
    Task_term_cnt,
    Seed,
    Start_group_size,
    Recv_x_buf_size,
    count
};

enum class StrParam {
    IP_aliasing,
    Script_path,
    User_term_mode,
    Results_dir,
    Task_dir,
    VUbin_dir,
    Line_prefix,
    Line_suffix,
    Quiet_mode,
    Zap_mode,
    Redirect_user_io,
    VUcompatible,
    Screenview,
    Task_ts_init,
    Export,
    Line_host,
    Preremove_files,
    EXE_suffix,
    GUI_suffix,
    VU_suffix,
    count
};

struct IntParamRecord {
    int32_t value;
    int32_t maximum;
    int32_t minimum;
    int32_t assigned;           // assignment count
    uint16_t default_is_limit;  // the default is the user limit
    WdlSymbol *symbol;          // null when its level is not entered
};

// A check routine of a string parameter: 0 refuses the text (and reports it).
using StrParamCheck = int (*)(WdlSymbol *symbol, const char *text);

struct StrParamRecord {
    const char *value;
    const char *const *allowed;  // null-terminated, or null for any text
    StrParamCheck check;         // or null
    int32_t assigned;
    WdlSymbol *symbol;
};

// The integer-list parameter Execution_list: the run order.
struct ListParamRecord {
    WdlSymbol *symbol;
    Userlist *list;   // the userlist the values resolve to
    MvaValue *items;  // the stored value items
    void (*assign)(ListParamRecord *record, int force);
    void (*print)(const ListParamRecord *record, const char *prefix, int width);
    int32_t assigned;
    int32_t item_count;
};

// Fills the table: keywords of the level chosen by WDL_symbols (unset: 5;
// a first character other than 1..9 is fatal user error 15), the parameters
// and MVA operand names, then (level 3 and above) the environment.
void init_wdl_symbols(char **environment);
// The keyword level chosen by the last init_wdl_symbols.
int wdl_symbol_level();
// Sets every parameter record from its default.
void init_param_defaults();
// Sets the check routine of Export (the user-process code owns it).
void set_export_check(StrParamCheck check);

IntParamRecord &int_param(IntParam which);
StrParamRecord &str_param(StrParam which);
ListParamRecord &execution_list_param();
const char *int_param_name(IntParam which);
const char *str_param_name(StrParam which);

// The value of an integer parameter read in a WDL expression: its value when
// assigned or when its default is not the user limit, else N_users.
int int_param_value(const WdlSymbol *symbol);

// Assignment with the range, allowed-value and repeat checks; force is 1 for
// ":=" and the command-line options.
void assign_int_param(WdlSymbol *symbol, long value, int force);
void assign_str_param(WdlSymbol *symbol, const char *text, int force);
void assign_list_param(WdlSymbol *symbol, int force);

// Wrong-typed assignments reported by the grammar (errors 88, 89, 90).
void report_int_param_given_string(const WdlSymbol *symbol, const char *text);
void report_list_param_given_string(const WdlSymbol *symbol, const char *text);
void report_str_param_given_int(const WdlSymbol *symbol, long value);

// Help listings ("-h p", "-h o") and the symbols of one kind, newest first.
void list_parameters();
void list_mva_operands();
void list_symbols(int kind);
// The body of the run-parameter listing (verbose printer).
void print_run_parameters();

// Shared variables of the workload: the initialised listing (heading has
// one "%s" for the program name; returns the number listed) and the unused
// ones (one warning 74 each; returns their number).
int print_initialized_shared(const char *heading);
int warn_unused_shared();
