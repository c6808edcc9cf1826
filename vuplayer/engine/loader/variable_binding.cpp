// The variable table: old-format 12-byte records widened by their type
// code, then every record bound by its flags: shared slots, external_C
// routines and data, VU routines and built-ins, environment variables,
// owned initial values and persistent variables kept from earlier scripts.
#include <cstring>

#include "platform/vusvc/vusvc.h"
#include "formats/vu/vu_numberings.h"
#include "vuplayer/engine/loader/image_loading.h"
#include "vuplayer/engine/loader/persistent_variables.h"
#include "vuplayer/engine/machine/builtin_table.h"

using namespace load_errors;

namespace {

// Name word, 16-bit type code, two bytes that are skipped, value word. There is no flags word: the
// flags follow from the code.
constexpr std::size_t OLD_RECORD_SIZE = 12;
constexpr uint16_t TYPE_KEPT = 0xffff;
constexpr uint16_t OLD_CODE_REFUSED = 260;
constexpr uint32_t RELEASE_1 = 1;
constexpr long ENV_ESCAPE_SEQ = 12;
constexpr long ENV_LOGOUT_SEQ = 13;

// Old-format type codes: the type and flags of the widened record.
struct OldTypeCode {
    uint16_t code;
    uint16_t type;  // TYPE_KEPT: the code itself stays the type
    uint32_t flags;
};
// Example: 275 becomes an integer with flag 0x100, a function, while 282 stays 282 as the type
// with flag 0x1000, so that bind_environment can test it.
constexpr OldTypeCode OLD_TYPE_CODES[] = {
    {259, VU_TYPE_INT, 0},        {261, VU_TYPE_INT, 0x80},     {262, VU_TYPE_INT, 0x40},  {263, VU_TYPE_STRING, 0x40},
    {271, VU_TYPE_INT, 0x400},    {272, VU_TYPE_STRING, 0x400}, {302, TYPE_KEPT, 0x400},   {273, VU_TYPE_INT, 0x800},
    {274, VU_TYPE_STRING, 0x800}, {303, TYPE_KEPT, 0x800},      {275, VU_TYPE_INT, 0x100}, {276, VU_TYPE_STRING, 0x100},
    {277, VU_TYPE_INT, 0x200},    {282, TYPE_KEPT, 0x1000},     {283, TYPE_KEPT, 0x1000},  {305, TYPE_KEPT, 0x1000},
    {308, VU_TYPE_INT, 0x02},
};

constexpr uint32_t FLAG_READONLY = 0x4;
constexpr uint32_t FLAG_NOT_YET_ASSIGNED = 0x40;
constexpr uint32_t ROUTINE_FLAGS = VU_VAR_FUNCTION | VU_VAR_PROCEDURE;
constexpr uint32_t BUILTIN_FLAGS = VU_VAR_BUILTIN | VU_VAR_BUILTIN_VARARGS;
// Records whose value word the binder gives a meaning of their own.
constexpr uint32_t BOUND_ELSEWHERE =
    VU_VAR_SHARED | VU_VAR_REFERENCE | ROUTINE_FLAGS | BUILTIN_FLAGS | VU_VAR_ENVIRONMENT | FLAG_READONLY;

const char *task_file(const LoadedScript &script) {
    const char *name = tss_ivget_str(49);
    return name != nullptr ? name : script.path.c_str();
}

// Turns the value word of a record from a number in the file into what the running script uses: a
// slot, a services number or a pointer. Pointers are kept to elements of script_.variables,
// routines, external_routines and external_data, so none of these may move its elements once
// binding has begun.
class VariableBinder {
public:
    VariableBinder(const ObjectImage &image, LoadedScript &script, ExternalResolver &resolver)
        : image_(image), script_(script), resolver_(resolver) {}

