// The run parameter table: names, keyword levels, defaults, limits and
// allowed values, in the order of the help listing.
#include "runmaster/workload/symbols/wdl_parameter_tables.h"

namespace {
// Constant data that describes each integer and string parameter in one row. Rows are matched to
// IntParam and StrParam by position, so a row added, moved or removed here needs the same change
// in the enumeration. The level column sets the lowest keyword level at which the name enters the
// symbol table.
const char *const on_off[] = {"ON", "OFF", nullptr};
const char *const term_modes[] = {"TASK", "COMMAND", nullptr};
const char *const screenview_modes[] = {"ON", "OFF", "REDISPLAY", "SAVE", nullptr};
// Each list ends with null, which readers need to find the end; a new value goes before it.
const char *const releases[] = {"1.0", "1.1", "2.0", "2.1", "2.2", "3.0", "3.1", "3.2",
                                "3.3", "3.4", "3.5", "4.0", "4.1", "5.0", "5.1", nullptr};
}  // namespace

// The columns after the level are default, minimum, maximum, so Start_time is 15 by default and
// may run from 3 to 65535. param_user_limit is a negative marker and has to be replaced by the
// user limit before any comparison.
const IntParamDefinition int_param_table[static_cast<int>(IntParam::count)] = {
    {"N_users", 1, 1, 1, param_user_limit},
    {"Run_time", 1, 0, 0, 65535},
    {"Start_time", 1, 15, 3, 65535},
    {"Cleanup_time", 1, 30, 30, 65535},
    {"Total_term_cnt", 1, param_user_limit, 1, param_user_limit},
    {"Normal_term_cnt", 1, param_user_limit, 1, param_user_limit},
    {"Abnormal_term_cnt", 1, param_user_limit, 1, param_user_limit},
    {"Recv_buf_size", 1, 8, 1, 4096},
    {"Task_term_cnt", 2, 0, 0, 1000000},
    {"Seed", 2, 1, 1, 2147483647},
    {"Start_group_size", 2, param_user_limit, 1, param_user_limit},
    {"Recv_x_buf_size", 2, 64, 1, 4096},
};

// A null last column accepts any text; otherwise the default should be one of the listed values.
const StrParamDefinition str_param_table[static_cast<int>(StrParam::count)] = {
    {"IP_aliasing", 1, "OFF", on_off},
    {"Script_path", 1, ".", nullptr},
    {"User_term_mode", 1, "COMMAND", term_modes},
    {"Results_dir", 1, ".", nullptr},
    {"Task_dir", 1, ".", nullptr},
    {"VUbin_dir", 1, "/usr/Strova/bin", nullptr},
    {"Line_prefix", 1, "/dev/tty", nullptr},
    {"Line_suffix", 1, "%02d", nullptr},
    {"Quiet_mode", 1, "OFF", on_off},
    {"Zap_mode", 1, "OFF", on_off},
    {"Redirect_user_io", 1, "ON", on_off},
    {"VUcompatible", 2, "5.1", releases},
    {"Screenview", 2, "ON", screenview_modes},
    {"Task_ts_init", 2, "OFF", on_off},
    {"Export", 3, "", nullptr},
    {"Line_host", 3, "", nullptr},
    {"Preremove_files", 3, "uedo", nullptr},
    {"EXE_suffix", 4, "", nullptr},
    {"GUI_suffix", 4, "", nullptr},
    {"VU_suffix", 4, "", nullptr},
};
