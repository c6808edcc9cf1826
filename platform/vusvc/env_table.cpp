// The environment-variable table. Names and letters are those the trace
// report prints; the keyword words are its enumerations, in its order.
#include "platform/vusvc/env_table.h"

#include <cstring>

#include "platform/vusvc/vusvc.h"

namespace vusvc {
namespace {

// Describes the environment variables in one constant table and answers lookups on it. A services
// number is the index of its row, and a keyword's number is its place in the row's word list plus
// one, so the order of rows and words is part of the interface. env_var_info gives the row,
// env_keyword_number searches the row's words, and think_reference_var maps a Think_def keyword to
// a read-only variable through a second array. Nothing here changes at run time. The order of this
// first list must agree with THINK_CONSTANT, THINK_UNIFORM and THINK_NEGEXP.
const char *const think_dist_words[] = {"CONSTANT", "UNIFORM", "NEGEXP"};
// Runs parallel to think_def_vars: a word added, removed or moved here needs the same change
// there. The default 8 in the Think_def row is the eighth word, LR.
const char *const think_def_words[] = {"FCS", "LCS", "FCR",        "LCR",        "FS", "LS",
                                       "FR",  "LR",  "PREV_IG_FS", "PREV_IG_LS", "FC", "LC"};
const char *const parity_words[] = {"NONE", "EVEN", "ODD"};
const char *const timeout_act_words[] = {"FATAL", "IGNORE"};
const char *const record_level_words[] = {"ALL", "OFF", "ESSENTIAL", "MINIMAL", "TIMER", "FAILURE", "COMMAND"};
const char *const log_level_words[] = {"ALL", "OFF", "TIMEOUT", "ERROR", "UNEXPECTED"};
const char *const flow_control_words[] = {"NONE", "INPUT", "OUTPUT", "BOTH", "RTS"};
// Shared by several rows. ON is 1 and OFF is 2, so a default of 2 in such a row means OFF, and 0
// is not a valid setting.
const char *const on_off_words[] = {"ON", "OFF"};
const char *const emulation_words[] = {"NONE",       "VT100",      "VT220",          "ORVANETERM",
                                       "VT100_ATTR", "VT220_ATTR", "ORVANETERM_ATTR"};
const char *const screen_match_words[] = {"CURSOR", "DATA", "CURSOR_DATA", "DATA_ATTR", "CURSOR_DATA_ATTR"};
const char *const check_unread_words[] = {"FIRST_INPUT_CMD", "OFF", "EVERY_INPUT_CMD"};
const char *const sqlexec_words[] = {"LANGUAGE", "RPC", "IMMEDIATE", "NO_HOST_BIND"};
const char *const sqlexec_oracle_words[] = {"", "STATIC_BIND"};

// Fills two fields of a row at once, the word list and its length. It needs a real array: with a
// pointer, sizeof would give the pointer's size and the count would be wrong.
#define WORDS(list) list, static_cast<int>(sizeof(list) / sizeof(list[0]))
// Keeps rows without keywords in the same shape. The count of 0 stops env_keyword_number before it
// touches the null list.
#define NO_WORDS nullptr, 0

// The largest 32-bit int, used where the default is to have no limit: TSSThink caps a think time
// only when it is greater than Think_max, which no int can be here.
constexpr int forever = 2147483647;

// Indexed by services number 0..62; ORDER services numbers.
const EnvVarInfo env_vars[] = {
    {"Think_avg", EnvForm::Int, 'a', NO_WORDS, 0, nullptr},
    {"Think_sd", EnvForm::Int, 's', NO_WORDS, 0, nullptr},
    {"Think_dist", EnvForm::Keyword, 'd', WORDS(think_dist_words), THINK_CONSTANT, nullptr},
    {"Think_def", EnvForm::Keyword, 'f', WORDS(think_def_words), 8, nullptr},
    {"Typing_dly", EnvForm::Int, 'y', NO_WORDS, 0, nullptr},
    {"Line", EnvForm::Int, 'l', NO_WORDS, 1, nullptr},
    {"Parity", EnvForm::Keyword, 'p', WORDS(parity_words), 1, nullptr},
    {"Baud", EnvForm::Int, 'b', NO_WORDS, 9600, nullptr},
    {"Charsize", EnvForm::Int, 'c', NO_WORDS, 8, nullptr},
    {"Stopbits", EnvForm::Int, 'o', NO_WORDS, 1, nullptr},
    {"Timeout_val", EnvForm::Int, 'v', NO_WORDS, 120000, nullptr},
    {"Timeout_act", EnvForm::Keyword, 'u', WORDS(timeout_act_words), 2, nullptr},
    {"Escape_seq", EnvForm::List, 'e', NO_WORDS, 0, nullptr},
    {"Logout_seq", EnvForm::List, 'g', NO_WORDS, 0, nullptr},
    {"Log_level", EnvForm::Keyword, 'G', WORDS(log_level_words), 3, nullptr},
    {"Record_level", EnvForm::Keyword, 'r', WORDS(record_level_words), 1, nullptr},
    {"Key_map", EnvForm::List, 'k', NO_WORDS, 0, nullptr},
    {"Flow_control", EnvForm::Keyword, 'F', WORDS(flow_control_words), 1, nullptr},
    {"Mystack", EnvForm::Int, 'I', NO_WORDS, 0, nullptr},
    {"Modem_control", EnvForm::Keyword, 'm', WORDS(on_off_words), 2, nullptr},
    {"Mysstack", EnvForm::Text, 'S', NO_WORDS, 0, ""},
    {"Mybstack", EnvForm::List, 'B', NO_WORDS, 0, nullptr},
    {"Emulation", EnvForm::Keyword, 'E', WORDS(emulation_words), 1, nullptr},
    {"Screen_mask", EnvForm::List, 'M', NO_WORDS, 0, nullptr},
    {"Screen_match", EnvForm::Keyword, 'h', WORDS(screen_match_words), 3, nullptr},
    {"Request_match", EnvForm::Int, 'R', NO_WORDS, 0, nullptr},
    {"Think_max", EnvForm::Int, 'x', NO_WORDS, forever, nullptr},
    {"Image_info", EnvForm::Int, 'O', NO_WORDS, 0, nullptr},
    {"Image_path", EnvForm::Text, 'H', NO_WORDS, 0, ""},
    {"Check_unread", EnvForm::Keyword, 'D', WORDS(check_unread_words), 2, nullptr},
    {nullptr, EnvForm::None, 0, NO_WORDS, 0, nullptr},  // 30
    {"Think_dly_scale", EnvForm::Int, 'q', NO_WORDS, 100, nullptr},
    {"Typing_dly_scale", EnvForm::Int, 'z', NO_WORDS, 100, nullptr},
    {"Delay_dly_scale", EnvForm::Int, 'Z', NO_WORDS, 100, nullptr},
    {"Timeout_scale", EnvForm::Int, 'W', NO_WORDS, 100, nullptr},
    {"Suspend_check", EnvForm::Keyword, 'j', WORDS(on_off_words), 1, nullptr},
    {"Server_connection", EnvForm::Int, 'n', NO_WORDS, 0, nullptr},
    {"CS_blocksize", EnvForm::Int, 'N', NO_WORDS, 0, nullptr},
    {"Column_headers", EnvForm::Keyword, 'w', WORDS(on_off_words), 1, nullptr},
    {"Table_boundaries", EnvForm::Keyword, '#', WORDS(on_off_words), 2, nullptr},
    {nullptr, EnvForm::None, 0, NO_WORDS, 0, nullptr},  // 40
    {"Max_nrecv_saved", EnvForm::Int, '&', NO_WORDS, forever, nullptr},
    {"Sqlexec_control", EnvForm::Keyword, '*', WORDS(sqlexec_words), 1, nullptr},
    {"Sqlexec_control_oracle", EnvForm::Keyword, '@', WORDS(sqlexec_oracle_words), 1, nullptr},
    {"Audit", EnvForm::Int, '[', NO_WORDS, 0, nullptr},
    {"Geom_polyfill", EnvForm::Keyword, ']', WORDS(on_off_words), 2, nullptr},
    {"Think_cpu_threshold", EnvForm::Int, '_', NO_WORDS, 0, nullptr},
    {"Think_cpu_dly_scale", EnvForm::Int, '^', NO_WORDS, 100, nullptr},
    {nullptr, EnvForm::None, 0, NO_WORDS, 0, nullptr},  // 48
    {"Connect_retries", EnvForm::Int, '!', NO_WORDS, 0, nullptr},
    {"Connect_retry_interval", EnvForm::Int, '%', NO_WORDS, 0, nullptr},
    {"Sqlnrecv_long", EnvForm::Int, '$', NO_WORDS, 0, nullptr},
    {"Statement_id", EnvForm::Int, '?', NO_WORDS, 0, nullptr},
    {"Http_control", EnvForm::Int, '|', NO_WORDS, 0, nullptr},
    {"Iiop_bind_modi", EnvForm::Text, '~', NO_WORDS, 0, ""},
    {"Iiop_principal", EnvForm::Text, '+', NO_WORDS, 0, ""},
    {"Line_speed", EnvForm::Int, '-', NO_WORDS, 0, nullptr},
    {"Cursor_id", EnvForm::Int, '=', NO_WORDS, 0, nullptr},
    {"Iiop_control", EnvForm::Int, '0', NO_WORDS, 0, nullptr},
    {"LogEvent_control", EnvForm::Int, '1', NO_WORDS, 0, nullptr},
    {"LogData_control", EnvForm::Int, '2', NO_WORDS, 0, nullptr},
    {"TSS_disable", EnvForm::Int, '3', NO_WORDS, 0, nullptr},
    {"Env_other", EnvForm::Any, 0, NO_WORDS, 0, nullptr},  // 62: the names without a number
};
// Catches a missing or surplus row, but not two rows that changed places. The nameless rows at 30,
// 40 and 48 must stay, because without them each later row would answer to the wrong number.
static_assert(sizeof(env_vars) / sizeof(env_vars[0]) == TSS_ENV_COUNT, "one row per services number");

// Read-only variables of the Think_def keywords FCS .. LC.
constexpr int think_def_vars[] = {0, 1, 2, 3, 0, 1, 2, 3, 29, 30, 41, 42};
// Compares the lengths only; that each variable stands at its keyword's place has to be checked by
// eye.
static_assert(sizeof(think_def_vars) / sizeof(think_def_vars[0]) ==
              sizeof(think_def_words) / sizeof(think_def_words[0]));

}  // namespace

// The range is tested before the form, so the table is not read outside its bounds. Callers get
// null both for a number out of range and for an unused row such as 30, while row 62 with form Any
// is a valid answer.
const EnvVarInfo *env_var_info(int number) {
    if (number < 0 || number >= TSS_ENV_COUNT || env_vars[number].form == EnvForm::None) return nullptr;
    return &env_vars[number];
}

// The result is the place plus one, which leaves 0 free for "not found": for Think_dist "UNIFORM"
// gives 2 and "uniform" gives 0, since case counts. The word must not be null, as it goes straight
// to strcmp.
int env_keyword_number(const EnvVarInfo &info, const char *word) {
    for (int i = 0; i < info.word_count; ++i)
        if (std::strcmp(info.words[i], word) == 0) return i + 1;
    return 0;
}

int think_reference_var(int think_def) {
    // A number outside 1..12 falls back to variable 3, the one LCR and LR also name, so the caller
    // always gets a usable index.
    if (think_def < 1 || think_def > static_cast<int>(sizeof think_def_vars / sizeof think_def_vars[0])) return 3;
    // Keyword numbers start at 1 and the array at 0: PREV_IG_FS is keyword 9, read at index 8, and
    // gives variable 29. Different keywords may share a variable, as FCS and FS do with 0.
    return think_def_vars[think_def - 1];
}

}  // namespace vusvc
