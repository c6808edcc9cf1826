// Variable opcodes: integer and string variables (with the not-assigned and
// type checks, and reference variables bound to external storage), argument
// slots of the current frame, and the process-local shared variables.
#include <cstring>

#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/machine/opcode_support.h"

// Handlers here fetch a variable pointer or slot number from the code, pop the new value, store it
// and push a result. Variable assignments and steps skip that push when value_discarded_next says
// nobody wants it, while slot steps and compound assignments to slots or shared variables push
// regardless. Operand cells must be read in their coded order, since each read advances the
// program counter. Integer reads pass a check first: error 60 for an unassigned variable that is
// no reference, 61 for a type other than plain integer.
void check_int_read_slow(const VuVariable *v) {
    if ((v->flags & VU_VAR_NOT_ASSIGNED) != 0 && !is_reference(v)) user_error(60, v->name);
    if ((v->type & ~VU_TYPE_BASE_MASK) != 0 || (v->type & VU_TYPE_BASE_MASK) != VU_TYPE_INT) user_error(61, v->name);
}

namespace {

// A reference is written through to its external address and v->value is left alone. The
// not-assigned flag is cleared in both cases.
void write_int(VuVariable *v, int32_t value) {
    v->flags &= ~VU_VAR_NOT_ASSIGNED;
    if (is_reference(v))
        *static_cast<int32_t *>(external_of(v)->address) = value;
    else
        v->value = vu_word(value);
}

// Pre/post increments of a variable: delta +1 or -1, push the new or old value.
void step_var(VuMachine &m, int32_t delta, bool push_new) {
    VuVariable *v = next_operand_ptr<VuVariable>(m);
    check_int_read(v);
    int32_t old = read_int(v);
    // The sum wraps: 2147483647 plus 1 becomes -2147483648. With old 5 and delta 1, 6 is stored,
    // and the push is 6 for the pre form or 5 for the post form.
    int32_t now = wrap_add(old, delta);
    write_int(v, now);
    if (!value_discarded_next(m)) push_int(m, push_new ? now : old);
}

void step_slot(VuMachine &m, int32_t delta, bool push_new) {
    // Slot numbers start at 1: with arg_base 10, slot 3 is stack index 12. An index is kept rather
    // than an address because a push may move the stack.
    uint32_t i = slot_index(m, next_operand(m));
    int32_t old = vu_int(m.stack[i]);
    int32_t now = wrap_add(old, delta);
    m.stack[i] = vu_word(now);
    push_int(m, push_new ? now : old);
}

// For a shared variable, v->value is the record's index in the store. The caller supplies the
// error number, so a failure tells which opcode hit it. The result is a reference into the store,
// so writing to it updates the shared value.
VuSharedRecord &shared_record(VuMachine &m, const VuVariable *v, int error) {
    if ((v->flags & VU_VAR_SHARED) == 0) program_error(error, v->name);
    // As an unsigned number, a negative index becomes huge, so the one comparison below rejects it
    // too.
    uint64_t index = static_cast<uint64_t>(v->value);
    if (index >= m.script.shared_count) program_error(error, v->name);
    return m.script.shared[index];
}

}  // namespace

// ---------------------------------------------------------------- integers

void op_push_int_var(VuMachine &m) {
    VuVariable *v = next_operand_ptr<VuVariable>(m);
    check_int_read(v);
    push_int(m, read_int(v));
}

void op_assign_int_var(VuMachine &m) {
    VuVariable *v = next_operand_ptr<VuVariable>(m);
    // Only the type is checked: an unassigned variable is fine here, as the write clears that
    // flag.
    if (v->type != VU_TYPE_INT) program_error(72, v->name);
    int32_t value = pop_int(m);
    write_int(v, value);
    if (!value_discarded_next(m)) push_int(m, value);
}

void op_op_assign_int_var(VuMachine &m) {
    // The operator cell comes before the variable cell. The variable is the left operand: holding
    // 10, with '-' and 3 popped, it becomes 7.
    int op = static_cast<int>(next_operand(m));
    VuVariable *v = next_operand_ptr<VuVariable>(m);
    int32_t b = pop_int(m);
    int32_t old = read_int(v);
    int32_t result;
    // An unknown operator stops here, before the unset result could reach the variable.
    if (!apply_operator(op, old, b, &result)) program_error(73, op, v->name);
    write_int(v, result);
    if (!value_discarded_next(m)) push_int(m, result);
}

void op_preinc_var(VuMachine &m) { step_var(m, 1, true); }
void op_predec_var(VuMachine &m) { step_var(m, -1, true); }
void op_postinc_var(VuMachine &m) { step_var(m, 1, false); }
void op_postdec_var(VuMachine &m) { step_var(m, -1, false); }

// ---------------------------------------------------------------- strings

void op_push_string_var(VuMachine &m) {
    VuVariable *v = next_operand_ptr<VuVariable>(m);
    // A reference is exempt from the not-assigned check because its value lives in the external
    // storage.
    if ((v->flags & VU_VAR_NOT_ASSIGNED) != 0 && !is_reference(v)) user_error(62, v->name);
    if (v->type != VU_TYPE_STRING) user_error(63, v->name);
    if (is_reference(v)) {
        push_string(m, new_borrowed_string(static_cast<const char *>(external_of(v)->address)));
        return;
    }
    VuString *s = vu_ptr<VuString>(v->value);
    // An assigned variable may still hold a null string, which reads as the empty string.
    push_string(m, s != nullptr ? s : empty_string_constant());
}

