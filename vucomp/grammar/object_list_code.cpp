// Datapool configurations, cookie caches, servers and sync points.
#include "vucomp/grammar/object_list_code.h"

#include <set>
#include <string>

#include "formats/vu/vu_opcodes.h"
#include "vucomp/constants/constant_table.h"
#include "vucomp/driver/diagnostics.h"
#include "vucomp/grammar/code_emit.h"
#include "vucomp/lexer/lexer.h"
#include "vucomp/objfile/object_file_lists.h"
#include "vucomp/objfile/object_file_writer.h"
#include "vucomp/symbols/keyword_table.h"

namespace {

// Gathers declared datapool configurations and cookies in one file-scope ListState until each
// declaration closes, then moves them to the vuobj lists. A configuration runs
// begin_datapool_config, add_datapool_flag, add_datapool_column, end_datapool_config; cookies
// build up until end_cookie_cache. Texts arrive as pool indices and are resolved through
// pooled_text. Server entries and sync points go straight to vuobj without touching the state.
constexpr int ERROR_DUPLICATE_DATAPOOL = 12;
constexpr int ERROR_DATAPOOL_FLAGS = 13;
constexpr int ERROR_COLUMN_WITHOUT_VALUE = 14;

struct DatapoolFlag {
    int token;  // the keyword, whose vocabulary name the messages use
    uint32_t file_flag;
};

// ORDER DatapoolFlagCode
constexpr DatapoolFlag DATAPOOL_FLAGS[] = {
    {vu_token::DP_SHARED, vuobj::DATAPOOL_SHARED},
    {vu_token::DP_PRIVATE, vuobj::DATAPOOL_PRIVATE},
    {vu_token::DP_WRAP, vuobj::DATAPOOL_WRAP},
    {vu_token::DP_NOWRAP, vuobj::DATAPOOL_NOWRAP},
    {vu_token::DP_RANDOM, vuobj::DATAPOOL_RANDOM},
    {vu_token::DP_SEQUENTIAL, vuobj::DATAPOOL_SEQUENTIAL},
    {vu_token::DP_SHUFFLE, vuobj::DATAPOOL_SHUFFLE},
    {vu_token::DP_OVERRIDE, vuobj::DATAPOOL_OVERRIDE_EXCLUDE},
    {vu_token::DP_EXCLUDE, vuobj::DATAPOOL_OVERRIDE_EXCLUDE},
    {vu_token::DP_PERSIST, vuobj::DATAPOOL_PERSISTENT},
};
// Rows are looked up by flag code, so a new code needs its row at the same position; this catches
// a wrong count, not a wrong order.
static_assert(sizeof DATAPOOL_FLAGS / sizeof DATAPOOL_FLAGS[0] == DP_FLAG_CODE_COUNT);

// Pairs of flags that exclude each other.
constexpr int32_t CONFLICTS[][2] = {
    {DP_FLAG_RANDOM, DP_FLAG_SHUFFLE},     {DP_FLAG_RANDOM, DP_FLAG_SEQUENTIAL}, {DP_FLAG_RANDOM, DP_FLAG_PERSISTENT},
    {DP_FLAG_WRAP, DP_FLAG_NOWRAP},        {DP_FLAG_SHARED, DP_FLAG_PRIVATE},    {DP_FLAG_PERSISTENT, DP_FLAG_PRIVATE},
    {DP_FLAG_SEQUENTIAL, DP_FLAG_SHUFFLE},
};

struct ListState {
    vuobj::DatapoolConfig config;
    int32_t flags = 0;  // bits by flag code
    bool column_error = false;
    // Outlives each configuration, since begin_datapool_config leaves it alone;
    // reset_object_list_code empties it for the next compilation.
    std::set<std::string> datapool_names;
    vuobj::CookieCache cookies;
};
ListState lists;

// Prefers the spelling in KEYWORD_TABLE and falls back to the token's own name. The code indexes
// the table unchecked, so it must be valid.
const char *flag_name(int32_t code) {
    int token = DATAPOOL_FLAGS[code].token;
    for (const KeywordEntry &k : KEYWORD_TABLE)
        if (k.token == token) return k.name;
    return vu_token::token_name(token);
}

bool valid_code(int32_t code) { return code >= 0 && code < DP_FLAG_CODE_COUNT; }

// Translates bits by code into file bits: WRAP (code 2) and OVERRIDE (code 7) give flags 0x84 and
// yield DATAPOOL_WRAP | DATAPOOL_OVERRIDE_EXCLUDE. OVERRIDE and EXCLUDE share one file bit, so the
// difference ends here.
uint32_t file_flags(int32_t flags) {
    uint32_t word = 0;
    for (int32_t code = 0; code < DP_FLAG_CODE_COUNT; ++code)
        if (flags & (1 << code)) word |= DATAPOOL_FLAGS[code].file_flag;
    return word;
}

}  // namespace

