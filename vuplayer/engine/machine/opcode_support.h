// Helpers shared by the machine's opcode handlers: typed pops and pushes,
// 32-bit wrap-around arithmetic, compound-assignment operators, and the list
// of the opcodes the machine itself implements (by handler name, in the
// compiler's opcode list; the table takes the numbers from there).
#pragma once

#include <cstdint>

#include "vuplayer/engine/machine/vu_machine.h"
#include "vuplayer/engine/values/vu_array.h"
#include "vuplayer/engine/values/vu_bank.h"
#include "vuplayer/engine/values/vu_string.h"

#define VU_MACHINE_OPCODES(X)                                                                                          \
    /* control and calls */                                                                                            \
    X(while_loop)                                                                                                      \
    X(for_loop) X(do_while) X(if_else) X(cond_expr) X(and_then) X(or_else) X(break) X(continue) X(call_proc)           \
        X(return ) X(return_value) X(call_builtin)                                                                     \
            X(call_builtin_varargs) /* literals, constants, read-only variables, discards */                           \
        X(push_word) X(push_symbol) X(push_array) X(push_array_2) X(push_array_3) X(push_constant)                     \
            X(push_int_readonly) X(push_string_readonly) X(pop) X(pop_string)                                          \
                X(push_stack_word) /* integer and string operators */                                                  \
        X(add) X(sub) X(mul) X(div) X(mod) X(neg) X(bit_and) X(bit_or) X(bit_xor) X(bit_not) X(shl) X(shr) X(gt) X(ge) \
            X(lt) X(le) X(eq) X(ne) X(to_bool) X(not ) X(str_gt) X(str_ge) X(str_lt) X(str_le) X(str_eq) X(str_ne)     \
                X(concat) /* variables and slots */                                                                    \
        X(push_int_var) X(assign_int_var) X(op_assign_int_var) X(preinc_var) X(predec_var) X(postinc_var)              \
            X(postdec_var) X(push_string_var) X(assign_string_var) X(push_slot) X(push_slot_array) X(assign_int_slot)  \
                X(assign_string_slot) X(op_assign_slot) X(preinc_slot) X(predec_slot) X(postinc_slot)                  \
                    X(postdec_slot) /* arrays and banks */                                                             \
        X(push_array_var) X(push_element) X(assign_element) X(op_assign_element) X(preinc_element) X(predec_element)   \
            X(postinc_element) X(postdec_element) X(push_element_ref) X(array_concat) X(limitof) X(bank_count)         \
                X(bank_int) X(bank_string) X(bank_concat) /* shared variables, print, positions, sync points */        \
        X(push_shared_var) X(incdec_shared_var) X(op_assign_shared_var) X(print_int) X(print_string)                   \
            X(source_file_line) X(source_line) X(sync_point)

#define VU_DECLARE_HANDLER(name) void op_##name(VuMachine &m);
VU_MACHINE_OPCODES(VU_DECLARE_HANDLER)
#undef VU_DECLARE_HANDLER

// Wrap-around integer arithmetic on 32-bit words.
inline int32_t wrap_add(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) + uint32_t(b)); }
inline int32_t wrap_sub(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) - uint32_t(b)); }
inline int32_t wrap_mul(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) * uint32_t(b)); }
// Division and remainder: b = 0 stops the user (errors 64, 65); INT_MIN / -1
// wraps to INT_MIN with remainder 0.
[[noreturn]] void division_by_zero();
[[noreturn]] void remainder_by_zero();
inline int32_t checked_div(int32_t a, int32_t b) {
    if (b == 0) [[unlikely]]
        division_by_zero();
    if (b == -1) [[unlikely]]
        return wrap_sub(0, a);
    return a / b;
}
inline int32_t checked_mod(int32_t a, int32_t b) {
    if (b == 0) [[unlikely]]
        remainder_by_zero();
    if (b == -1) [[unlikely]]
        return 0;
    return a % b;
}

// A compound-assignment operator ("%&*+-/<>^|"): false for another character.
bool apply_operator(int op, int32_t a, int32_t b, int32_t *result);

inline int32_t pop_int(VuMachine &m) { return vu_int(pop_value(m)); }
inline void push_int(VuMachine &m, int32_t v) { push_value(m, vu_word(v)); }
inline VuString *pop_string(VuMachine &m) {
    VuString *s = vu_ptr<VuString>(pop_value(m));
    return s != nullptr ? s : empty_string_constant();
}
inline void push_string(VuMachine &m, VuString *s) { push_value(m, vu_word_of(s)); }
inline VuArray *pop_array(VuMachine &m) { return vu_ptr<VuArray>(pop_value(m)); }

