// call_external over libffi: every argument word is passed as a C long or
// pointer (the SysV ABI passes both the same way), the run state is 28
// while the routine runs, and what the routine left in by-reference
// arguments and C array blocks comes back into the VU values.
#include "vuplayer/engine/external/call_external.h"

#include <ffi.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/memory.h"
#include "platform/vusvc/vusvc.h"
#include "formats/vu/vu_opcodes.h"
#include "vuplayer/engine/builtins/c_array_conversions.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/loader/loaded_script.h"
#include "vuplayer/engine/machine/opcode_handlers.h"
#include "vuplayer/engine/machine/vu_machine.h"

namespace {

// Carries out one call from a script into a C routine. op_call_external checks the argument count,
// lets pass_argument turn each stack word into a C word, makes the call through libffi, and then
// runs take_back over the same arguments before it cuts the stack and pushes a result. The Passed
// records link the two halves: whatever pass_argument copies, retains or converts is noted there
// and settled in take_back, so a change to one switch needs its counterpart in the other.
constexpr int RUN_STATE_EXTERNAL = 28;
constexpr int RUN_STATE_RUNNING = 5;
// Among these codes bit 0 tells string from integer and bit 1 means by reference. The codes are
// stored packed and read with packed_arg_type.
constexpr uint32_t TYPE_INT = 0;
constexpr uint32_t TYPE_STRING = 1;
constexpr uint32_t TYPE_INT_REF = 2;
constexpr uint32_t TYPE_STRING_REF = 3;

// What one argument needs after the call.
struct Passed {
    uint32_t type = 0;
    VuWord word = 0;              // the stack word
    VuString *string = nullptr;   // a string made writable for the routine
    char *text_before = nullptr;  // string by reference: the text handed over
    VuArray *array = nullptr;     // an array passed as a C block
};

// Either of the bits 0x10 and 0x20 marks an array, so 0x11 is an array code while 5 has neither
// bit and ends in error 61.
bool is_array_code(uint32_t t) { return (t & 0x30) != 0; }

// Does nothing unless the record is flagged as temporary. A flagged one must have both itself and
// its name from the C heap, because both go to free.
void free_temporary_record(VuVariable *v) {
    if ((v->flags & VU_VAR_TEMPORARY_RECORD) == 0) return;
    std::free(const_cast<char *>(v->name));
    std::free(v);
}

// i counts from 1 and serves only the error messages. The returned word may point into the
// variable or its string, so these must stay in place until the call is over.
intptr_t pass_argument(VuMachine &m, const VuVariable *routine, uint32_t i, Passed &p) {
    switch (p.type) {
    case TYPE_INT: return static_cast<intptr_t>(vu_int(p.word));
    case TYPE_STRING: {
        VuString *s = vu_ptr<VuString>(p.word);
        // A null string word is passed as an empty text, so the routine gets a real pointer.
        // p.string may then differ from the stack word, and take_back compares the two.
        if (s == nullptr) s = empty_string_constant();
        make_string_writable(&s, false);
        p.string = s;
        return reinterpret_cast<intptr_t>(s->text);
    }
    case TYPE_INT_REF: {
        auto *v = vu_ptr<VuVariable>(p.word);
        if ((v->flags & VU_VAR_SHARED) != 0) program_error(60, static_cast<long>(i), v->name);
        // An element pointer already holds the address to pass, and a reference variable has its
        // storage in the library. Only a plain variable lends its own value word.
        if ((v->type & VU_VAR_ELEMENT_POINTER) != 0) return v->value;
        if ((v->flags & VU_VAR_REFERENCE) != 0) return reinterpret_cast<intptr_t>(external_data_address(v));
        if ((v->flags & VU_VAR_NOT_ASSIGNED) != 0) v->value = 0;
        // The integer lives in the low half of the value word.
        v->value = vu_word(vu_int(v->value));
        return reinterpret_cast<intptr_t>(&v->value);
    }
    case TYPE_STRING_REF: {
        auto *v = vu_ptr<VuVariable>(p.word);
        if ((v->flags & VU_VAR_REFERENCE) != 0) return reinterpret_cast<intptr_t>(external_data_address(v));
        if ((v->type & VU_VAR_ELEMENT_POINTER) != 0)
            program_error(61, routine->name, static_cast<long>(i), static_cast<long>(v->type));
        VuString **holder = reinterpret_cast<VuString **>(&v->value);
        bool assigned = (v->flags & VU_VAR_NOT_ASSIGNED) == 0;
        // The value of an unassigned variable must not be taken for a string pointer, so it is
        // nulled before make_string_writable looks at it.
        if (!assigned) *holder = nullptr;
        make_string_writable(holder, assigned);
        retain_string(*holder);  // the variable's own reference
        // The routine must find a text it can read, so a missing one becomes a single zero byte on
        // the heap.
        if ((*holder)->text == nullptr) {
            (*holder)->text = static_cast<char *>(safe_calloc(1, 1));
            (*holder)->flags |= VU_STRING_HEAP_TEXT;
        }
        p.text_before = (*holder)->text;
        // The routine gets the address of the text field, a char **. It can edit the text in place
        // or point the field elsewhere, and text_before lets take_back tell which happened.
        return reinterpret_cast<intptr_t>(&(*holder)->text);
    }
    default:
        if (is_array_code(p.type)) {
            p.array = vu_ptr<VuArray>(p.word);
            return reinterpret_cast<intptr_t>(to_c_array(p.array));
        }
        program_error(61, routine->name, static_cast<long>(i), static_cast<long>(p.type));
    }
    (void)m;
}

// After the call: strings released, by-reference results taken over as
// heap values of their own (the routine may have pointed the text word at
// memory it keeps), temporary records freed, arrays converted back.
void take_back(const Passed &p) {
    switch (p.type) {
    case TYPE_STRING: {
        VuString *original = vu_ptr<VuString>(p.word);
        release_string(p.string);
        // The original needs its own release only when the routine worked on a different string;
        // without the comparison one string would be released twice.
        if (original != nullptr && original != p.string) release_string(original);
        return;
    }
    case TYPE_INT_REF: {
        auto *v = vu_ptr<VuVariable>(p.word);
        if ((v->flags & VU_VAR_TEMPORARY_RECORD) != 0) {
            free_temporary_record(v);
            return;
        }
        // The routine wrote only an int, so the full value word is rebuilt from its low half. For
        // references and element pointers the value is an address and must stay untouched.
        if ((v->flags & VU_VAR_REFERENCE) == 0 && (v->type & VU_VAR_ELEMENT_POINTER) == 0)
            v->value = vu_word(vu_int(v->value));
        v->flags &= ~VU_VAR_NOT_ASSIGNED;
        return;
    }
    case TYPE_STRING_REF: {
        auto *v = vu_ptr<VuVariable>(p.word);
        if ((v->flags & VU_VAR_REFERENCE) != 0) return;
        VuString *s = vu_ptr<VuString>(v->value);
        if (s->text == nullptr) {
            // The old text is put back before the drop so that the string gives up the buffer it
            // had before the call. The variable then counts as unassigned.
            s->text = p.text_before;
            drop_string(s);
            v->value = 0;
            v->flags |= VU_VAR_NOT_ASSIGNED;
            return;
        }
        // Order matters here: the new text is copied while s still points at it, then the old
        // buffer is restored so that drop_string does not act on memory of the routine. An
        // unchanged pointer means an edit in place, and the string is kept.
        if (s->text != p.text_before) {
            VuString *fresh = new_string_copy(s->text);
            retain_string(fresh);
            s->text = p.text_before;
            drop_string(s);
            s = fresh;
            v->value = vu_word_of(s);
        }
        v->flags &= ~VU_VAR_NOT_ASSIGNED;
        return;
    }
    default:
        if (p.array != nullptr) from_c_array(p.array);  // borrowed arrays are left as they are
        return;
    }
}

intptr_t call_with_words(void *address, const std::vector<intptr_t> &words) {
    std::vector<ffi_type *> types(words.size(), &ffi_type_sint64);
    std::vector<void *> values(words.size());
    // libffi takes pointers to the argument values, so words must outlive the call and must not be
    // resized.
    for (std::size_t k = 0; k < words.size(); ++k) values[k] = const_cast<intptr_t *>(&words[k]);
    ffi_cif cif;
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(words.size()), &ffi_type_sint64, types.data()) !=
        FFI_OK)
        program_error(62, static_cast<long>(words.size()));
    ffi_arg result = 0;
    ffi_call(&cif, reinterpret_cast<void (*)()>(address), &result, values.data());
    return static_cast<intptr_t>(result);
}

