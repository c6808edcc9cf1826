// Array and bank opcodes. Subscripts are pushed first, outermost first, then
// the array; the operand k says how many subscripts there are (the array's
// levels minus k). Views made on the way to an element are freed after the
// opcode, or handed to the view the opcode pushes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/memory.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/machine/opcode_support.h"

namespace {

// Runs the opcodes that read, assign, step, reference and join arrays and their elements, and
// those that count, index and join banks. The element opcodes read their operands from the code,
// then call resolve, which takes the array and its subscripts off the stack and fills an
// ElementPath. What the opcode does next depends on the element type: array, int or string. Views
// made on the way are freed by the path or chained to the result; views that must outlive an
// assignment go to m.scratch, tagged with the current frame, until release_scratch_arrays drops
// them.
bool is_array_type(uint16_t type) { return vu_type_levels(type) > 0; }

// The array the last subscript applies to, that subscript, and the views
// made to reach it (innermost last).
struct ElementPath {
    VuArray *array = nullptr;
    int32_t index = 0;
    // False when k equals the array's levels: no subscript was popped and the opcode works on the
    // whole array.
    bool has_index = false;
    VuArray *views[VU_MAX_ARRAY_LEVELS] = {};
    int view_count = 0;

    ElementPath() = default;
    // The path owns the views it lists, so a copy would free them a second time.
    ElementPath(const ElementPath &) = delete;
    ElementPath &operator=(const ElementPath &) = delete;
    ~ElementPath() { release(); }

    // Frees the views nobody took over.
    void release() {
        // Innermost first, because a view's parent can be the entry before it. Entries that
        // hand_over took are null and skipped.
        for (int i = view_count - 1; i >= 0; --i)
            if (views[i] != nullptr) free_array(views[i]);
        // The opcodes call release themselves and the destructor calls it again; the zero count
        // makes the second call do nothing.
        view_count = 0;
    }
    // A view about to be pushed takes over the views it was made from.
    void hand_over(VuArray *result) {
        if (result == nullptr || (result->flags & VU_ARRAY_VIEW) == 0 || view_count == 0) return;
        // Walks outwards from the result. For views [x, y] and a result whose parent is y, the
        // result is flagged to own y and, if y's parent is x, y to own x. Both entries become
        // null, so release leaves them alone. The walk stops at the first view that is not the
        // parent of the one before it, and release still frees the rest.
        VuArray *owner = result;
        for (int i = view_count - 1; i >= 0; --i) {
            if (owner->parent != views[i]) break;
            owner->flags |= VU_ARRAY_OWNS_PARENT;
            owner = views[i];
            views[i] = nullptr;
        }
    }
};

// Leaves the last subscript unapplied, so that the caller can choose between reading, writing and
// taking a reference. With 3 levels and k = 1, n is 2: the first subscript is applied here through
// element_array and the second goes to path.index. The write flag is passed on to each
// element_array call.
void resolve(VuMachine &m, VuWord k, bool write, ElementPath &path) {
    VuArray *a = pop_array(m);
    if (a == nullptr) program_error(52, "INTERNAL", 0, 0);
    int levels = dimension_levels(a->dimension);
    int64_t n = levels - k;
    // n must lie between 0 and the number of levels; it sizes the stack access below and keeps the
    // walk within the array's levels.
    if (n < 0 || n > levels) program_error(52, array_name(a), static_cast<int>(n), levels);
    if (m.top < n) program_error(48);
    uint32_t base = m.top - static_cast<uint32_t>(n);
    path.array = a;
    for (int64_t i = 0; i + 1 < n; ++i) {
        VuArray *sub = element_array(path.array, vu_int(m.stack[base + i]), write);
        // Only a sub-array flagged as a view is recorded for freeing; any other is just walked
        // through.
        if ((sub->flags & VU_ARRAY_VIEW) != 0) path.views[path.view_count++] = sub;
        path.array = sub;
    }
    if (n > 0) {
        path.index = vu_int(m.stack[base + n - 1]);
        path.has_index = true;
    }
    // The subscripts are dropped only here, after the last of them has been read from the stack.
    m.top = base;
}

// Pushes an array an assignment leaves as its value; a view lives until
// the next statement of this frame.
void push_assigned_array(VuMachine &m, ElementPath &path, VuArray *array) {
    // When the next opcode would throw the value away, nothing is pushed and no scratch entry is
    // made. The caller's path.release() then frees the parent views, after the array made from
    // them.
    if (value_discarded_next(m)) {
        free_temp_array(array);
        return;
    }
    if ((array->flags & VU_ARRAY_VIEW) != 0) {
        // The parents are handed over before the caller's path.release(), which would otherwise
        // free them under a view that is still on the stack.
        path.hand_over(array);
        keep_scratch_array(m, array);
    }
    push_value(m, vu_word_of(array));
}

// Frees the right-hand array after an assignment or append, unless it is null or is the target
// itself, as when an array is assigned to itself.
void free_source(VuArray *source, const VuArray *target) {
    if (source != nullptr && source != target) free_temp_array(source);
}

// Shared body of the four increment and decrement opcodes: delta is 1 or -1, and push_new picks
// the prefix result. With an element of 5 and delta 1, prefix pushes 6 and postfix pushes 5. Only
// a fully subscripted int element is accepted.
void step_element(VuMachine &m, int32_t delta, bool push_new) {
    VuWord k = next_operand(m);
    ElementPath path;
    resolve(m, k, false, path);
    if (!path.has_index || path.array->dimension->element_type != VU_TYPE_INT)
        program_error(58, array_name(path.array), static_cast<int>(path.array->dimension->element_type));
    int32_t *element = static_cast<int32_t *>(element_ref(path.array, path.index, false));
    int32_t old = *element;
    *element = wrap_add(old, delta);
    path.release();
    push_int(m, push_new ? *element : old);
}

}  // namespace

