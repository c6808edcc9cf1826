// The grammar's action helpers and the glue between the parser and the
// scanner; the token numbers of the generated parser are checked here
// against the one table of WDL tokens.
#include "runmaster/workload/grammar/grammar_actions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/bounded_integers.h"
#include "runmaster/workload/grammar/wdl_grammar.hpp"
#include "runmaster/workload/symbols/wdl_tokens.h"

// Carries out the work behind the grammar's rules and passes scanner tokens to the parser. A
// userlist index spans several calls: open_index sets the shared state, written_index or
// whole_index tells how the index was given, and userlist_selector or userlist_value closes it and
// adds the result to the current assignment. Errors are reported through workload_error, and the
// functions that return a number still give a usable one so that parsing can go on.
#define WDL_TOKEN(id, number, text) \
    static_assert(static_cast<int>(T_##id) == number && number == wdl_token::id, "grammar token " #id);
#include "runmaster/workload/symbols/wdl_tokens.def"
#undef WDL_TOKEN

namespace {
bool index_written = false;
// Null while no index is open; whole_index then gives the range 1..0.
const WdlSymbol *index_list = nullptr;

int entry_count(const WdlSymbol *list) {
    const Userlist *users = userlist_of(list);
    return users ? users->count : 0;
}

// The slice check of a userlist index: 1 when the entries low..high exist.
int check_slice(const WdlSymbol *list, long low, long high, bool host_list) {
    // A list without entries gets its own error here, as no bound could be in range.
    const int n = entry_count(list);
    if (n < 1) {
        workload_error(host_list ? 125 : 124, list->name);
        return 0;
    }
    int good = 1;
    // Both bounds are tested so that one pass reports both. Their order is compared only when each
    // is in range: with 8 entries, 0..3 gives 126 alone and 5..2 gives 128.
    if (low < 1 || low > n) good = 0, workload_error(126, list->name, low, n);
    if (high < 1 || high > n) good = 0, workload_error(127, list->name, high, n);
    if (good && low > high) good = 0, workload_error(128, list->name, low, high);
    return good;
}

// Leaves index_written as it is, because userlist_selector still needs it after whole_index has
// closed the index.
void close_index() {
    MvaItemState &item = mva_item();
    item.in_index = false;
    index_list = nullptr;
}
}  // namespace

long wrap_int32(long long value) {
    // Going through unsigned keeps the low 32 bits without signed overflow: 4294967298 becomes 2.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(value)));
}

long divide(DivideKind kind, long left, long right) {
    if (right == 0) {
        workload_error(104, kind == DIVIDE ? "divide (/)" : "modulus (%)");
        return left;
    }
    // In 64 bits -2147483648 / -1 is 2147483648, which then wraps to -2147483648; a 32-bit
    // division would overflow and can trap.
    const long long l = left, r = right;
    return wrap_int32(kind == DIVIDE ? l / r : l % r);
}

long env_number(const WdlSymbol *symbol) {
    const char *text = static_cast<const char *>(symbol->value);
    // Negative numbers are refused as well, so the -1 returned on error cannot be mistaken for a
    // value read.
    const std::optional<long long> value = zr::parse_bounded_integer(text, 0, INT32_MAX);
    if (!value) {
        workload_error(121, symbol->name, text);
        return -1;
    }
    return static_cast<long>(*value);
}

long end_value() {
    const MvaItemState &item = mva_item();
    if (item.in_index) return item.end_value;
    workload_error(91);
    return 1;
}

void refuse_assign_header(const WdlSymbol *assign, const WdlSymbol *to) {
    if (assign) workload_error(103, assign->name, "ASSIGN operand");
    if (to) workload_error(103, to->name, "TO operand");
    invalidate_assign_header();
}

void open_index(const WdlSymbol *list) {
    MvaItemState &item = mva_item();
    item.in_index = true;
    // Set before the index expression is parsed, since END may appear in it.
    item.end_value = entry_count(list);
    index_list = list;
    index_written = false;
}

WdlValue whole_index() {
    WdlValue value{};
    value.number = 1;
    value.second = index_list ? entry_count(index_list) : 0;
    close_index();
    return value;
}

void written_index() { index_written = true; }

void userlist_selector(WdlSymbol *list, const WdlValue &index, bool host_list) {
    const bool written = index_written;
    // Closed before the first return, so END is refused after the index whichever way this ends.
    close_index();
    const MvaStatement &statement = mva_statement();
    const bool to_users = statement.valid && statement.to && statement.to->letter == 'A';
    if (to_users) {
        if (!check_slice(list, index.number, index.second, host_list)) return;
        const Userlist *users = userlist_of(list);
        // Entries count from 1 and the array from 0. Each user becomes a selector of its own.
        for (long entry = index.number; entry <= index.second; ++entry)
            add_mva_selector(ITEM_NUMBER, users->users[entry - 1], 0);
    } else if (written) {
        workload_error(host_list ? 93 : 92, list->name);
    } else if (host_list) {
        workload_error(93, list->name);
    } else {
        // The symbol's address travels as a number, so long must be able to hold a pointer.
        add_mva_selector(ITEM_IDENTIFIER, reinterpret_cast<long>(list), 0);
    }
}

void userlist_value(WdlSymbol *list, const WdlValue &index) {
    close_index();
    const bool host_list = list->kind == wdl_token::HOST_USERLIST_NAME;
    if (!check_slice(list, index.number, index.second, host_list)) return;
    // Unlike a selector for users, the value keeps the list and its bounds unexpanded. The casts
    // lose nothing, as check_slice has held both bounds to 1..count.
    add_mva_value(ITEM_IDENTIFIER, reinterpret_cast<long>(list), 0, static_cast<int>(index.number),
                  static_cast<int>(index.second));
}

void close_union(long opening_position, long members) {
    MvaItemState &item = mva_item();
    // The member count is known only now, so it is filled into the opening item afterwards. A
    // position outside the values skips that step, but the closing item is still added.
    if (opening_position >= 0 && opening_position < item.value_count) item.values[opening_position].first = members;
    add_mva_value(ITEM_UNION, 0, 0);
}

void apply_weight(ScheduleNode *node, long weight) {
    // Weights multiply: 20 with 30 gives 600. 200 with 60 gives 12000, which is refused and leaves
    // 200 in place.
    const long product = static_cast<long>(node->weight) * weight;
    if (product < 0 || product > 10000) {
        workload_error(108, product, 0, 10000);
        return;
    }
    node->weight = static_cast<int32_t>(product);
}

void close_schedule(ScheduleNode *node) {
    const uint32_t type = sched_type(node);
    if (type == SCHED_SEQ || type == SCHED_OR) node->type |= SCHED_CLOSED;
}

void place_schedule(ScheduleNode *node, long nest_level, long scenario, long location) {
    // The casts keep only the low bits, so callers must stay within 255 for the level and 65535
    // for the other two.
    node->nest_level = static_cast<uint8_t>(nest_level);
    node->scenario = static_cast<uint16_t>(scenario);
    node->location = static_cast<uint16_t>(location);
}

void finish_schedule(ScheduleNode *root) {
    add_mva_value(ITEM_TASKLIST, reinterpret_cast<long>(root), 0);
    // Order matters: collecting is reset before the calls that work on root, and its results are
    // copied into root only after them.
    reset_schedule_collecting();
    set_default_duration(root, SCHED_SEQ);
    down_node(root);
    set_wdl_path_mode(false);
    root->sync_points = sched_list_syncs();
    root->transactors = sched_list_transactors();
    root->script_flags = sched_script_flags();
}

int wdl_yylex() { return next_wdl_token(&wdl_yylval); }

void wdl_yyerror(const char *message) {
    // The parser reports a full stack only through its message text, so the word is what tells it
    // from a syntax error.
    const bool overflow = std::strstr(message, "exhausted") != nullptr;
    workload_diagnostic(0, "%s", overflow ? "parser stack overflow" : "parse error");
    // The error may strike inside a path or an index. Without these two resets the following
    // statements would be scanned in path mode, or END accepted outside an index.
    set_wdl_path_mode(false);
    close_index();
}