// An array result: a temporary VU array over the block the routine
// returned, shaped by the result's declared levels.
VuArray *array_result(const VuVariable *routine_var, const VuExternalRoutine &routine, intptr_t block) {
    int levels = vu_type_levels(routine_var->type);
    if (block == 0 || routine.dimensions.size() != static_cast<std::size_t>(levels))
        program_error(63, routine_var->name, static_cast<long>(routine_var->type));
    for (const VuExternalDimension &level : routine.dimensions)
        if (level.growth_step != 0) program_error(23, static_cast<long>(level.growth_step));  // no fixed C shape
    VuDimension *chain = nullptr;
    // Built from the innermost level outwards, since each dimension takes the next inner one as
    // its chain. With three levels, k = 2 gets the bare base type, k = 1 one array level and k = 0
    // two.
    for (int k = levels - 1; k >= 0; --k) {
        const VuExternalDimension &level = routine.dimensions[static_cast<std::size_t>(k)];
        uint16_t type =
            static_cast<uint16_t>((routine_var->type & VU_TYPE_BASE_MASK) | ((levels - 1 - k) * VU_TYPE_ARRAY_LEVEL));
        chain = new_dimension(level.initial_size, level.limit, level.growth_step, chain, type);
    }
    VuArray *array = wrap_c_array(chain, reinterpret_cast<void *>(block));
    array->flags |= VU_ARRAY_OWNS_DIMENSIONS | VU_ARRAY_TEMPORARY;
    return array;
}

}  // namespace

