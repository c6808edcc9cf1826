// The compiler's two symbol lists: the globals (vocabulary, then the script's
// variables and routines), numbered 1, 2, ... in definition order, and the
// locals of the routine being compiled, numbered -1, -2, .... Index 0 means
// "not found". Lookups search the locals first, newest first.
#pragma once

#include <cstdint>
#include <string>

// Type word: bits 0-1 the base type, bits 4-5 the number of array
// dimensions. Keywords and VU environment variables keep a token there.
constexpr int TYPE_INT = 0;
constexpr int TYPE_STRING = 1;
constexpr int TYPE_INT_REF = 2;     // by-reference int argument
constexpr int TYPE_STRING_REF = 3;  // by-reference string argument
constexpr int TYPE_NONE = 13;       // "no type": stored as 0
constexpr int TYPE_BASE_MASK = 0x3;
constexpr int TYPE_DIMENSION_SHIFT = 4;
constexpr int TYPE_DIMENSION_MASK = 0x30;
constexpr int MAX_ARRAY_DIMENSIONS = 3;

constexpr int type_base(int type) { return type & TYPE_BASE_MASK; }
constexpr int type_dimensions(int type) { return (type & TYPE_DIMENSION_MASK) >> TYPE_DIMENSION_SHIFT; }
constexpr int type_with_dimensions(int type, int dimensions) {
    return (type & ~TYPE_DIMENSION_MASK) | (dimensions << TYPE_DIMENSION_SHIFT);
}

// Flag word of a symbol.
constexpr uint16_t SYM_PERSISTENT = 0x1;
constexpr uint16_t SYM_SHARED = 0x2;
constexpr uint16_t SYM_READONLY = 0x4;
constexpr uint16_t SYM_EXTRA_VARIABLE = 0x8;
constexpr uint16_t SYM_ARGUMENT = 0x10;
constexpr uint16_t SYM_EXTERNAL_C = 0x20;
constexpr uint16_t SYM_DECLARED = 0x40;   // default declaration; second use of an undefined name
constexpr uint16_t SYM_UNDEFINED = 0x80;  // met by the lexer, not declared yet
constexpr uint16_t SYM_FUNCTION = 0x100;
constexpr uint16_t SYM_PROCEDURE = 0x200;
constexpr uint16_t SYM_FIXED_BUILTIN = 0x400;
constexpr uint16_t SYM_VARIABLE_BUILTIN = 0x800;
constexpr uint16_t SYM_KEYWORD = 0x1000;
constexpr uint16_t SYM_ARRAY = 0x2000;

// One symbol. `value` by kind: keyword 0; environment and read-only
// variable its number; built-in an index into the built-in descriptors;
// function or procedure an index into the routine descriptors; external_C
// name an index into the declaration records (vucomp/calls/); shared
// variable its shared index; array variable its negative array constant
// index.
struct SymbolNode {
    std::string name;  // empty once removed: never found again (change it only
                       // through remove_symbol: globals are indexed by name)
    uint16_t type = 0;
    int32_t value = 0;
    uint16_t flags = 0;
};

// A new global at the head of the global list; returns its index, which is
// the new global count. A type of TYPE_NONE is stored as 0.
int define_symbol(const char *name, int type, int flags, int32_t value);
// A new local; its index is one below the previous lowest.
int define_local(const char *name, int type, int flags, int32_t value);

// Locals first, then globals, newest first; the index of the first exact
// match or 0. A global found with SYM_UNDEFINED trades it for SYM_DECLARED
// unless it is external_C.
int lookup_symbol(const char *name);

// The newest global of that name keeps its index but loses its name.
void remove_symbol(const char *name);

// Moves the newest global (program error 239 when `node` is not it) to the
// head of the local list with the given type, flags and value; returns its
// new (local) index. The node's storage moves: get it again by index.
int make_local(const SymbolNode *node, int type, int flags, int32_t value);

// Frees every local; local numbering starts again at -1.
void free_locals();

// The node of a global (1 to count) or local (lowest to -1) index;
// anything else is program error 240. Nodes keep their address until they
// are freed or moved by make_local.
SymbolNode *get_symbol(int index);

// Records the newest global as the boundary: the globals defined after it
// are the ones the object file's symbol table holds.
void mark_builtin_boundary();
int builtin_boundary();

// The highest global index (object file header word 1).
int global_count();
// The lowest local index, or 0 when there are no locals.
int lowest_local_index();

// Walks the written globals, newest first: with 1 the newest global, with 0
// the next older one; null once the boundary is reached. Program error 241
// when called with 0 and no current node.
SymbolNode *next_written_global(int start);

// Forgets every symbol and the boundary (a new compilation, or a test).
void reset_symbol_tables();
