// The run master's one symbol table: every WDL keyword, parameter, MVA
// operand, environment variable and workload name, newest first, with the
// boundary between the workload's own symbols and the built-in ones.
#pragma once

#include <cstdint>

struct WdlSymbol {
    char *name;           // owned copy
    uint16_t kind;        // token number (wdl_tokens.h)
    uint16_t reserved;    // always 0
    uint16_t selections;  // jobclasses: selections within one item
    void *value;          // by kind: parameter, operand, userlist, schedule root, ...
    WdlSymbol *next;      // the next older symbol
};

// A new symbol (value none) at the head of the table. Never checks for a
// symbol of the same name.
WdlSymbol *insert_symbol(const char *name, int kind);

// The newest symbol of exactly that name, or null. A NEW_NAME symbol found
// here becomes a NAME.
WdlSymbol *lookup_symbol(const char *name);

// The same lookup without the NEW_NAME to NAME change (listings, tests).
WdlSymbol *find_symbol(const char *name);

// Marks the present head as the first built-in symbol.
void freeze_builtin_symbols();

// The newest symbol, and the first built-in one (null before the freeze).
WdlSymbol *first_symbol();
WdlSymbol *builtin_symbols();

// Empties the table (tests and the fuzzer start each workload afresh).
void clear_symbol_table();

template <typename T>
T *symbol_value(const WdlSymbol *symbol) {
    return static_cast<T *>(symbol->value);
}
