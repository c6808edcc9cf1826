// Multi-instruction expression code: logical operators, conditionals,
// array references and array constants.
#include "vucomp/grammar/expression_code.h"

#include <utility>
#include <vector>

#include "vucomp/code/code_buffer.h"
#include "formats/vu/vu_opcodes.h"
#include "vucomp/driver/diagnostics.h"
#include "vucomp/grammar/array_literal_code.h"
#include "vucomp/grammar/code_emit.h"
#include "vucomp/grammar/grammar_state.h"
#include "vucomp/symbols/symbol_table.h"

namespace {
// Emits expressions whose jumps lead forward or whose operands build up over several reductions.
// AND/OR operators and conditionals are written with zero operands that are patched once the
// target is known; the pending AND/OR exits are kept in the grammar state. An array name travels
// as a GrammarValue from array_leaf through array_subscripted to the push.
constexpr int WARNING_ARRAY_ADDRESS = 2;
constexpr uint32_t BANK_STRING_ARGUMENT_CODES = 1;  // one argument, a string
}  // namespace

void begin_logical(uint32_t opcode) {
    GrammarState &s = grammar_state();
    ++s.logical_depth;
    s.logical_exits.push_back(static_cast<uint32_t>(emit_op1(opcode, 0)));
}

void end_logical(bool same_operator_follows) {
    GrammarState &s = grammar_state();
    // An inner operator leaves its exits for the outermost one to patch.
    if (--s.logical_depth > 0) return;
    s.logical_depth = 0;
    if (same_operator_follows && !s.logical_exits.empty()) {
        // For a && b && c the first completion returns here with its exit pending, and the second
        // patches both past one to_bool. In a || b && c || d the exits differ, so the to_bool is
        // emitted at once.
        uint32_t last = compiled_code().word_at(s.logical_exits.back());
        bool uniform = true;
        for (uint32_t exit : s.logical_exits) uniform = uniform && compiled_code().word_at(exit) == last;
        if (uniform) return;
    }
    emit_op0(OP_to_bool);
    for (uint32_t exit : s.logical_exits) patch_word(exit, 1, code_size());
    s.logical_exits.clear();
}

// With exits at 10, 40 and 52 and a start of 30, those at 40 and 52 are patched here and 10 stays
// pending.
void finish_logical_from(int32_t start) {
    GrammarState &s = grammar_state();
    std::vector<uint32_t> inside;
    std::vector<uint32_t> outside;
    for (uint32_t exit : s.logical_exits) (exit >= static_cast<uint32_t>(start) ? inside : outside).push_back(exit);
    if (inside.empty()) return;
    emit_op0(OP_to_bool);
    for (uint32_t exit : inside) patch_word(exit, 1, code_size());
    s.logical_exits = std::move(outside);
}

int32_t begin_conditional() { return emit_op2(OP_cond_expr, 0, 0); }

void end_conditional(int32_t opcode_offset, int32_t else_start) {
    patch_word(static_cast<uint32_t>(opcode_offset), 1, static_cast<uint32_t>(else_start));
    patch_word(static_cast<uint32_t>(opcode_offset), 2, code_size());
}

// A three-dimensional array with one subscript has b = 2 left; b = 0 means a single element.
GrammarValue array_leaf(int32_t symbol) {
    return {static_cast<int32_t>(code_size()), symbol, type_dimensions(get_symbol(symbol)->type)};
}

GrammarValue array_subscripted(GrammarValue array, int32_t) { return {array.v, array.a, array.b - 1}; }

void push_array_reference(const GrammarValue &array) {
    const SymbolNode *node = get_symbol(array.a);
    // An argument's array is found through its slot, any other array through its symbol index.
    if (node->flags & SYM_ARGUMENT)
        emit_op1(OP_push_slot_array, node->value);
    else
        emit_op1(OP_push_array_var, array.a);
}

GrammarValue array_value(GrammarValue array) {
    push_array_reference(array);
    emit_op1(OP_push_element, array.b);
    return array;
}

GrammarValue array_address(GrammarValue reference, int base, int dimensions) {
    report_warning(WARNING_ARRAY_ADDRESS);
    emit_op1(OP_push_element, dimensions);
    return {reference.v, reference.a, array_type(base, dimensions)};
}

void emit_array_constant(int32_t literal) { emit_op1(OP_push_array_3, literal_constant(literal)); }

void assign_array_constant(int32_t literal, int op, int dimensions) {
    emit_array_constant(literal);
    if (op == '=')
        emit_op1(OP_assign_element, dimensions);
    else
        emit_op2(OP_op_assign_element, '+', dimensions);
}

void emit_bank_conversion() {
    int32_t bank = lookup_symbol("bank");
    emit_op2(OP_call_builtin_varargs, bank, 1);
    emit_word(BANK_STRING_ARGUMENT_CODES);
}
