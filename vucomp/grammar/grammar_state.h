// What the grammar's actions keep between reductions: the current
// declaration, the routine being defined, loop depth, the open calls and
// emulation commands, the pending AND/OR exits, and the pools that the
// three-word semantic values refer to by index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vucomp/calls/argument_descriptor.h"

struct CompilerArray;
struct Dimension;

// A call or an emulation command whose operands are being parsed.
struct OpenConstruct {
    ArgDescriptor args;                // a call's actual arguments; sqlsysteminfo's types
    std::vector<uint8_t> slots;        // SQL and IIOP 2-bit literal slots
    std::vector<uint32_t> http_forms;  // http_request argument codes
    uint32_t test_opcode = 0;          // testcase / emulate
};

enum RoutineKind { ROUTINE_NONE, ROUTINE_PROC, ROUTINE_EXTERNAL_PROC, ROUTINE_FUNC };

struct RoutineState {
    RoutineKind kind = ROUTINE_NONE;
    bool in_body = false;
    int type = 0;  // the function's type word (with array dimensions)
    int flags = 0;
    int symbol = 0;
    int shape_index = 0;  // array shape pool index, 0 for none
    int argument_count = 0;
    uint32_t entry = 0;
    uint32_t body_start = 0;
    // The argument declaration being read.
    int argument_type = 0;
    bool by_reference = false;
};

struct GrammarState {
    // Current declaration.
    int declaration_type;
    int declaration_flags;
    int string_length = 0;
    RoutineState routine;
    int loop_depth = 0;
    int top_level_statements = 0;
    uint32_t environment_opcode = 0;
    // AND/OR nesting: operators open, and the exit operands to patch.
    int logical_depth = 0;
    std::vector<uint32_t> logical_exits;
    std::vector<OpenConstruct> open;
    // The AND/OR nestings of the constructs around the open ones.
    std::vector<int> saved_depths;
    std::vector<std::vector<uint32_t>> saved_exits;
    // Pools for the semantic values (index 0 unused).
    std::vector<std::string> texts;
    std::vector<std::unique_ptr<Dimension>> shapes;
    std::vector<CompilerArray *> literals;
    bool trace = false;

    GrammarState();
};

GrammarState &grammar_state();
// A new compilation (or a test): every field back to its start, and the
// lists of the configurations being built.
void reset_grammar_state();

// The parser's grown stacks: allocated here so that a compilation ended by
// a fatal error (an in-process caller such as the fuzz target) leaves no
// block behind; reset_grammar_state frees the blocks still held.
void *grammar_stack_alloc(std::size_t size);
void grammar_stack_free(void *block);

OpenConstruct &open_construct();
void push_open_construct();
OpenConstruct pop_open_construct();
