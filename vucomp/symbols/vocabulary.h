// The VU language's vocabulary as data, release group by release group:
// keywords with their tokens, the int and string read-only variables, the
// VU environment variables, and (builtin_table.h) the built-in functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "vucomp/code/vu_numberings.h"
#include "vucomp/lexer/tokens.h"
#include "vucomp/symbols/builtin_table.h"

// Groups run from 0 to 7, so this is one past the highest group a row may carry; groups_ascend
// rejects a row with group 8. A group needs no rows in every table: none of the tables below has a
// row for group 5.
inline constexpr int RELEASE_GROUP_COUNT = 8;

// A keyword row whose token is TOKEN_REMOVED takes back the name an earlier
// group installed.
inline constexpr int TOKEN_REMOVED = -1;

// One step of building the keyword list, which either adds a name or takes one back. Since a row
// can undo an earlier one, the rows are not a set of unique names and their order carries meaning.
struct KeywordEntry {
    // The lowest group count that includes this row is group + 1: a row of group 6 needs a release
    // of at least 7.
    uint8_t group;
    const char *name;
    // A value of vu_token, or TOKEN_REMOVED. Several names can differ from their token's spelling,
    // as sqlsysteminfo does from SQLSYSINFO, so neither can be derived from the other.
    int token;
};

// The row does not say whether the variable is an int or a string; the table it stands in decides
// that. The two tables number their variables separately, so number 4 is _lcr_ts among the ints
// and _task_file among the strings.
struct ReadonlyEntry {
    uint8_t group;
    const char *name;
    // Not a unique key: _fcs_ts and _fs_ts are both 1, two names for the same variable.
    int16_t number;  // the compiler's read-only variable number
};

// The kind decides the token that the lexer's symbol carries, through environment_token below.
// ENV_BANK is a kind of its own and not a form of string or int.
enum EnvironmentKind : uint8_t { ENV_INT, ENV_STRING, ENV_BANK };

// Unlike the read-only variables, environment variables of all kinds share one table and one
// series of numbers, so each row has to state its kind.
struct EnvironmentEntry {
    uint8_t group;
    const char *name;
    int16_t number;  // the compiler's environment variable number
    EnvironmentKind kind;
};

