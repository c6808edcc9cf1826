// The persistent-variable list: entries of name, type, flags and value.
// Values handed to a script move to its variable; values kept at the end of
// a script move back, strings that were image constants becoming heap
// copies (in arrays too), so the list outlives every image.
#include "vuplayer/engine/loader/persistent_variables.h"

#include <string>
#include <vector>

#include "vuplayer/engine/loader/load_error.h"

using namespace load_errors;

namespace {

constexpr uint32_t NOT_PERSISTABLE = 0x1f02;

struct KeptVariable {
    std::string name;
    uint16_t type = 0;
    uint32_t flags = 0;
    VuWord value = 0;
    bool holds_value = false;  // the value is the list's own
};

std::vector<KeptVariable> &kept() {
    static std::vector<KeptVariable> list;
    return list;
}

KeptVariable *find_kept(const char *name) {
    for (KeptVariable &k : kept())
        if (k.name == name) return &k;
    return nullptr;
}

bool is_array(uint16_t type) { return vu_type_levels(type) > 0; }
bool is_string(uint16_t type) { return (type & VU_TYPE_BASE_MASK) == VU_TYPE_STRING; }

// A string the list may keep: constants of the image are copied.
VuString *owned_string(VuString *s) {
    if (s == nullptr || !string_is_constant(s)) return s;
    VuString *copy = new_string_copy(string_text(s));
    retain_string(copy);
    drop_string(s);
    return copy;
}

void own_array_strings(VuArray *array) {
    if (array == nullptr || array->storage == nullptr || (array->flags & VU_ARRAY_BORROWED) != 0) return;
    const VuDimension *d = array->dimension;
    if (vu_type_levels(d->element_type) > 0 && d->inner != nullptr && d->inner->growth_step != 0) {
        // A growing inner level: the parent's elements point at sub-arrays.
        for (int32_t i = 0; i < array->allocated; ++i)
            own_array_strings(
                *reinterpret_cast<VuArray **>(array->storage + static_cast<std::size_t>(i) * d->element_size));
        return;
    }
    if ((array->element_type & VU_TYPE_BASE_MASK) != VU_TYPE_STRING || vu_type_levels(array->element_type) > 0) return;
    VuString **elements = string_elements(array);
    for (int32_t i = 0; i < array->element_count; ++i) elements[i] = owned_string(elements[i]);
}

void release_kept(KeptVariable &k) {
    if (!k.holds_value) return;
    if (is_array(k.type))
        free_array_all(vu_ptr<VuArray>(k.value));
    else if (is_string(k.type) && k.value != 0)
        drop_string(vu_ptr<VuString>(k.value));
    k.value = 0;
    k.holds_value = false;
}

// The image's own initial value, given up for the kept one.
void release_initial(VuVariable &v) {
    if (is_array(v.type)) {
        if (v.value != 0) free_array_all(vu_ptr<VuArray>(v.value));
    } else if (is_string(v.type) && v.value != 0) {
        drop_string(vu_ptr<VuString>(v.value));
    }
    v.value = 0;
}

}  // namespace

void take_persistent_value(LoadedScript &script, VuVariable &v) {
    if ((v.flags & NOT_PERSISTABLE) != 0)
        load_program_error(PERSISTENT_SHARED, {std::string(v.name), static_cast<long>(v.flags)});
    KeptVariable *k = find_kept(v.name);
    if (k == nullptr) return;
    if (k->type != v.type) load_user_error(PERSISTENT_TYPE_CHANGED, {std::string(v.name)});
    if (!k->holds_value) return;
    if (is_array(v.type))
        for (VuArray *&constant : script.arrays)
            if (constant == vu_ptr<VuArray>(v.value)) constant = nullptr;
    release_initial(v);
    v.value = k->value;
    v.flags = k->flags;
    if (is_array(v.type)) vu_ptr<VuArray>(v.value)->parent = &v;
    k->value = 0;
    k->holds_value = false;
}

void keep_persistent_value(VuVariable &v) {
    if ((v.flags & NOT_PERSISTABLE) != 0)
        load_program_error(KEEP_SHARED, {std::string(v.name), static_cast<long>(v.flags)});
    if (v.type != VU_TYPE_INT && v.type != VU_TYPE_STRING && !is_array(v.type))
        load_program_error(KEEP_BAD_TYPE, {std::string(v.name), static_cast<long>(v.type)});
    KeptVariable *k = find_kept(v.name);
    if (k != nullptr && k->type != v.type) load_program_error(KEEP_TYPE_CHANGED, {std::string(v.name)});
    if ((v.flags & VU_VAR_NOT_ASSIGNED) != 0 && !is_array(v.type)) return;
    if (k == nullptr) {
        kept().push_back({v.name, v.type, v.flags, 0, false});
        k = &kept().back();
    }
    release_kept(*k);
    k->flags = v.flags & ~VU_VAR_OWNED_INITIAL;
    k->holds_value = true;
    if (is_array(v.type)) {
        VuArray *array = vu_ptr<VuArray>(v.value);
        if (array != nullptr) {
            own_array_strings(array);
            array->parent = nullptr;
        }
        k->value = v.value;
    } else if (is_string(v.type)) {
        k->value = vu_word_of(owned_string(vu_ptr<VuString>(v.value)));
    } else {
        k->value = v.value;
    }
    // The variable no longer holds what the list now owns.
    v.value = 0;
}

std::size_t persistent_variable_count() { return kept().size(); }

void clear_persistent_variables() {
    for (KeptVariable &k : kept()) release_kept(k);
    kept().clear();
}
