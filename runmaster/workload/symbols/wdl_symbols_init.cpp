// Filling the symbol table before a workload is read: the keyword table
// WDL_symbols by level, the parameters, the MVA operand names, and from
// level 3 on every environment variable as ENV_STRING or ENV_EMPTY.
#include <cstring>
#include <string>

#include "common/message_id.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/workload/assignments/mva_operands.h"
#include "runmaster/workload/symbols/run_parameters.h"
#include "runmaster/workload/symbols/symbol_table.h"
#include "runmaster/workload/symbols/wdl_parameter_tables.h"
#include "runmaster/workload/symbols/wdl_tokens.h"

namespace {
// Fills the symbol table in a fixed order: keywords, parameters, MVA operand names, the built-in
// boundary, then environment variables. WDL_symbols gives the level that selects the keywords and
// parameters and decides whether the environment is read at all. The environment comes last so
// that its names can be checked against the built-in ones and lie on the workload's side of the
// boundary. Existing symbols are not removed, so a fresh start needs an emptied table.
struct Keyword {
    int level;
    const char *text;
    int token;
};
using namespace wdl_token;
// A row is entered at its own level and all higher ones. Spelling and token are separate: "shared"
// gives the same token as "SHARED", but "delay" gives delay_ms, not DELAY.
constexpr Keyword wdl_keywords[] = {
    {1, "ASSIGN", ASSIGN},
    {1, "TO", TO},
    {1, "THRU", THRU},
    {1, "ALL", ALL},
    {2, "SHARED", SHARED},
    {2, "DELAY", DELAY},
    {2, "DLB_FREQ", DLB_FREQ},
    {2, "DLB_TIME", DLB_TIME},
    {2, "PERMUTE", PERMUTE},
    {4, "END", END},
    {4, "UNION", UNION},
    {5, "MASTER", MASTER},
    {5, "shared", SHARED},
    {5, "delay", delay_ms},
    {5, "SYC", SYC},
    {5, "EXE", EXE},
    {5, "ASYNC_EXE", ASYNC_EXE},
    {5, "DELAY_FROM_START", DELAY_FROM_START},
    {5, "DELAY_UNTIL_TOD", DELAY_UNTIL_TOD},
    {5, "EVENT", EVENT},
    {5, "DEPENDENCY", DEPENDENCY},
    {5, "RANDOM_OR", RANDOM_OR},
    {5, "WGT", WGT},
    {5, "REPS", REPS},
    {5, "TIME", TIME},
    {5, "TRANSACTOR", TRANSACTOR},
    {5, "TSIDX", TSIDX},
    {5, "TCIDX", TCIDX},
    {5, "TC_START", TC_START},
    {5, "TC_END", TC_END},
    {5, "PRECOND", PRECOND},
    {5, "PARALLEL", PARALLEL},
    {5, "PARALLEL_MAX_TC_COV", PARALLEL_MAX_TC_COV},
};

int selected_level = 5;

// Has the signature bind_parameter_symbols expects, so parameters and operands are entered the
// same way.
WdlSymbol *enter_with_value(const char *name, int kind, void *record) {
    WdlSymbol *symbol = insert_symbol(name, kind);
    symbol->value = record;
    return symbol;
}

const char *environment_value(char **environment, const char *name) {
    const std::size_t length = std::strlen(name);
    // The test for "=" right after the name keeps a longer variable name with the same beginning
    // from matching. The result points into the environment entry.
    for (char **entry = environment; entry && *entry; ++entry)
        if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=') return *entry + length + 1;
    return nullptr;
}

int choose_level(char **environment) {
    const char *text = environment_value(environment, "WDL_symbols");
    if (!text) return 5;
    // Only the first character is read, so "3x" means level 3; an empty value fails because its
    // terminator is below "1".
    if (text[0] < '1' || text[0] > '9') master_fatal_user(15, "WDL_symbols", text, resolve_message_id("MC_10_3_3"));
    return text[0] - '0';
}
}  // namespace

int wdl_symbol_level() { return selected_level; }

void init_wdl_symbols(char **environment) {
    selected_level = choose_level(environment);
    // Levels 6 to 9 select the same names as 5, while wdl_symbol_level still returns the digit
    // that was given.
    const int level = selected_level > 5 ? 5 : selected_level;
    for (const Keyword &keyword : wdl_keywords)
        if (keyword.level <= level) insert_symbol(keyword.text, keyword.token);
    bind_parameter_symbols(level, enter_with_value);
    for (int i = 0; i < mva_operand_name_count; ++i) {
        MvaOperand *operand = mva_operand(mva_operand_names[i].letter);
        WdlSymbol *symbol = enter_with_value(mva_operand_names[i].name, MVA_OPERAND, operand);
        // Several names can share one operand, as tasks and gui_tasks do. The first name entered
        // represents it, except that "tasks" takes over wherever it stands in the list.
        if (!operand->symbol || std::strcmp(mva_operand_names[i].name, "tasks") == 0) {
            operand->symbol = symbol;
            // This points to the symbol's own copy of the name, so it is valid only as long as
            // that symbol.
            operand->name = symbol->name;
        }
    }
    freeze_builtin_symbols();
    if (selected_level < 3) return;
    for (char **entry = environment; entry && *entry; ++entry) {
        const char *equals = std::strchr(*entry, '=');
        // Skips entries without "=", with nothing before it, or with a name of 2048 or more
        // characters; 2047 is the longest accepted.
        if (!equals || equals == *entry || equals - *entry >= 2048) continue;
        const std::string name(*entry, equals - *entry);
        // A keyword, parameter or operand keeps its meaning when a variable has the same name, and
        // of two equal variable names the first wins.
        if (find_symbol(name.c_str())) continue;
        const bool empty = equals[1] == '\0';
        WdlSymbol *symbol = insert_symbol(name.c_str(), empty ? ENV_EMPTY : ENV_STRING);
        // The value is not copied, so the environment strings must outlive the symbol; an
        // ENV_EMPTY symbol keeps a null value.
        if (!empty) symbol->value = const_cast<char *>(equals + 1);
    }
}