// Order matters within a group as well as between groups. In group 6 the five removals stand
// before the new http rows, because remove_symbol takes the newest holder of a name: a removal
// placed after the new http_request would take that one and uncover the group 4 token again.
// http_connect and http_send are removed without a successor, so from release 7 on they are
// ordinary names.
inline constexpr KeywordEntry KEYWORD_TABLE[] = {
    {0, "proc", vu_token::PROC},
    {0, "func", vu_token::FUNC},
    {0, "return", vu_token::RETURN},
    {0, "if", vu_token::IF},
    {0, "else", vu_token::ELSE},
    {0, "while", vu_token::WHILE},
    {0, "print", vu_token::PRINT},
    {0, "send", vu_token::SEND},
    {0, "send_brk", vu_token::SENDBRK},
    {0, "set_line", vu_token::SETLINE},
    {0, "recv", vu_token::RECV},
    {0, "precv", vu_token::PRECV},
    {0, "push", vu_token::PUSH},
    {0, "pop", vu_token::POP},
    {0, "set", vu_token::SET},
    {0, "show", vu_token::SHOW},
    {0, "reset", vu_token::RESET},
    {0, "save", vu_token::SAVE},
    {0, "restore", vu_token::RESTORE},
    {0, "string", vu_token::S_DECL},
    {0, "break", vu_token::BREAK},
    {0, "continue", vu_token::CONTINUE},
    {0, "do", vu_token::DO},
    {0, "for", vu_token::FOR},
    {1, "msend", vu_token::MSEND},
    {1, "nrecv", vu_token::NRECV},
    {1, "grecv", vu_token::GRECV},
    {1, "start_time", vu_token::START_TM},
    {1, "stop_time", vu_token::STOP_TM},
    {1, "int", vu_token::I_DECL},
    {1, "eval", vu_token::EVAL},
    {1, "shared", vu_token::SH_DECL},
    {2, "erecv", vu_token::ERECV},
    {3, "persistent", vu_token::PST_DECL},
    {3, "reference", vu_token::REFERENCE},
    {3, "limitof", vu_token::LIMIT},
    {3, "external_C", vu_token::EXT_C_DECL},
    {3, "DE_BUG", vu_token::VU_DEBUG},
    {3, "sqlexec", vu_token::SQLEXEC},
    {3, "sqlnrecv", vu_token::SQLNRECV},
    {3, "sqlprepare", vu_token::SQLPREPARE},
    {3, "SQL_NULL", vu_token::SQL_NULL},
    {3, "satexec", vu_token::SATEXEC},
    {4, "http_request", vu_token::HTTP_REQUEST5},
    {4, "http_connect", vu_token::HTTP_CONNECT5},
    {4, "http_send", vu_token::HTTP_SEND5},
    {4, "http_nrecv", vu_token::HTTP_NRECV5},
    {4, "http_recv", vu_token::HTTP_RECV5},
    {4, "testcase", vu_token::TESTCASE},
    {4, "sock_send", vu_token::SOCK_SEND},
    {4, "sock_nrecv", vu_token::SOCK_NRECV},
    {4, "sock_recv", vu_token::SOCK_RECV},
    {4, "sqldeclare_cursor", vu_token::SQLCURDECLARE},
    {4, "sqlopen_cursor", vu_token::SQLCUROPEN},
    {4, "sqlfetch_cursor", vu_token::SQLCURFETCH},
    {4, "sqldelete_cursor", vu_token::SQLCURDELETE},
    {4, "sqlupdate_cursor", vu_token::SQLCURUPDATE},
    {4, "sqlclose_cursor", vu_token::SQLCURCLOSE},
    {4, "sqlsessionbegin", vu_token::SQLSESSIONBEGIN},
    {4, "sqlsessioncontrol", vu_token::SQLSESSIONCONTROL},
    {4, "sqlsessionend", vu_token::SQLSESSIONEND},
    {4, "FETCH_NEXT", vu_token::FETCH_NEXT},
    {4, "FETCH_PREV", vu_token::FETCH_PREV},
    {4, "FETCH_FIRST", vu_token::FETCH_FIRST},
    {4, "FETCH_LAST", vu_token::FETCH_LAST},
    {4, "FETCH_ABSOLUTE", vu_token::FETCH_ABS},
    {4, "FETCH_RELATIVE", vu_token::FETCH_REL},
    {4, "READ_ONLY_CURSOR", vu_token::RO_CURSOR},
    {4, "UPDATE_CURSOR", vu_token::UD_CURSOR},
    {4, "EXPECT_ERROR", vu_token::EXP_ERROR},
    {4, "EXPECT_ROWS", vu_token::EXP_ROWS},
    {4, "emulate", vu_token::EMULATE},
    {4, "tux_bq", vu_token::TUX_BQ},
    {4, "tux_tpabort", vu_token::TUX_TPABORT},
    {4, "tux_tpacall", vu_token::TUX_TPACALL},
    {4, "tux_tpbroadcast", vu_token::TUX_TPBROADCAST},
    {4, "tux_tpcall", vu_token::TUX_TPCALL},
    {4, "tux_tpcommit", vu_token::TUX_TPCOMMIT},
    {4, "tux_tpconnect", vu_token::TUX_TPCONNECT},
    {4, "tux_tpdequeue", vu_token::TUX_TPDEQUEUE},
    {4, "tux_tpdiscon", vu_token::TUX_TPDISCON},
    {4, "tux_tpenqueue", vu_token::TUX_TPENQUEUE},
    {4, "tux_tpgetrply", vu_token::TUX_TPGETRPLY},
    {4, "tux_tpinit", vu_token::TUX_TPINIT},
    {4, "tux_tpnotify", vu_token::TUX_TPNOTIFY},
    {4, "tux_tppost", vu_token::TUX_TPPOST},
    {4, "tux_tprecv", vu_token::TUX_TPRECV},
    {4, "tux_tpresume", vu_token::TUX_TPRESUME},
    {4, "tux_tpsend", vu_token::TUX_TPSEND},
    {4, "tux_tpsubscribe", vu_token::TUX_TPSUBSCRIBE},
    {4, "tux_tpsuspend", vu_token::TUX_TPSUSPEND},
    {4, "tux_tpterm", vu_token::TUX_TPTERM},
    {4, "tux_tpunsubscribe", vu_token::TUX_TPUNSUBSCRIBE},
    {4, "sqllongrecv", vu_token::SQLLONGRECV},
    {6, "http_request", TOKEN_REMOVED},
    {6, "http_connect", TOKEN_REMOVED},
    {6, "http_send", TOKEN_REMOVED},
    {6, "http_nrecv", TOKEN_REMOVED},
    {6, "http_recv", TOKEN_REMOVED},
    {6, "http_request", vu_token::HTTP_REQUEST},
    {6, "http_nrecv", vu_token::HTTP_NRECV},
    {6, "http_header_recv", vu_token::HTTP_HDR_RECV},
    {6, "http_recv", vu_token::HTTP_RECV},
    {6, "http_precv", vu_token::HTTP_PRECV},
    {6, "DATAPOOL_CONFIG", vu_token::DP_CFG},
    {6, "INCLUDE", vu_token::DP_INCLUDE},
    {6, "EXCLUDE", vu_token::DP_EXCLUDE},
    {6, "OVERRIDE", vu_token::DP_OVERRIDE},
    {6, "DP_RANDOM", vu_token::DP_RANDOM},
    {6, "DP_SEQUENTIAL", vu_token::DP_SEQUENTIAL},
    {6, "DP_WRAP", vu_token::DP_WRAP},
    {6, "DP_NOWRAP", vu_token::DP_NOWRAP},
    {6, "DP_SHARED", vu_token::DP_SHARED},
    {6, "DP_PRIVATE", vu_token::DP_PRIVATE},
    {6, "sync_point", vu_token::SYNC_POINT},
    {6, "DP_SHUFFLE", vu_token::DP_SHUFFLE},
    {6, "INFO", vu_token::INFO},
    {6, "SERVER", vu_token::SERVER},
    {6, "DP_PERSISTENT", vu_token::DP_PERSIST},
    {6, "iiop_bind", vu_token::IIOP_BIND},
    {6, "iiop_invoke", vu_token::IIOP_INVOKE},
    {6, "iiop_send_oneway", vu_token::IIOP_SEND_ONEWAY},
    {6, "iiop_send_deferred", vu_token::IIOP_SEND_DEF},
    {6, "iiop_get_response", vu_token::IIOP_GET_RESP},
    {6, "iiop_get_exception", vu_token::IIOP_GET_EXCEPT},
    {6, "COOKIE_CACHE", vu_token::COOKIE_CACHE},
    {6, "sqlposition_cursor", vu_token::SQLCURPOSITION},
    {6, "sqlrefresh_cursor", vu_token::SQLCURREFRESH},
    {6, "sqlinsert_cursor", vu_token::SQLCURINSERT},
    {6, "CURSOR_LOCK", vu_token::CUR_LOCK},
    {6, "CURSOR_UNLOCK", vu_token::CUR_UNLOCK},
    {6, "iiop_locate", vu_token::IIOP_LOCATE},
    {6, "sqlsysteminfo", vu_token::SQLSYSINFO},
};