// A call of a VU routine: enter_frame takes the top n words as the
// arguments of a new frame (user error 57 when the table is full) and
// returns the routine whose code the caller then runs; leave_frame unwinds
// the frame if the body did not (an exit, or a body without a return) and
// clears the return bit. The program counter is the call's return address.
const VuRoutine *enter_frame(VuMachine &m, VuVariable *procedure, uint32_t n);
void unwind_current_frame(VuMachine &m);
inline void leave_frame(VuMachine &m, int called) {
    // A body that ended without a return (or an exit inside it) still
    // leaves through the frame.
    if (m.frame == called) [[unlikely]]
        unwind_current_frame(m);
    m.status &= ~VU_STATUS_RETURN;
}
// Whether any of the first n arguments of the routine is a string or an
// array (whose references a call takes and its return gives back).
bool routine_has_value_args(const VuRoutine *r, uint32_t n);

// What a loop does after its body by the status word.
enum class LoopStep { go_on, leave_now, leave_loop };

inline LoopStep after_body(VuMachine &m) {
    uint32_t s = m.status;
    if (s == 0) return LoopStep::go_on;
    if ((s & (VU_STATUS_RETURN | VU_STATUS_EXIT)) != 0) return LoopStep::leave_now;
    int32_t levels = m.loop_count--;
    if (levels != 1) return LoopStep::leave_now;  // the next outer loop handles the rest
    m.status = 0;
    return (s & VU_STATUS_BREAK) != 0 ? LoopStep::leave_loop : LoopStep::go_on;
}

// Runs a condition block; true when it left a non-zero value. A block that
// leaves nothing (a missing for condition) counts as true.
inline bool condition_holds(VuMachine &m, uint32_t block) {
    uint32_t depth = m.top;
    run_block(m, block);
    if (m.top == depth) return true;
    return pop_value(m) != 0;
}

// An assignment whose value the next instruction discards (the compiler
// ends every assignment statement with `pop`) skips that pop and pushes
// nothing: the same result with one dispatch less. The pop cell stays as
// it is, so code that reaches it another way still runs it.
inline bool value_discarded_next(VuMachine &m) {
    if (m.pc < m.script.code_cells && m.script.code[m.pc].handler == &op_pop) {
        ++m.pc;
        return true;
    }
    return false;
}

// A line marker notes its line for the services (see
// VuMachine::pending_line) and ends the life of the views the previous
// statement of the frame pushed. A line the services would refuse is handed
// over at once, so that its error (program error 77) comes here.
void release_scratch_arrays(VuMachine &m, int from_frame);
inline void note_line(VuMachine &m, int32_t line) {
    if (!m.scratch.empty()) release_scratch_arrays(m, m.frame);
    m.pending_line = line;
    m.line_pending = true;
    if (line < 0) [[unlikely]]
        hand_over_line(m);
}

// A file marker (source_file_line) of the file symbol and line, with the
// program counter after its operands. The symbol's text is looked at once
// (the mark below, beside the string flags); after that a marker of the file
// handed over last is a line marker.
constexpr uint16_t POSITION_TEXT_CHECKED = 0x8000;
void source_position(VuMachine &m, VuString *file, int32_t line);
inline bool same_position_file(const VuMachine &m, const VuString *file) {
    return (file->flags & POSITION_TEXT_CHECKED) != 0 && string_text(file) == m.last_position_file;
}

// The external storage of a reference variable.
inline VuExternalData *external_of(const VuVariable *v) { return vu_ptr<VuExternalData>(v->value); }
inline bool is_reference(const VuVariable *v) { return (v->flags & VU_VAR_REFERENCE) != 0; }

// Reading an integer variable: user error 60 when it was never assigned, 61
// when it is not an integer; a reference variable reads its external word.
inline bool int_plainly_readable(const VuVariable *v) {
    return (v->flags & (VU_VAR_NOT_ASSIGNED | VU_VAR_REFERENCE)) == 0 && v->type == VU_TYPE_INT;
}
void check_int_read_slow(const VuVariable *v);
inline void check_int_read(const VuVariable *v) {
    if (!int_plainly_readable(v)) [[unlikely]]
        check_int_read_slow(v);
}
inline int32_t read_int(const VuVariable *v) {
    if (is_reference(v)) [[unlikely]]
        return *static_cast<const int32_t *>(external_of(v)->address);
    return vu_int(v->value);
}

// Arrays whose element views an assignment pushes live until the next
// statement of the frame that made them (see array_opcodes.cpp).
void release_scratch_arrays(VuMachine &m, int from_frame);
void keep_scratch_array(VuMachine &m, VuArray *view);