// Valid only for a variable whose value points to a VuExternalData record; callers test
// VU_VAR_REFERENCE first.
void *external_data_address(const VuVariable *v) { return vu_ptr<VuExternalData>(v->value)->address; }

void op_call_external(VuMachine &m) {
    auto *routine_var = vu_ptr<VuVariable>(next_operand(m));
    auto n = static_cast<uint32_t>(next_operand(m));
    auto *routine = vu_ptr<VuExternalRoutine>(routine_var->value);
    if (!routine->has_arguments && n != 0) program_error(59, static_cast<long>(n));
    // Comparing n with m.top keeps the unsigned subtraction below from wrapping. Fewer arguments
    // than argc are accepted, more are not.
    if (n > EXTERNAL_MAX_ARGUMENTS || n > m.top || (routine->has_arguments && n > routine->argc))
        program_error(62, static_cast<long>(n));

    // Arguments lie in push order: with top 5 and n 2, base is 3 and the arguments are cells 3 and
    // 4. A result later lands in cell 3.
    uint32_t base = m.top - n;
    std::vector<Passed> passed(n);
    std::vector<intptr_t> words(n);
    for (uint32_t i = 1; i <= n; ++i) {
        Passed &p = passed[i - 1];
        p.type = packed_arg_type(routine->arg_types.data(), i);
        p.word = m.stack[base + i - 1];
        words[i - 1] = pass_argument(m, routine_var, i, p);
    }

    TSSRunStateSet(RUN_STATE_EXTERNAL);
    intptr_t result = call_with_words(routine->address, words);
    TSSRunStateSet(RUN_STATE_RUNNING);

    for (const Passed &p : passed) take_back(p);
    m.top = base;

    // A routine without the function flag pushes nothing, whatever the C call returned.
    if ((routine_var->flags & VU_VAR_FUNCTION) == 0) return;
    if (vu_type_levels(routine_var->type) > 0) {
        push_value(m, vu_word_of(array_result(routine_var, *routine, result)));
        return;
    }
    switch (routine_var->type & VU_TYPE_BASE_MASK) {
    // The call always fetches 64 bits; the cast keeps the low 32, the part a C int result defines.
    case VU_TYPE_INT: push_value(m, vu_word(static_cast<int32_t>(result))); return;
    case VU_TYPE_STRING: {
        const char *text = reinterpret_cast<const char *>(result);
        // The text is borrowed, not copied, so the routine's memory has to stay valid as long as
        // the script uses the string.
        push_value(m, vu_word_of(text != nullptr ? new_borrowed_string(text) : empty_string_constant()));
        return;
    }
    default: program_error(63, routine_var->name, static_cast<long>(routine_var->type));
    }
}

void install_external_handlers() { set_opcode_handler(OP_call_external, op_call_external); }