// Rows follow the groups, not the numbers. Group 2 gives new names to numbers 1 to 4, 8 and 9 of
// group 0, and both names stay usable: _ncxmit and _nxmit are each 8. A variable must therefore be
// identified by its number, never by its row position.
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

// Here too a later group may add a second name for an existing number: _script in group 6 is
// number 4, the same as _task_file in group 0. The 15 rows thus cover 14 numbers.
inline constexpr ReadonlyEntry STRING_READONLY_TABLE[] = {
    {0, "_command", 1},
    {0, "_response", 2},
    {0, "_source_file", 3},
    {0, "_task_file", 4},
    {0, "_cmd_id", 5},
    {1, "_mcommand", 6},
    {2, "_alltext", 7},
    {3, "_error_text", 8},
    {3, "_column_headers", 9},
    {4, "_total_response", 10},
    {6, "_script", 4},
    {6, "_version", 11},
    {6, "_user_group", 12},
    {6, "_host", 13},
    {6, "_reference_URI", 14},
};

// The numbers have gaps, such as 26 and 28, and are not in order everywhere: Image_info, 37,
// stands before Image_path, 36. Sqlexec_control, Sqlexec_control_sybase and
// Sqlexec_control_sqlserver all share 54, while the oracle form has its own, 56. Rows that share a
// number must also agree on the kind, since both describe one variable.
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

