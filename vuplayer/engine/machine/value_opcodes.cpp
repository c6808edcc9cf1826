// Value opcodes: literals, constants, read-only variables, discards, the
// 32-bit integer operators and comparisons, string comparisons and
// concatenation. Integers wrap around; strings popped are released.
#include <climits>
#include <cstring>

#include "platform/vusvc/vusvc.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/machine/integer_operators.h"
#include "vuplayer/engine/machine/opcode_support.h"

// Handlers here take operands from the code cells or the value stack and talk to each other only
// through the machine they are given. Two-operand handlers pop the right operand first, because it
// was pushed last. apply_operator gives the compound assignments the same integer arithmetic,
// chosen by a character from the code. String handlers finish reading both texts before they
// release either one.
void division_by_zero() { user_error(64); }
void remainder_by_zero() { user_error(65); }

// Returns false for an unknown operator and leaves *result unwritten, so a caller must test the
// return value before it uses the result. The order of a and b matters: '-' with 7 and 3 gives 4.
bool apply_operator(int op, int32_t a, int32_t b, int32_t *result) {
    switch (op) {
    case '%': *result = apply_binary<BinaryOp::mod>(a, b); return true;
    case '&': *result = apply_binary<BinaryOp::bit_and>(a, b); return true;
    case '*': *result = apply_binary<BinaryOp::mul>(a, b); return true;
    case '+': *result = apply_binary<BinaryOp::add>(a, b); return true;
    case '-': *result = apply_binary<BinaryOp::sub>(a, b); return true;
    case '/': *result = apply_binary<BinaryOp::div>(a, b); return true;
    // '<' and '>' are shifts here, not comparisons: '<' with 3 and 2 gives 12.
    case '<': *result = apply_binary<BinaryOp::shl>(a, b); return true;
    case '>': *result = apply_binary<BinaryOp::shr>(a, b); return true;
    case '^': *result = apply_binary<BinaryOp::bit_xor>(a, b); return true;
    case '|': *result = apply_binary<BinaryOp::bit_or>(a, b); return true;
    default: return false;
    }
}

// ---------------------------------------------------------------- literals

void op_push_word(VuMachine &m) { push_value(m, next_operand(m)); }
void op_push_symbol(VuMachine &m) { push_value(m, next_operand(m)); }
void op_push_array(VuMachine &m) { push_value(m, next_operand(m)); }
void op_push_array_2(VuMachine &m) { push_value(m, next_operand(m)); }
void op_push_array_3(VuMachine &m) { push_value(m, next_operand(m)); }
// The value is already on top of the stack. No operand is read, so the next cell runs as an
// opcode.
void op_push_stack_word(VuMachine &) {}

void op_push_constant(VuMachine &m) {
    // The loader checked the index against the table.
    push_int(m, m.script.constants[next_operand(m)]);
}

// The pending line must go out first, because the number asked for may be the line number itself.
void op_push_int_readonly(VuMachine &m) {
    hand_over_line(m);
    push_int(m, tss_ivget_int(static_cast<int>(next_operand(m))));
}

void op_push_string_readonly(VuMachine &m) {
    hand_over_line(m);
    const char *text = tss_ivget_str(static_cast<int>(next_operand(m)));
    push_string(m, text != nullptr ? new_string_copy(text) : empty_string_constant());
}

// Drops the word without releasing anything, so a string needs op_pop_string. The test comes first
// because top is unsigned and would wrap below 0.
void op_pop(VuMachine &m) {
    if (m.top == 0) program_error(49);
    --m.top;
}

void op_pop_string(VuMachine &m) {
    if (m.top == 0) program_error(50);
    VuString *s = vu_ptr<VuString>(m.stack[--m.top]);
    if (s != nullptr) release_string(s);
}

// ---------------------------------------------------------------- integers

#define VU_BINARY_HANDLER(name, expression)              \
    void op_##name(VuMachine &m) {                       \
        int32_t b = pop_int(m);                          \
        int32_t a = pop_int(m);                          \
        push_int(m, apply_binary<BinaryOp::name>(a, b)); \
    }
// Expands to one handler per listed operator. With 7 pushed and then 3, b is 3 and a is 7, so
// op_sub pushes 4.
VU_BINARY_OPERATORS(VU_BINARY_HANDLER)
#undef VU_BINARY_HANDLER

#define VU_UNARY_HANDLER(name, expression) \
    void op_##name(VuMachine &m) { push_int(m, apply_##name(pop_int(m))); }
VU_UNARY_OPERATORS(VU_UNARY_HANDLER)
#undef VU_UNARY_HANDLER

// ---------------------------------------------------------------- strings

namespace {
// strcmp orders as unsigned characters.
int compare_popped(VuMachine &m) {
    VuString *b = pop_string(m);
    VuString *a = pop_string(m);
    int c = std::strcmp(string_text(a), string_text(b));
    release_string(a);
    // The same string object may sit on the stack twice. One release then covers both words, as a
    // second could touch an object already freed.
    if (b != a) release_string(b);
    return c;
}
}  // namespace

void op_str_gt(VuMachine &m) { push_int(m, compare_popped(m) > 0); }
void op_str_ge(VuMachine &m) { push_int(m, compare_popped(m) >= 0); }
void op_str_lt(VuMachine &m) { push_int(m, compare_popped(m) < 0); }
void op_str_le(VuMachine &m) { push_int(m, compare_popped(m) <= 0); }
void op_str_eq(VuMachine &m) { push_int(m, compare_popped(m) == 0); }
void op_str_ne(VuMachine &m) { push_int(m, compare_popped(m) != 0); }

void op_concat(VuMachine &m) {
    VuString *b = pop_string(m);
    VuString *a = pop_string(m);
    // The result is built before the releases, which may free the texts it is made from.
    VuString *r = concat_strings(a, b);
    release_string(a);
    if (b != a) release_string(b);
    push_string(m, r);
}