int32_t datapool_flag_constant(int32_t code) {
    return add_int_constant(valid_code(code) ? static_cast<int32_t>(DATAPOOL_FLAGS[code].file_flag) : 0);
}

// The returned 0 is the empty flag set that add_datapool_flag extends.
int32_t begin_datapool_config() {
    lists.config = vuobj::DatapoolConfig{};
    lists.flags = 0;
    return 0;
}

int32_t add_datapool_flag(int32_t flags, int32_t code) {
    if (!valid_code(code)) return flags;
    for (const auto &pair : CONFLICTS) {
        // Both sides are tried, so the order in the script does not matter. With RANDOM set,
        // adding SHUFFLE matches side 1 of the first pair and names RANDOM, the earlier flag,
        // first. The new flag is still added after the error.
        for (int side = 0; side < 2; ++side) {
            int32_t other = pair[1 - side];
            if (pair[side] == code && (flags & (1 << other)))
                report_error(ERROR_DATAPOOL_FLAGS, flag_name(other), flag_name(code));
        }
    }
    flags |= 1 << code;
    // Kept here as well because add_datapool_column is not passed the flags.
    lists.flags = flags;
    return flags;
}

void add_datapool_column(int32_t directive, int32_t name_text, int32_t, int32_t value_kind, int32_t value) {
    bool override_or_exclude = lists.flags & ((1 << DP_FLAG_OVERRIDE) | (1 << DP_FLAG_EXCLUDE));
    // Comes before the value check, so without OVERRIDE or EXCLUDE an INCLUDE column is dropped
    // silently even when it has no value.
    if (directive == DP_DIRECTIVE_INCLUDE && !override_or_exclude) return;
    if (value_kind == COLUMN_NO_VALUE) {
        report_error(ERROR_COLUMN_WITHOUT_VALUE, pooled_text(name_text));
        return;
    }
    vuobj::DatapoolColumn column;
    column.name = pooled_text(name_text);
    column.from_variable = value_kind == COLUMN_VARIABLE;
    // The kind decides what value means: a variable's index or a pooled text.
    if (column.from_variable)
        column.variable_index = static_cast<uint32_t>(value);
    else
        column.value = pooled_text(value);
    // Inserting at the front stores the columns newest first.
    lists.config.columns.insert(lists.config.columns.begin(), std::move(column));
}

void end_datapool_config(int32_t name_text, int32_t flags) {
    // Done before the duplicate check so that the early return leaves constant context too.
    set_constant_context(false);
    std::string name = pooled_text(name_text);
    if (!lists.datapool_names.insert(name).second) {
        report_error(ERROR_DUPLICATE_DATAPOOL, name.c_str());
        return;
    }
    lists.config.name = name;
    lists.config.flags = file_flags(flags);
    vuobj::add_datapool_config(std::move(lists.config));
    // The move leaves config in an unspecified state, so it is replaced at once.
    begin_datapool_config();
}

void add_cookie(int32_t name, int32_t value, int32_t third, int32_t fourth, int32_t secure_text) {
    vuobj::Cookie cookie;
    cookie.name = pooled_text(name);
    cookie.value = pooled_text(value);
    cookie.third = pooled_text(third);
    cookie.fourth = pooled_text(fourth);
    // A negative index leaves secure unset, which differs from an empty text.
    if (secure_text >= 0) cookie.secure = pooled_text(secure_text);
    lists.cookies.cookies.insert(lists.cookies.cookies.begin(), std::move(cookie));
}

void end_cookie_cache() {
    set_constant_context(false);
    vuobj::add_cookie_cache(std::move(lists.cookies));
    lists.cookies = vuobj::CookieCache{};
}

void add_server_label(int32_t label_text, int32_t value_text) {
    vuobj::add_server_entry(pooled_text(label_text), pooled_text(value_text));
}

void emit_sync_point(int32_t name_text) {
    uint32_t number = vuobj::add_sync_point(pooled_text(name_text));
    emit_op1(OP_sync_point, static_cast<int32_t>(number));
}

void reset_object_list_code() { lists = ListState{}; }