    void run() {
        read_records();
        // Every shared variable is one of the records: a larger count cannot
        // be met, and is refused before its store is made.
        uint32_t shared = image_.header.prefix.shared.shared_count;
        if (shared > script_.variables.size())
            load_program_error(TOO_FEW_SHARED,
                               {static_cast<long>(script_.variables.size()), static_cast<long>(shared)});
        script_.shared.assign(shared, VuSharedRecord{0, -1, {}});
        for (VuVariable &variable : script_.variables) {
            bind(variable);
            // Raised after bind returns, so when a record is refused the count covers just the
            // variables before it, which are complete.
            ++script_.bound_variables;
        }
        // Catches what the size test lets through: with three records, a count of 2 and one shared
        // variable, one slot would stay without an owner.
        if (next_shared_ < script_.shared.size())
            load_program_error(TOO_FEW_SHARED,
                               {static_cast<long>(next_shared_), static_cast<long>(script_.shared.size())});
    }

private:
    void read_records() {
        const ImageBytes &s7 = image_.symbols;
        bool old = image_.header.old_format;
        std::size_t size = old ? OLD_RECORD_SIZE : sizeof(vuobj::SymbolRecord);
        if (s7.size() % size != 0) outside_area(script_, "variable table size", static_cast<long>(s7.size()));
        std::size_t count = s7.size() / size;
        // Records run from the highest symbol number down: with a global count of 2 they are
        // symbols 2 and 1, and a third would have no number left.
        if (count > script_.global_count) outside_area(script_, "variable count", static_cast<long>(count));
        script_.variables.assign(count, VuVariable{"", 0, 0, 0});
        for (std::size_t j = 0; j < count; ++j) {
            VuVariable &v = script_.variables[j];
            std::size_t at = j * size;
            uint32_t name = image_word(s7, at);
            v.name = area_text(script_, script_.string_area, name, "variable name");
            if (old) {
                widen(v, image_half(s7, at + 4));
                v.value = static_cast<int32_t>(image_word(s7, at + 8));
            } else {
                v.type = image_half(s7, at + 4);
                // Signed first, so that an index of -1 is still -1 when VuWord is wider than 32
                // bits.
                v.value = static_cast<int32_t>(image_word(s7, at + 8));
                v.flags = image_word(s7, at + 12);
            }
        }
    }

    void widen(VuVariable &v, uint16_t code) {
        // Refused ahead of the search to give it an error of its own; other codes that match no
        // entry get the general one at the end.
        if (code == OLD_CODE_REFUSED) load_program_error(OLD_CODE_260, {std::string(v.name)});
        for (const OldTypeCode &entry : OLD_TYPE_CODES) {
            if (entry.code == code) {
                v.type = entry.type == TYPE_KEPT ? code : entry.type;
                v.flags = entry.flags;
                return;
            }
        }
        load_program_error(OLD_CODE_UNKNOWN, {static_cast<long>(code), std::string(v.name)});
    }

    void bind(VuVariable &v) {
        if ((v.flags & VU_VAR_SHARED) != 0) {
            if (next_shared_ >= script_.shared.size())
                load_program_error(TOO_MANY_SHARED, {std::string(v.name), static_cast<long>(script_.shared.size())});
            v.value = static_cast<VuWord>(next_shared_++);
        }
        // References come first because an external function carries a routine flag too, and its
        // value word is an offset into S9, not S6.
        if ((v.flags & VU_VAR_REFERENCE) != 0)
            bind_external(v);
        else if ((v.flags & (ROUTINE_FLAGS | BUILTIN_FLAGS)) != 0)
            bind_routine(v);
        else if ((v.flags & VU_VAR_ENVIRONMENT) != 0)
            bind_environment(v);
        // Separate from the chain above, since it depends on its own flag. BOUND_ELSEWHERE keeps
        // check_plain_value away from values that the steps above have just set.
        if ((v.flags & VU_VAR_OWNED_INITIAL) != 0)
            bind_initial_value(v);
        else if ((v.flags & BOUND_ELSEWHERE) == 0)
            check_plain_value(v);
        // Last, because a value kept from an earlier script has to replace the initial value bound
        // just before.
        if ((v.flags & VU_VAR_PERSISTENT) != 0) take_persistent_value(script_, v);
    }