// The token an environment variable's type word holds.
constexpr int environment_token(EnvironmentKind kind) {
    // The bank token is the final alternative and has no test of its own, so a kind added to the
    // enum would get BK_EVAR until a branch for it is written here.
    return kind == ENV_INT ? vu_token::EVAR : kind == ENV_STRING ? vu_token::STR_EVAR : vu_token::BK_EVAR;
}

// Shapes checked when the tables are compiled: row counts, groups in
// ascending order, and numbers that the numbering maps carry to the run
// time (vu_numberings.h).
namespace vocabulary_checks {

// Taking the array by reference keeps its length in the type, so one template serves all four
// tables and no row count has to be passed. It works for any entry type with a group field.
template <typename Entry, std::size_t N>
constexpr bool groups_ascend(const Entry (&table)[N]) {
    // Starting at 0, the lowest group, lets the first row pass through the same comparison as the
    // others.
    int group = 0;
    for (const Entry &entry : table) {
        // Equal groups are allowed, only a step back fails: 0, 0, 2 passes, while 2 followed by 1
        // does not. Removal depends on this order, since a name has to be installed before a later
        // group can take it back.
        if (entry.group < group || entry.group >= RELEASE_GROUP_COUNT) return false;
        group = entry.group;
    }
    return true;
}

// The mapping arrives as a function pointer so that each table can be checked against its own
// numbering. Because the call is evaluated inside a static_assert, a function passed here must be
// constexpr and defined before that point.
template <typename Entry, std::size_t N>
constexpr bool numbers_mapped(const Entry (&table)[N], int (*run_time_number)(int)) {
    for (const Entry &entry : table) {
        // A negative result means the number has no run-time counterpart; 0 is accepted as a valid
        // one. Names that share a number are simply checked twice.
        if (run_time_number(entry.number) < 0) return false;
    }
    return true;
}

// Catches a token value that token_name does not know. It reads KEYWORD_TABLE directly because the
// other entry types have no token field.
constexpr bool keyword_tokens_valid() {
    for (const KeywordEntry &entry : KEYWORD_TABLE) {
        // Removal rows are let through first, so token_name is not called with -1.
        if (entry.token != TOKEN_REMOVED && vu_token::token_name(entry.token) == nullptr) return false;
    }
    return true;
}

// Adding or dropping a keyword row means changing 133 here, and also the totals in
// vocabulary_test.cpp, which count 128 because the five removal rows define no symbol. A row in
// the wrong group order or with an unknown token stops the build instead of failing when a script
// is compiled.
static_assert(std::size(KEYWORD_TABLE) == 133 && groups_ascend(KEYWORD_TABLE) && keyword_tokens_valid());
// The int and string tables are checked against different maps because their numbers overlap; with
// the maps exchanged, a number such as 46 rows' highest, 40, would be tested in the wrong series.
static_assert(std::size(INT_READONLY_TABLE) == 46 && groups_ascend(INT_READONLY_TABLE) &&
              numbers_mapped(INT_READONLY_TABLE, int_readonly_runtime_number));
// 15 counts rows, not distinct numbers, so a second name for an existing variable raises it as
// well.
static_assert(std::size(STRING_READONLY_TABLE) == 15 && groups_ascend(STRING_READONLY_TABLE) &&
              numbers_mapped(STRING_READONLY_TABLE, string_readonly_runtime_number));
// One map covers all three kinds, as they share a single numbering. A new variable needs its
// number known to env_services_number before its row can be added here.
static_assert(std::size(ENVIRONMENT_TABLE) == 62 && groups_ascend(ENVIRONMENT_TABLE) &&
              numbers_mapped(ENVIRONMENT_TABLE, env_services_number));

}  // namespace vocabulary_checks
