// Stores into variables passed by reference, with the same checks as the
// machine's assignments: a reference variable's buffer must hold the text.
#include "vuplayer/engine/formatted_io/variable_store.h"

#include <cstdlib>
#include <cstring>

#include "vuplayer/engine/diagnostics/player_diagnostics.h"

namespace {

// With this type bit, the value word is the address of the element itself. With the reference flag
// tested below, it is the address of a VuExternalData record, which in turn holds the address of
// the storage.
bool is_element(const VuVariable *v) { return (v->type & VU_VAR_ELEMENT_POINTER) != 0; }
bool is_reference(const VuVariable *v) { return (v->flags & VU_VAR_REFERENCE) != 0; }

}  // namespace

void store_int_variable(VuVariable *v, int32_t value) {
    if (is_element(v)) {
        *vu_ptr<int32_t>(v->value) = value;
    } else if (is_reference(v)) {
        *static_cast<int32_t *>(vu_ptr<VuExternalData>(v->value)->address) = value;
    } else {
        v->value = vu_word(value);
    }
    // All three ways of storing count as an assignment, so the flag is cleared once for all of
    // them.
    v->flags &= ~VU_VAR_NOT_ASSIGNED;
}

void store_string_variable(VuVariable *v, VuString *value) {
    if (is_element(v)) {
        VuString **slot = vu_ptr<VuString *>(v->value);
        VuString *old = *slot;
        // The new string is retained before the old one is dropped, so storing the string an
        // element already holds cannot free it in between.
        retain_string(value);
        *slot = value;
        if (old != nullptr) drop_string(old);
        return;
    }
    if (is_reference(v)) {
        VuExternalData *x = vu_ptr<VuExternalData>(v->value);
        // Refusing sizes of 0 and below first also makes the unsigned comparison below valid. The
        // closing NUL needs a byte too: a buffer of 10 takes at most 9 characters.
        if (x->buffer_size <= 0) user_error(66, v->name);
        std::size_t length = std::strlen(string_text(value));
        if (length >= static_cast<std::size_t>(x->buffer_size))
            user_error(67, static_cast<int>(x->buffer_size), v->name);
        std::memcpy(x->address, string_text(value), length + 1);
        v->flags &= ~VU_VAR_NOT_ASSIGNED;
        // The external buffer has its own copy of the text, so nothing holds on to the string and
        // it is released here.
        release_string(value);
        return;
    }
    if (v->type != VU_TYPE_STRING) program_error(74, v->name);
    VuString *old = vu_ptr<VuString>(v->value);
    // This must be read before the flag is cleared: the old word is dropped as a string only if
    // the variable had been assigned.
    bool was_assigned = (v->flags & VU_VAR_NOT_ASSIGNED) == 0;
    retain_string(value);
    v->value = vu_word_of(value);
    v->flags &= ~VU_VAR_NOT_ASSIGNED;
    if (was_assigned && old != nullptr && old != value) drop_string(old);
}

void free_temporary_reference(VuVariable *v) {
    if (v == nullptr || (v->flags & VU_VAR_TEMPORARY_RECORD) == 0) return;
    std::free(const_cast<char *>(v->name));
    std::free(v);
}