    // A routine descriptor of S6: the head, then the packed types (a single
    // word in old-format images, expanded to the five-per-word form).
    void bind_routine(VuVariable &v) {
        const ImageBytes &s6 = image_.routines;
        auto offset = static_cast<uint32_t>(v.value);
        constexpr std::size_t head = sizeof(vuobj::RoutineDescriptorHead);
        // The offset is compared with the size first, since the unsigned subtraction would wrap:
        // 16 - 20 would look like ample room.
        if (offset % 4 != 0 || offset > s6.size() || s6.size() - offset < head)
            outside_area(script_, "routine descriptor", static_cast<long>(offset));
        uint32_t entry = image_word(s6, offset);
        uint16_t argc = image_half(s6, offset + 4);
        uint16_t argm = image_half(s6, offset + 6);
        std::size_t words = vuobj::packed_code_words(argc);
        // Seven arguments need two words at five to a word, but an old image stores one, so the
        // second stays zero.
        std::size_t stored = image_.header.old_format ? 1 : words;
        if ((s6.size() - offset - head) / 4 < stored)
            outside_area(script_, "routine argument types", static_cast<long>(offset));
        // At least one word, so that arg_types points at storage when argc is 0 and the old
        // format's stored word has a place.
        std::vector<uint32_t> &types = script_.routine_types.emplace_back(std::max<std::size_t>(words, 1), 0);
        for (std::size_t w = 0; w < stored; ++w) types[w] = image_word(s6, offset + head + 4 * w);

        VuRoutine routine{};
        routine.argc = argc;
        routine.argm = argm;
        routine.arg_types = types.data();
        if ((v.flags & BUILTIN_FLAGS) != 0) {
            auto number = static_cast<int32_t>(entry);
            if (number < BUILTIN_NUMBER_FIRST || number > BUILTIN_NUMBER_LAST)
                load_program_error(BUILTIN_NUMBER,
                                   {std::string(v.name), static_cast<long>(number), std::string(task_file(script_))});
            routine.builtin_number = number;
            routine.builtin = builtin_handler(number);
        } else {
            // Tests alignment and range; the byte offset then becomes a word index, so entry 28 is
            // stored as 7.
            if (entry % 4 != 0 || entry / 4 >= image_.code.size() / 4)
                outside_code(script_, "routine entry", static_cast<long>(entry));
            routine.code = entry / 4;
        }
        script_.routines.push_back(routine);
        v.value = vu_word_of(&script_.routines.back());
    }

    void bind_environment(VuVariable &v) {
        if (v.type != VU_ENV_TYPE_INT && v.type != VU_ENV_TYPE_TEXT && v.type != VU_ENV_TYPE_LIST &&
            v.type != VU_ENV_TYPE_OTHER)
            load_program_error(ENV_TYPE, {static_cast<long>(v.type), std::string(v.name)});
        long number = vu_int(v.value);
        int services = env_services_number(static_cast<int>(number));
        if (number < ENV_COMPILER_FIRST || number > ENV_COMPILER_LAST || services < 0)
            load_program_error(ENV_NUMBER, {number, std::string(task_file(script_))});
        // In release 1 these two are lists whatever type the record gave: code 282 with number 12
        // ends as a list with value 11.
        if (script_.release == RELEASE_1 && (number == ENV_ESCAPE_SEQ || number == ENV_LOGOUT_SEQ))
            v.type = VU_ENV_TYPE_LIST;
        v.value = services;
    }

    void bind_initial_value(VuVariable &v) {
        long index = vu_int(v.value);
        // Levels are tested first because a string array has the string base type too. An integer
        // without levels takes neither branch: its value word is already the initial value.
        if (vu_type_levels(v.type) > 0) {
            // Positive indices would name the reserved array table, which
            // this compiler leaves empty.
            VuArray *array = array_constant(script_, index, "initial array");
            // An array belongs to one variable. A second one naming the same constant would share
            // its storage and overwrite parent.
            if (array->parent != nullptr) outside_area(script_, "initial array", index);
            array->parent = &v;
            v.value = vu_word_of(array);
        } else if ((v.type & VU_TYPE_BASE_MASK) == VU_TYPE_STRING) {
            VuString *text = string_constant(script_, index, "initial string");
            retain_string(text);
            v.value = vu_word_of(text);
        }
        v.flags &= ~VU_VAR_NOT_ASSIGNED;
    }

    // A string or array variable without an initial value of its own holds
    // no value yet: whatever the file's word says, it starts unassigned, and
    // an array variable must have its array.
    void check_plain_value(VuVariable &v) {
        if (vu_type_levels(v.type) > 0) outside_area(script_, "array variable without an array", vu_int(v.value));
        if ((v.type & VU_TYPE_BASE_MASK) == VU_TYPE_STRING && v.type <= VU_TYPE_STRING) {
            v.value = 0;
            // A not-assigned bit from the file is kept as it is; 0x40 is added when there is none.
            if ((v.flags & VU_VAR_NOT_ASSIGNED) == 0) v.flags |= FLAG_NOT_YET_ASSIGNED;
        }
    }

