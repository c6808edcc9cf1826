// The symbol table: one singly linked list, newest first, so that a lookup
// finds the newest symbol of a name; and the kind names that messages print.
#include "runmaster/workload/symbols/symbol_table.h"

#include <cstdlib>
#include <cstring>

#include "common/memory.h"
#include "runmaster/workload/symbols/wdl_tokens.h"

namespace {
// Holds the symbols as a list linked from newest to oldest. Insertion only adds at the front, so a
// later symbol hides an older one of the same name without removing it. Freezing remembers the
// head of that moment, and a walk from first_symbol to builtin_symbols then covers just what was
// inserted afterwards.
WdlSymbol *head = nullptr;
WdlSymbol *builtin = nullptr;

struct TokenText {
    int token;
    const char *text;
};
constexpr TokenText token_texts[] = {
#define WDL_TOKEN(id, number, text) {number, text},
#include "runmaster/workload/symbols/wdl_tokens.def"
#undef WDL_TOKEN
};
// The texts are found by position, token minus first, so 258 to 310 needs exactly 53 entries.
static_assert(sizeof token_texts / sizeof token_texts[0] == wdl_token::last - wdl_token::first + 1,
              "every token number from 258 to 310 has one line");
}  // namespace

WdlSymbol *insert_symbol(const char *name, int kind) {
    auto *symbol = static_cast<WdlSymbol *>(safe_calloc(1, sizeof(WdlSymbol)));
    // The table owns this copy, so the caller may pass a temporary string; clear_symbol_table
    // frees it.
    symbol->name = safe_strdup(name);
    symbol->kind = static_cast<uint16_t>(kind);
    symbol->next = head;
    head = symbol;
    return symbol;
}

WdlSymbol *find_symbol(const char *name) {
    for (WdlSymbol *symbol = head; symbol; symbol = symbol->next)
        if (std::strcmp(symbol->name, name) == 0) return symbol;
    return nullptr;
}

WdlSymbol *lookup_symbol(const char *name) {
    WdlSymbol *symbol = find_symbol(name);
    // The kind changes in the table itself, so every later lookup or walk sees NAME as well.
    if (symbol && symbol->kind == wdl_token::NEW_NAME) symbol->kind = wdl_token::NAME;
    return symbol;
}

void freeze_builtin_symbols() { builtin = head; }
WdlSymbol *first_symbol() { return head; }
WdlSymbol *builtin_symbols() { return builtin; }

// Frees the names and the symbols but not what value points to; records owned through a symbol
// have to be released first.
void clear_symbol_table() {
    while (head) {
        WdlSymbol *next = head->next;
        std::free(head->name);
        std::free(head);
        head = next;
    }
    builtin = nullptr;
}

const char *wdl_token_text(int token) {
    // The bounds check guards the array index; a number outside the range gives an empty text, not
    // null.
    if (token < wdl_token::first || token > wdl_token::last) return "";
    return token_texts[token - wdl_token::first].text;
}

const char *wdl_kind_name(int kind) {
    switch (kind) {
    case wdl_token::NAME:
    case wdl_token::TASK_NAME:
    case wdl_token::JOBCLASS_NAME:
    case wdl_token::USERLIST_NAME:
    case wdl_token::HOST_USERLIST_NAME: return wdl_token_text(kind);
    default: return "WDL reserved";
    }
}