void op_assign_string_var(VuMachine &m) {
    VuVariable *v = next_operand_ptr<VuVariable>(m);
    VuString *r = pop_string(m);
    if (is_reference(v)) {
        VuExternalData *x = external_of(v);
        // Ruling out zero and negative sizes also keeps the cast below valid, since a negative
        // size would turn into a huge one.
        if (x->buffer_size <= 0) user_error(66, v->name);
        std::size_t length = std::strlen(string_text(r));
        // The terminator needs a byte too: a buffer of 8 takes at most 7 characters, and a length
        // of 8 raises error 67.
        if (length >= static_cast<std::size_t>(x->buffer_size))
            user_error(67, static_cast<int>(x->buffer_size), v->name);
        std::memcpy(x->address, string_text(r), length + 1);
        v->flags &= ~VU_VAR_NOT_ASSIGNED;
    } else if (vu_ptr<VuString>(v->value) != r) {
        if (v->type != VU_TYPE_STRING) program_error(74, v->name);
        VuString *old = vu_ptr<VuString>(v->value);
        // This must be read before the flag is cleared on the next line. It decides whether the
        // old pointer is a reference the variable has to give up.
        bool was_assigned = (v->flags & VU_VAR_NOT_ASSIGNED) == 0;
        v->flags &= ~VU_VAR_NOT_ASSIGNED;
        // The new string is retained before the old one is dropped, so the variable holds its
        // reference before anything can be freed.
        retain_string(r);
        v->value = vu_word_of(r);
        if (was_assigned && old != nullptr) drop_string(old);
    }
    if (!value_discarded_next(m))
        push_string(m, r);
    else if (is_reference(v))
        release_string(r);  // a temporary the external buffer took a copy of
}

// ---------------------------------------------------------------- slots

void op_push_slot(VuMachine &m) { push_value(m, m.stack[slot_index(m, next_operand(m))]); }
// The raw word is copied and no reference count changes, so the same body serves integers, strings
// and arrays.
void op_push_slot_array(VuMachine &m) { push_value(m, m.stack[slot_index(m, next_operand(m))]); }

void op_assign_int_slot(VuMachine &m) {
    uint32_t i = slot_index(m, next_operand(m));
    int32_t value = pop_int(m);
    m.stack[i] = vu_word(value);
    if (!value_discarded_next(m)) push_int(m, value);
}

void op_assign_string_slot(VuMachine &m) {
    uint32_t i = slot_index(m, next_operand(m));
    VuString *r = pop_string(m);
    VuString *old = vu_ptr<VuString>(m.stack[i]);
    // Storing the string that the slot already holds changes nothing, so its count is left alone.
    if (old != r) {
        retain_string(r);
        m.stack[i] = vu_word_of(r);
        if (old != nullptr) drop_string(old);
    }
    if (!value_discarded_next(m)) push_string(m, r);
}

void op_op_assign_slot(VuMachine &m) {
    int op = static_cast<int>(next_operand(m));
    // The slot number is kept beside the stack index because the error message reports the number
    // used in the code.
    VuWord k = next_operand(m);
    uint32_t i = slot_index(m, k);
    int32_t b = pop_int(m);
    int32_t old = vu_int(m.stack[i]);
    int32_t result;
    if (!apply_operator(op, old, b, &result)) program_error(65, op, static_cast<int>(k));
    m.stack[i] = vu_word(result);
    push_int(m, result);
}

void op_preinc_slot(VuMachine &m) { step_slot(m, 1, true); }
void op_predec_slot(VuMachine &m) { step_slot(m, -1, true); }
void op_postinc_slot(VuMachine &m) { step_slot(m, 1, false); }
void op_postdec_slot(VuMachine &m) { step_slot(m, -1, false); }

// ---------------------------------------------------------------- shared variables
// The store is this process's memory: the lock around each update is empty.

void op_push_shared_var(VuMachine &m) {
    VuVariable *v = next_operand_ptr<VuVariable>(m);
    push_int(m, shared_record(m, v, 67).value);
}

void op_incdec_shared_var(VuMachine &m) {
    int letter = static_cast<int>(next_operand(m));
    VuVariable *v = next_operand_ptr<VuVariable>(m);
    VuSharedRecord &r = shared_record(m, v, 68);
    int32_t old = r.value;
    // Capitals push the new value and small letters the old one. From 4, 'P' stores 5 and pushes
    // 5, while 'p' stores 5 and pushes 4. Any other letter leaves the record unchanged.
    switch (letter) {
    case 'P':
        r.value = wrap_add(old, 1);
        push_int(m, r.value);
        break;
    case 'M':
        r.value = wrap_sub(old, 1);
        push_int(m, r.value);
        break;
    case 'p':
        r.value = wrap_add(old, 1);
        push_int(m, old);
        break;
    case 'm':
        r.value = wrap_sub(old, 1);
        push_int(m, old);
        break;
    default: program_error(69, letter, v->name);
    }
}

void op_op_assign_shared_var(VuMachine &m) {
    int op = static_cast<int>(next_operand(m));
    VuVariable *v = next_operand_ptr<VuVariable>(m);
    VuSharedRecord &r = shared_record(m, v, 71);
    int32_t b = pop_int(m);
    // Plain '=' is not known to apply_operator, so the popped value stands as the result.
    // Otherwise the record is the left operand: 10 with '-' and 4 gives 6.
    int32_t result = b;
    if (op != '=' && !apply_operator(op, r.value, b, &result)) program_error(70, op, v->name);
    r.value = result;
    push_int(m, result);
}