// Compacts the list in place and keeps its order. With entries of frames 1, 2, 1, 3 and from_frame
// 2, the second and fourth are freed, the two of frame 1 move to the front, and the list shrinks
// to 2.
void release_scratch_arrays(VuMachine &m, int from_frame) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m.scratch.size(); ++i) {
        if (m.scratch[i].frame >= from_frame)
            free_array(m.scratch[i].array);
        else
            m.scratch[kept++] = m.scratch[i];
    }
    m.scratch.resize(kept);
}

void keep_scratch_array(VuMachine &m, VuArray *view) {
    // With the temporary flags cleared, the scratch list becomes the holder that frees the view,
    // at the latest when its frame is unwound.
    view->flags &= ~(VU_ARRAY_ALWAYS_TEMPORARY | VU_ARRAY_TEMPORARY);
    m.scratch.push_back(VuScratchArray{view, m.frame});
}

void op_push_array_var(VuMachine &m) {
    VuVariable *v = next_operand_ptr<VuVariable>(m);
    // A reference variable's value is not used as an array directly; the installed wrapper makes
    // the array to push, and without a wrapper the program stops.
    if ((v->flags & VU_VAR_REFERENCE) != 0) {
        if (m.wrap_external_array == nullptr) program_error(78, "push_array_var");
        push_value(m, vu_word_of(m.wrap_external_array(v)));
        return;
    }
    push_value(m, v->value);
}

void op_push_element(VuMachine &m) {
    VuWord k = next_operand(m);
    ElementPath path;
    resolve(m, k, false, path);
    if (!path.has_index) {
        push_value(m, vu_word_of(path.array));
        return;
    }
    uint16_t type = path.array->dimension->element_type;
    VuWord result;
    if (is_array_type(type)) {
        VuArray *sub = element_array(path.array, path.index, false);
        // Must come before path.release(), since a pushed sub-array view still depends on the
        // views it was made from.
        path.hand_over(sub);
        result = vu_word_of(sub);
    } else if (type == VU_TYPE_INT) {
        result = vu_word(*static_cast<int32_t *>(element_ref(path.array, path.index, false)));
    } else if (type == VU_TYPE_STRING) {
        VuString *s = *static_cast<VuString **>(element_ref(path.array, path.index, false));
        // A string slot may be null; the stack gets the empty string constant in its place.
        result = vu_word_of(s != nullptr ? s : empty_string_constant());
    } else {
        program_error(58, array_name(path.array), static_cast<int>(type));
    }
    path.release();
    push_value(m, result);
}

