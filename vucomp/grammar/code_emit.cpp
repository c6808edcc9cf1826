// Instruction emission and the shared symbol and literal helpers of the
// grammar's actions.
#include "vucomp/grammar/code_emit.h"

#include <string>

#include "vucomp/code/code_buffer.h"
#include "vucomp/code/line_markers.h"
#include "vucomp/constants/constant_table.h"
#include "vucomp/constants/string_pool.h"
#include "vucomp/grammar/grammar_state.h"
#include "vucomp/lexer/lexer.h"
#include "vucomp/lexer/source_position.h"
#include "vucomp/symbols/symbol_table.h"

int32_t emit_op0(uint32_t opcode) { return static_cast<int32_t>(emit_word(opcode)); }

// The result is the offset of the opcode, not of the operand, which follows as the next word. A
// negative operand is stored as its unsigned 32-bit pattern, so -1 becomes 0xFFFFFFFF.
int32_t emit_op1(uint32_t opcode, int32_t operand) {
    int32_t at = emit_op0(opcode);
    emit_word(static_cast<uint32_t>(operand));
    return at;
}

int32_t emit_op2(uint32_t opcode, int32_t first, int32_t second) {
    int32_t at = emit_op1(opcode, first);
    emit_word(static_cast<uint32_t>(second));
    return at;
}

void mark_statement() {
    emit_statement_marker(static_cast<uint32_t>(current_source_string()), static_cast<uint32_t>(current_line()));
}

void mark_loop() {
    emit_loop_marker(static_cast<uint32_t>(current_source_string()), static_cast<uint32_t>(current_line()));
}

int32_t take_string_constant() {
    uint16_t kind = grammar_state().routine.in_body ? STRING_KIND_INSIDE_ROUTINE : STRING_KIND_OUTSIDE_ROUTINE;
    set_concatenation(false);
    return add_string(kind);
}

int32_t emit_string_literal() { return emit_op1(34, take_string_constant()); }

int32_t take_parameter_text() {
    GrammarState &s = grammar_state();
    // A missing literal still takes a slot, with an empty text, so the caller gets a valid index.
    // The text is copied before the literal is cleared below.
    s.texts.emplace_back(has_current_literal() ? current_literal_text() : "");
    clear_current_literal();
    set_concatenation(false);
    return static_cast<int32_t>(s.texts.size() - 1);
}

int32_t take_constant_text() { return take_parameter_text(); }

int32_t emit_repository_name() {
    GrammarState &s = grammar_state();
    // The text is kept first, then the same literal goes to the string pool, so one literal serves
    // both uses.
    s.texts.emplace_back(has_current_literal() ? current_literal_text() : "");
    emit_string_literal();
    return static_cast<int32_t>(s.texts.size() - 1);
}

// Index 0 reads as empty whatever is stored there, as does an index outside the pool. The pointer
// refers to the pooled string itself and is good only while that entry stays unchanged and in
// place.
const char *pooled_text(int32_t index) {
    GrammarState &s = grammar_state();
    if (index <= 0 || static_cast<std::size_t>(index) >= s.texts.size()) return "";
    return s.texts[static_cast<std::size_t>(index)].c_str();
}

// This and readonly_number read the same value field, whose meaning depends on the kind of symbol.
// The symbol must exist, as the lookup result is used without a test.
int32_t slot_of(int32_t symbol) { return get_symbol(symbol)->value; }
int32_t readonly_number(int32_t symbol) { return get_symbol(symbol)->value; }
const char *symbol_name(int32_t symbol) { return get_symbol(symbol)->name.c_str(); }

// An index outside the table gives 0, which a caller cannot tell from a constant whose value is 0.
int32_t constant_at_index(int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= constant_count()) return 0;
    return constant_at(static_cast<std::size_t>(index));
}

int32_t array_type(int base, int dimensions) { return type_with_dimensions(base, dimensions); }
