// The VU language's vocabulary as data, release group by release group:
// the int and string read-only variables, the VU environment variables,
// and (builtin_table.h) the built-in functions. The keywords, which name
// the compiler's own tokens, are vucomp/symbols/keyword_table.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "formats/vu/vu_numberings.h"
#include "formats/vu/builtin_table.h"

// Groups run from 0 to 7, and groups_ascend turns away a row with 8 or more, so a new group needs
// this raised first.
inline constexpr int RELEASE_GROUP_COUNT = 8;

// Int and string variables are numbered apart: 1 is _fcs_ts in one table and _command in the
// other, with run-time numbers 0 and 46.
struct ReadonlyEntry {
    uint8_t group;
    const char *name;
    int16_t number;  // the compiler's read-only variable number
};

// Unscoped, so the rows can write the enumerators bare. The compile-time checks below do not look
// at the kind, so a wrong one in a row still compiles.
enum EnvironmentKind : uint8_t { ENV_INT, ENV_STRING, ENV_BANK };

// Rows fill the fields by position. The names group and number match those in ReadonlyEntry
// because the check templates read them by name from either type.
struct EnvironmentEntry {
    uint8_t group;
    const char *name;
    int16_t number;  // the compiler's environment variable number
    EnvironmentKind kind;
};

// Rows are sorted by group, not by number, so a number cannot serve as an index, nor is it unique.
// Six names of group 2 reuse numbers of group 0: _fs_ts shares 1 with _fcs_ts, and _nxmit shares 8
// with _ncxmit. A search by number from the front meets the group 0 name first.
inline constexpr ReadonlyEntry INT_READONLY_TABLE[] = {
    {0, "_fcs_ts", 1},
    {0, "_lcs_ts", 2},
    {0, "_fcr_ts", 3},
    {0, "_lcr_ts", 4},
    {0, "_lineno", 5},
    {0, "_cmdcnt", 6},
    {0, "_uid", 7},
    {0, "_ncxmit", 8},
    {0, "_ncrecv", 9},
    {0, "_ncnull", 10},
    {1, "_nusers", 11},
    {1, "_nkxmit", 12},
    {2, "_nrows", 13},
    {2, "_ncols", 14},
    {2, "_row", 15},
    {2, "_col", 16},
    {2, "_fs_ts", 1},
    {2, "_ls_ts", 2},
    {2, "_fr_ts", 3},
    {2, "_lr_ts", 4},
    {2, "_nxmit", 8},
    {2, "_nrecv", 9},
    {2, "_button_no", 25},
    {2, "_fuxe_ts", 22},
    {2, "_luxe_ts", 23},
    {2, "_uxe_cnt", 24},
    {2, "_ig_fs_ts", 17},
    {2, "_ig_ls_ts", 18},
    {2, "_ig_eot_ts", 21},
    {2, "_prev_ig_fs_ts", 19},
    {2, "_prev_ig_ls_ts", 20},
    {2, "_npixels_act", 26},
    {2, "_npixels_exp", 27},
    {2, "_npixels_diff", 28},
    {2, "_xwin_diff_level", 29},
    {3, "_screen", 32},
    {3, "_error", 30},
    {3, "_total_rows", 31},
    {3, "_statement_id", 33},
    {3, "_error_logs", 34},
    {4, "_cursor_id", 38},
    {4, "_fc_ts", 35},
    {4, "_lc_ts", 36},
    {4, "_total_nrecv", 37},
    {4, "_error_type", 39},
    {4, "_tux_tpurcode", 40},
};

// _script in group 6 reuses 4, the number of _task_file, so both reach run-time number 49; the 15
// rows hold 14 different numbers.
inline constexpr ReadonlyEntry STRING_READONLY_TABLE[] = {
    {0, "_command", 1},        {0, "_response", 2},        {0, "_source_file", 3},    {0, "_task_file", 4},
    {0, "_cmd_id", 5},         {1, "_mcommand", 6},        {2, "_alltext", 7},        {3, "_error_text", 8},
    {3, "_column_headers", 9}, {4, "_total_response", 10}, {6, "_script", 4},         {6, "_version", 11},
    {6, "_user_group", 12},    {6, "_host", 13},           {6, "_reference_URI", 14},
};