void op_assign_element(VuMachine &m) {
    // The value lies above the array and its subscripts, so it has to be popped before resolve
    // looks for the array.
    VuWord value = pop_value(m);
    VuWord k = next_operand(m);
    ElementPath path;
    resolve(m, k, true, path);
    if (!path.has_index) {
        VuArray *source = vu_ptr<VuArray>(value);
        assign_array(path.array, source);
        free_source(source, path.array);
        push_value(m, vu_word_of(path.array));
        return;
    }
    uint16_t type = path.array->dimension->element_type;
    if (is_array_type(type)) {
        VuArray *target = element_array(path.array, path.index, true);
        VuArray *source = vu_ptr<VuArray>(value);
        // The contents go into the existing target. The source is freed only after that, because
        // assign_array reads from it.
        assign_array(target, source);
        free_source(source, target);
        push_assigned_array(m, path, target);
    } else if (type == VU_TYPE_INT) {
        *static_cast<int32_t *>(element_ref(path.array, path.index, true)) = vu_int(value);
        push_value(m, vu_word(vu_int(value)));
    } else if (type == VU_TYPE_STRING) {
        VuString *s = value ? vu_ptr<VuString>(value) : empty_string_constant();
        VuString **slot = static_cast<VuString **>(element_ref(path.array, path.index, true));
        assign_string_element(slot, s, path.array, path.index);
        push_string(m, s);
    } else {
        program_error(18, static_cast<int>(type));
    }
    path.release();
}

void op_op_assign_element(VuMachine &m) {
    VuWord value = pop_value(m);
    // The operator is stored in the code as its character, such as '+', ahead of k. Strings and
    // arrays accept only '+'; ints go through apply_operator, which reports an operator it cannot
    // apply.
    int op = static_cast<int>(next_operand(m));
    VuWord k = next_operand(m);
    ElementPath path;
    resolve(m, k, true, path);
    if (!path.has_index) {
        if (op != '+') program_error(56, array_name(path.array), op);
        VuArray *source = vu_ptr<VuArray>(value);
        append_array(path.array, source);
        free_source(source, path.array);
        push_value(m, vu_word_of(path.array));
        return;
    }
    uint16_t type = path.array->dimension->element_type;
    if (type == VU_TYPE_INT) {
        int32_t *element = static_cast<int32_t *>(element_ref(path.array, path.index, true));
        int32_t result;
        if (!apply_operator(op, *element, vu_int(value), &result)) program_error(55, op, array_name(path.array));
        *element = result;
        push_int(m, result);
    } else if (type == VU_TYPE_STRING) {
        if (op != '+') program_error(55, op, array_name(path.array));
        VuString *s = value ? vu_ptr<VuString>(value) : empty_string_constant();
        VuString **slot = static_cast<VuString **>(element_ref(path.array, path.index, true));
        VuString *joined = concat_strings(*slot, s);
        // Checked while the slot still holds its old string. In a[i] += a[i] the right-hand side
        // can be that very string, which must stay for assign_string_element to replace.
        if (s != *slot) release_string(s);
        assign_string_element(slot, joined, path.array, path.index);
        // For a borrowed array the joined string is released after the assignment, so the value to
        // push is taken from the slot instead.
        if ((path.array->flags & VU_ARRAY_BORROWED) != 0) {
            release_string(joined);
            joined = *slot;
        }
        push_string(m, joined);
    } else if (is_array_type(type)) {
        if (op != '+') program_error(55, op, array_name(path.array));
        VuArray *target = element_array(path.array, path.index, true);
        VuArray *source = vu_ptr<VuArray>(value);
        append_array(target, source);
        free_source(source, target);
        push_assigned_array(m, path, target);
    } else {
        program_error(54, array_name(path.array), static_cast<int>(type));
    }
    path.release();
}

void op_preinc_element(VuMachine &m) { step_element(m, 1, true); }
void op_predec_element(VuMachine &m) { step_element(m, -1, true); }
void op_postinc_element(VuMachine &m) { step_element(m, 1, false); }
void op_postdec_element(VuMachine &m) { step_element(m, -1, false); }

