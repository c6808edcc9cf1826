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

#define VU_MACHINE_OPCODES(X)                                                                   \
    /* control and calls */                                                                     \
    X(while_loop) X(for_loop) X(do_while) X(if_else) X(cond_expr) X(and_then) X(or_else)        \
    X(break) X(continue) X(call_proc) X(return) X(return_value) X(call_builtin)                 \
    X(call_builtin_varargs)                                                                     \
    /* literals, constants, read-only variables, discards */                                    \
    X(push_word) X(push_symbol) X(push_array) X(push_array_2) X(push_array_3) X(push_constant)  \
    X(push_int_readonly) X(push_string_readonly) X(pop) X(pop_string) X(push_stack_word)        \
    /* integer and string operators */                                                          \
    X(add) X(sub) X(mul) X(div) X(mod) X(neg) X(bit_and) X(bit_or) X(bit_xor) X(bit_not)        \
    X(shl) X(shr) X(gt) X(ge) X(lt) X(le) X(eq) X(ne) X(to_bool) X(not)                         \
    X(str_gt) X(str_ge) X(str_lt) X(str_le) X(str_eq) X(str_ne) X(concat)                       \
    /* variables and slots */                                                                   \
    X(push_int_var) X(assign_int_var) X(op_assign_int_var) X(preinc_var) X(predec_var)          \
    X(postinc_var) X(postdec_var) X(push_string_var) X(assign_string_var)                       \
    X(push_slot) X(push_slot_array) X(assign_int_slot) X(assign_string_slot) X(op_assign_slot)  \
    X(preinc_slot) X(predec_slot) X(postinc_slot) X(postdec_slot)                               \
    /* arrays and banks */                                                                      \
    X(push_array_var) X(push_element) X(assign_element) X(op_assign_element)                    \
    X(preinc_element) X(predec_element) X(postinc_element) X(postdec_element)                   \
    X(push_element_ref) X(array_concat) X(limitof)                                              \
    X(bank_count) X(bank_int) X(bank_string) X(bank_concat)                                     \
    /* shared variables, print, positions, sync points */                                       \
    X(push_shared_var) X(incdec_shared_var) X(op_assign_shared_var)                             \
    X(print_int) X(print_string) X(source_file_line) X(source_line) X(sync_point)

#define VU_DECLARE_HANDLER(name) void op_##name(VuMachine &m);
VU_MACHINE_OPCODES(VU_DECLARE_HANDLER)
#undef VU_DECLARE_HANDLER

// Wrap-around integer arithmetic on 32-bit words.
inline int32_t wrap_add(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) + uint32_t(b)); }
inline int32_t wrap_sub(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) - uint32_t(b)); }
inline int32_t wrap_mul(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) * uint32_t(b)); }
// Division and remainder: b = 0 stops the user (errors 64, 65); INT_MIN / -1
// wraps to INT_MIN with remainder 0.
int32_t checked_div(int32_t a, int32_t b);
int32_t checked_mod(int32_t a, int32_t b);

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

// The external storage of a reference variable.
inline VuExternalData *external_of(const VuVariable *v) { return vu_ptr<VuExternalData>(v->value); }

// Arrays whose element views an assignment pushes live until the next
// statement of the frame that made them (see array_opcodes.cpp).
void release_scratch_arrays(VuMachine &m, int from_frame);
void keep_scratch_array(VuMachine &m, VuArray *view);