// Number 54 appears three times, for Sqlexec_control and its _sybase and _sqlserver forms, and
// leads to services number 42 each time. The _oracle form has its own number 56, which leads to
// 43.
inline constexpr EnvironmentEntry ENVIRONMENT_TABLE[] = {
    {0, "Think_avg", 1, ENV_INT},
    {0, "Think_sd", 2, ENV_INT},
    {0, "Think_dist", 3, ENV_STRING},
    {0, "Think_def", 4, ENV_STRING},
    {0, "Typing_dly", 5, ENV_INT},
    {0, "Line", 6, ENV_INT},
    {0, "Parity", 7, ENV_STRING},
    {0, "Baud", 8, ENV_INT},
    {0, "Charsize", 9, ENV_INT},
    {0, "Stopbits", 10, ENV_INT},
    {0, "Timeout_val", 11, ENV_INT},
    {0, "Timeout_act", 12, ENV_STRING},
    {0, "Escape_seq", 13, ENV_BANK},
    {0, "Logout_seq", 14, ENV_BANK},
    {0, "Log_level", 15, ENV_STRING},
    {0, "Record_level", 16, ENV_STRING},
    {1, "Key_map", 17, ENV_BANK},
    {1, "Flow_control", 18, ENV_STRING},
    {1, "Mystack", 19, ENV_INT},
    {1, "Modem_control", 20, ENV_STRING},
    {1, "Mysstack", 21, ENV_STRING},
    {1, "Mybstack", 22, ENV_BANK},
    {2, "Emulation", 23, ENV_STRING},
    {2, "Screen_mask", 24, ENV_BANK},
    {2, "Screen_match", 25, ENV_STRING},
    {2, "Request_match", 27, ENV_INT},
    {2, "Think_max", 29, ENV_INT},
    {2, "Image_info", 37, ENV_INT},
    {2, "Image_path", 36, ENV_STRING},
    {2, "Check_unread", 38, ENV_STRING},
    {2, "Initial_dly_max", 40, ENV_INT},
    {2, "Think_dly_scale", 41, ENV_INT},
    {2, "Typing_dly_scale", 42, ENV_INT},
    {2, "Delay_dly_scale", 44, ENV_INT},
    {2, "Timeout_scale", 45, ENV_INT},
    {3, "Suspend_check", 48, ENV_STRING},
    {3, "Server_connection", 49, ENV_INT},
    {3, "CS_blocksize", 50, ENV_INT},
    {3, "Column_headers", 51, ENV_STRING},
    {3, "Table_boundaries", 52, ENV_STRING},
    {3, "Sqlexec_control", 54, ENV_STRING},
    {3, "Max_nrecv_saved", 55, ENV_INT},
    {3, "Sqlexec_control_sybase", 54, ENV_STRING},
    {3, "Sqlexec_control_oracle", 56, ENV_STRING},
    {4, "Audit", 57, ENV_INT},
    {4, "Geom_polyfill", 58, ENV_STRING},
    {4, "Think_cpu_threshold", 59, ENV_INT},
    {4, "Think_cpu_dly_scale", 60, ENV_INT},
    {4, "Sqlexec_control_sqlserver", 54, ENV_STRING},
    {4, "Connect_retries", 61, ENV_INT},
    {4, "Connect_retry_interval", 62, ENV_INT},
    {4, "Sqlnrecv_long", 63, ENV_INT},
    {6, "Statement_id", 64, ENV_INT},
    {6, "Http_control", 65, ENV_INT},
    {6, "Iiop_bind_modi", 66, ENV_STRING},
    {6, "Iiop_principal", 67, ENV_STRING},
    {6, "Line_speed", 68, ENV_INT},
    {6, "Cursor_id", 69, ENV_INT},
    {6, "Iiop_control", 70, ENV_INT},
    {7, "LogEvent_control", 71, ENV_INT},
    {7, "LogData_control", 72, ENV_INT},
    {7, "TSS_disable", 73, ENV_INT},
};

// Shapes checked when the tables are compiled: row counts, groups in
// ascending order, and numbers that the numbering maps carry to the run
// time (vu_numberings.h).
namespace vocabulary_checks {

// Equal neighbours and gaps pass, a step back fails: 4 then 6 is accepted, 3 then 2 is not. With
// this order the rows up to a given group are a prefix of the table.
template <typename Entry, std::size_t N>
constexpr bool groups_ascend(const Entry (&table)[N]) {
    int group = 0;
    for (const Entry &entry : table) {
        if (entry.group < group || entry.group >= RELEASE_GROUP_COUNT) return false;
        group = entry.group;
    }
    return true;
}

// The map is called during compilation, so it must be constexpr. A negative result is what fails:
// int number 41 gives -1 and is refused, while an environment number sent to the catch-all 62
// passes.
template <typename Entry, std::size_t N>
constexpr bool numbers_mapped(const Entry (&table)[N], int (*run_time_number)(int)) {
    for (const Entry &entry : table) {
        if (run_time_number(entry.number) < 0) return false;
    }
    return true;
}

// A row added or removed needs its count changed here too. 46 is 40 numbers plus the six reused
// ones.
static_assert(std::size(INT_READONLY_TABLE) == 46 && groups_ascend(INT_READONLY_TABLE) &&
              numbers_mapped(INT_READONLY_TABLE, int_readonly_runtime_number));
// Each table needs its own map: the int map takes 1 to 40 and would accept a string number of 15,
// which the string map refuses.
static_assert(std::size(STRING_READONLY_TABLE) == 15 && groups_ascend(STRING_READONLY_TABLE) &&
              numbers_mapped(STRING_READONLY_TABLE, string_readonly_runtime_number));
static_assert(std::size(ENVIRONMENT_TABLE) == 62 && groups_ascend(ENVIRONMENT_TABLE) &&
              numbers_mapped(ENVIRONMENT_TABLE, env_services_number));

}  // namespace vocabulary_checks