// Builds a temporary variable record standing for an element or a whole array. Its value is the
// sub-array for an array element, the address of the slot for an int or string element, and the
// array itself when there is no subscript.
void op_push_element_ref(VuMachine &m) {
    VuWord k = next_operand(m);
    ElementPath path;
    resolve(m, k, true, path);
    VuVariable *ref = static_cast<VuVariable *>(safe_calloc(1, sizeof(VuVariable)));
    ref->flags = VU_VAR_TEMPORARY_RECORD;
    const char *name = array_name(path.array);
    if (path.has_index) {
        uint16_t type = path.array->dimension->element_type;
        // Room for two brackets, a subscript of up to 11 characters such as -2147483648, and the
        // closing null: 14 bytes beyond the name.
        std::size_t size = std::strlen(name) + 16;
        char *text = static_cast<char *>(safe_malloc(size));
        std::snprintf(text, size, "%s[%d]", name, path.index);
        ref->name = text;
        ref->type = static_cast<uint16_t>(type | VU_VAR_ELEMENT_POINTER);
        if (is_array_type(type)) {
            VuArray *sub = element_array(path.array, path.index, true);
            // The record only points at the view, so the view goes to the scratch list, which
            // keeps it alive after this opcode.
            if ((sub->flags & VU_ARRAY_VIEW) != 0) {
                path.hand_over(sub);
                keep_scratch_array(m, sub);
            }
            ref->value = vu_word_of(sub);
        } else {
            ref->value = vu_word_of(element_ref(path.array, path.index, true));
        }
    } else {
        ref->name = safe_strdup(name);
        ref->type = array_of_type(path.array->dimension);
        ref->value = vu_word_of(path.array);
    }
    path.release();
    push_value(m, vu_word_of(ref));
}

void op_array_concat(VuMachine &m) {
    VuArray *b = pop_array(m);
    VuArray *a = pop_array(m);
    // The result is a fresh array, so neither operand is changed; both are freed only after their
    // contents have been taken.
    VuArray *r = new_temporary_array_like(a);
    assign_array(r, a);
    append_array(r, b);
    free_temp_array(a);
    // Both operands can be the same array, which must be freed once.
    if (b != a) free_temp_array(b);
    push_value(m, vu_word_of(r));
}

void op_limitof(VuMachine &m) {
    VuArray *a = pop_array(m);
    // Read before the free, which may take the array away.
    int32_t highest = a->highest_set;
    free_temp_array(a);
    push_int(m, highest);
}

// ---------------------------------------------------------------- banks

void op_bank_count(VuMachine &m) {
    bool strings = next_operand(m) != 0;
    VuBank *bank = vu_ptr<VuBank>(pop_value(m));
    int32_t count = strings ? bank->string_count : bank->int_count;
    free_bank(bank);
    push_int(m, count);
}

void op_bank_int(VuMachine &m) {
    int32_t i = pop_int(m);
    VuBank *bank = vu_ptr<VuBank>(pop_value(m));
    // Bank subscripts start at 1: with 4 ints, 1 to 4 are accepted and map to ints[0] to ints[3].
    if (i < 1 || i > bank->int_count) user_error(55, i, bank->int_count + 1);
    int32_t value = bank->ints[i - 1];
    free_bank(bank);
    push_int(m, value);
}

void op_bank_string(VuMachine &m) {
    int32_t i = pop_int(m);
    VuBank *bank = vu_ptr<VuBank>(pop_value(m));
    if (i < 1 || i > bank->string_count) user_error(56, i, bank->string_count + 1);
    VuString *s = bank->strings[i - 1];
    if (s == nullptr) s = empty_string_constant();
    // The string outlives the bank as a value of the stack.
    bool counted = !string_is_constant(s);
    if (counted) retain_string(s);
    free_bank(bank);
    // Takes back the extra count without releasing, so a count that reaches 0 does not free the
    // string before it is pushed.
    if (counted) --s->ref_count;
    push_string(m, s);
}

void op_bank_concat(VuMachine &m) {
    VuBank *b = vu_ptr<VuBank>(pop_value(m));
    VuBank *a = vu_ptr<VuBank>(pop_value(m));
    VuBank *r = concat_banks(a, b);
    free_bank(a);
    if (b != a) free_bank(b);
    push_value(m, vu_word_of(r));
}
