// The token of a name, chosen from its symbol's type word and flags: the
// grammar tells variables, arrays, arguments, functions and built-ins of
// each type apart by token alone.
#pragma once

#include "vucomp/symbols/symbol_table.h"

// Program error 189 for a base type other than int or string, 185 for a
// string built-in with variable arguments returning more than one array
// dimension.
int classify_symbol(const SymbolNode &symbol);