    void bind_external(VuVariable &v);

    const ObjectImage &image_;
    LoadedScript &script_;
    ExternalResolver &resolver_;
    std::size_t next_shared_ = 0;
};

// A record of the declaration section (S9) with its argument description
// and its chain of dimension records, every offset checked.
void VariableBinder::bind_external(VuVariable &v) {
    const ImageBytes &s9 = image_.declarations;
    auto offset = static_cast<uint32_t>(v.value);
    if (offset > s9.size() || s9.size() - offset < sizeof(vuobj::DeclarationRecord))
        outside_area(script_, "external declaration", static_cast<long>(offset));
    uint32_t library = image_word(s9, offset);
    uint32_t arguments = image_word(s9, offset + 4);
    uint32_t dimensions = image_word(s9, offset + 8);
    uint32_t declared = image_word(s9, offset + 12);
    if (library >= script_.libraries.size())
        outside_area(script_, "external library index", static_cast<long>(library));

    std::vector<VuExternalDimension> chain;
    int levels = vu_type_levels(v.type);
    // The loop below takes one record per level, so this limit also ends a chain whose inner
    // offsets lead back to an earlier record.
    if (levels > VU_MAX_ARRAY_LEVELS) outside_area(script_, "external array levels", levels);
    uint32_t at = dimensions;
    for (int level = 0; level < levels; ++level) {
        if (at == vuobj::NO_OFFSET || at > s9.size() || s9.size() - at < sizeof(VuExternalDimension))
            outside_area(script_, "external dimension", static_cast<long>(at));
        VuExternalDimension d{};
        // Copied out because nothing above requires the offset to be aligned for the struct.
        std::memcpy(&d, s9.data() + at, sizeof d);
        chain.push_back(d);
        at = d.inner;
    }

    bool routine = (v.flags & ROUTINE_FLAGS) != 0;
    std::string error;
    // The third argument is true for data. A null result is the sign of failure, and error then
    // goes into the message.
    void *address = resolver_.resolve(script_.libraries[library], v.name, !routine, &error);
    if (address == nullptr)
        load_user_error(EXTERNAL_NOT_FOUND, {std::string(v.name), script_.libraries[library].path, error});

    if (routine) {
        VuExternalRoutine &r = script_.external_routines.emplace_back();
        r.address = address;
        r.dimensions = std::move(chain);
        r.declared = declared;
        // NO_OFFSET means the declaration has no argument description; the routine is bound all
        // the same, with has_arguments not set here.
        if (arguments != vuobj::NO_OFFSET) {
            constexpr std::size_t head = sizeof(vuobj::ArgumentDescriptorHead);
            if (arguments > s9.size() || s9.size() - arguments < head)
                outside_area(script_, "external arguments", static_cast<long>(arguments));
            r.has_arguments = true;
            r.argc = image_half(s9, arguments);
            r.argm = image_half(s9, arguments + 2);
            std::size_t words = vuobj::packed_code_words(r.argc);
            if ((s9.size() - arguments - head) / 4 < words)
                outside_area(script_, "external argument types", static_cast<long>(arguments));
            r.arg_types.assign(std::max<std::size_t>(words, 1), 0);
            for (std::size_t w = 0; w < words; ++w) r.arg_types[w] = image_word(s9, arguments + head + 4 * w);
        }
        v.value = vu_word_of(&r);
    } else {
        VuExternalDatum &d = script_.external_data.emplace_back();
        d.data.address = address;
        // A size that does not fit in 31 bits becomes 0 instead of a negative number: 32 stays 32,
        // 0x80000000 gives 0.
        d.data.buffer_size = static_cast<int32_t>(declared > 0x7fffffffu ? 0 : declared);
        d.dimensions = std::move(chain);
        // Points at the data member, not the record around it; external_datum_of starts from that
        // address to find the record.
        v.value = vu_word_of(&d.data);
    }
    v.flags &= ~VU_VAR_NOT_ASSIGNED;
}

}  // namespace

// The script must already have its string area, constants, arrays, libraries, global count and
// release, as binding depends on them. A refused record ends the load part way, with earlier
// variables bound and later ones still holding file numbers.
void bind_variables(const ObjectImage &image, LoadedScript &script, ExternalResolver &resolver) {
    VariableBinder(image, script, resolver).run();
}
