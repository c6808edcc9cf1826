// Control statements, loop exits, returns and environment commands.
#include "vucomp/grammar/statement_code.h"

#include "vucomp/code/code_buffer.h"
#include "formats/vu/vu_opcodes.h"
#include "vucomp/driver/diagnostics.h"
#include "vucomp/grammar/code_emit.h"
#include "vucomp/grammar/grammar_state.h"
#include "vucomp/symbols/symbol_table.h"

namespace {

// Emits control statements in two phases: a begin function writes the opcode with zero words and
// returns its offset, and the matching end function patches in the targets once the parts are
// emitted. GrammarState carries the loop depth, the current routine and the pending environment
// opcode between calls.
constexpr int ERROR_LOOP_EXIT_OUTSIDE_LOOP = 27;
constexpr int ERROR_RETURN_OUTSIDE_ROUTINE = 28;
constexpr int ERROR_RETURN_VALUE_IN_PROCEDURE = 29;
constexpr int ERROR_RETURN_ARRAY_TYPE = 30;
constexpr int ERROR_RETURN_TYPE = 31;
constexpr int PROGRAM_BAD_RETURN_TYPE = 222;

void patch(int32_t at, int operand, int32_t value) {
    patch_word(static_cast<uint32_t>(at), operand, static_cast<uint32_t>(value));
}

const char *type_word(int type) {
    switch (type_base(type)) {
    case TYPE_INT: return "integer ";
    case TYPE_STRING: return "string ";
    default: program_error(3, PROGRAM_BAD_RETURN_TYPE, type);
    }
}

}  // namespace

// The depth rises before the body is parsed, so loop exits inside it are accepted. The placeholder
// count must match the end function: two for end_while and end_do, four for end_for.
int32_t begin_loop(uint32_t opcode, int operands) {
    ++grammar_state().loop_depth;
    int32_t at = emit_op0(opcode);
    for (int i = 0; i < operands; ++i) emit_word(0);
    return at;
}

void end_while(int32_t at, int32_t body, int32_t exit) {
    patch(at, 1, body);
    patch(at, 2, exit);
    --grammar_state().loop_depth;
}

void end_do(int32_t at, int32_t condition, int32_t exit) {
    patch(at, 1, condition);
    patch(at, 2, exit);
    --grammar_state().loop_depth;
}

void end_for(int32_t at, int32_t condition, int32_t increment, int32_t body, int32_t exit) {
    patch(at, 1, condition);
    patch(at, 2, increment);
    patch(at, 3, body);
    patch(at, 4, exit);
    --grammar_state().loop_depth;
}

// Leaves loop_depth alone, so a break inside an if still counts enclosing loops only.
int32_t begin_if() {
    int32_t at = emit_op0(OP_if_else);
    for (int i = 0; i < 3; ++i) emit_word(0);
    return at;
}

void end_if(int32_t at, int32_t then_block, int32_t else_block, int32_t exit) {
    patch(at, 1, then_block);
    patch(at, 2, else_block);
    patch(at, 3, exit);
}

void emit_loop_exit(uint32_t opcode, int32_t level, const char *keyword) {
    int depth = grammar_state().loop_depth;
    if (depth == 0) {
        report_error(ERROR_LOOP_EXIT_OUTSIDE_LOOP, keyword);
        return;
    }
    // Level 0 or below leaves the innermost loop; a level beyond the
    // enclosing loops leaves them all.
    if (level < 1) level = 1;
    // With two loops open, level 5 becomes 2 and level 0 has already become 1.
    if (level > depth) level = depth;
    emit_op1(opcode, level);
}

void emit_return_nothing() {
    const RoutineState &r = grammar_state().routine;
    // The opcode is emitted even after this error.
    if (r.kind == ROUTINE_NONE) report_error(ERROR_RETURN_OUTSIDE_ROUTINE);
    emit_op0(OP_return);
}

void emit_return_value(int type) {
    const RoutineState &r = grammar_state().routine;
    if (r.kind == ROUTINE_NONE) {
        report_error(ERROR_RETURN_OUTSIDE_ROUTINE);
    } else if (r.kind != ROUTINE_FUNC) {
        report_error(ERROR_RETURN_VALUE_IN_PROCEDURE);
    } else if (type != r.type) {
        // One array on either side selects the message with dimension counts: returning a
        // one-dimensional int array from an int function reports 1 and 0.
        if (type_dimensions(type) != 0 || type_dimensions(r.type) != 0)
            report_error(ERROR_RETURN_ARRAY_TYPE, type_dimensions(type), type_word(type), type_dimensions(r.type),
                         type_word(r.type));
        else
            report_error(ERROR_RETURN_TYPE, type_word(type), type_word(r.type));
    }
    emit_op0(OP_return_value);
}

// Held in the state until emit_environment_op writes it with the variable, so this must be called
// first.
void set_environment_opcode(uint32_t opcode) { grammar_state().environment_opcode = opcode; }

void emit_environment_op(int32_t variable) { emit_op1(grammar_state().environment_opcode, variable); }
