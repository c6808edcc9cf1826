// printf, fprintf, sprintf, scanf, fscanf and sscanf. Output is formatted
// one checked piece at a time with snprintf (a va_list cannot be built from
// VU values), so every integer reaches the C library as a long of the right
// sign; input calls the C library with one pointer per result slot.
#include "vuplayer/engine/formatted_io/formatted_io_builtins.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/vusvc/vusvc.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/formatted_io/format_check.h"
#include "vuplayer/engine/formatted_io/variable_store.h"
#include "vuplayer/engine/machine/builtin_table.h"
#include "vuplayer/engine/values/vu_string.h"
#include "vuplayer/engine/vufiles/builtin_numbers.h"
#include "vuplayer/engine/vufiles/vufiles_builtins.h"

namespace {

// Runs the six formatted built-ins on top of check_format. Output built-ins build the complete
// text in memory, piece by piece, and only then write it to a stream or store it in a variable.
// Input built-ins allocate one slot per storing conversion, let the C library or the services
// library fill the slots, and then copy the converted ones into the script's variables. Strings
// and temporary references passed by the call are released at the end, once nothing points into
// them any more.
constexpr int SERVICES_SCAN_MOST = 32;  // tss_fscanf's pointer count

// Without type information every argument counts as an integer, so "%s" then fails the type check.
// The packed list is read one place beyond the argument's own index.
uint32_t arg_type(const VuBuiltinCall &call, uint32_t i) {
    return call.types != nullptr ? packed_arg_type(call.types, i + 1) : VU_ARG_INT;
}

// The types of the values after the format (argument `first` on).
std::vector<uint32_t> value_types(const VuBuiltinCall &call, uint32_t first) {
    std::vector<uint32_t> types;
    for (uint32_t i = first; i < call.count; ++i) types.push_back(arg_type(call, i));
    return types;
}

void release(VuWord w) {
    if (VuString *s = vu_ptr<VuString>(w)) release_string(s);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
// Prints twice: first without a buffer to learn the length, then into the string. The terminating
// zero is not part of that length, so one extra byte is added for it and cut off afterwards. The
// argument types must match the piece exactly, because the compiler cannot check a format that is
// not a literal.
template <typename... Args>
void append_formatted(std::string &out, const char *name, const char *piece, Args... args) {
    int n = std::snprintf(nullptr, 0, piece, args...);
    if (n < 0) system_error(2, name);
    std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(n) + 1);
    std::snprintf(out.data() + at, static_cast<std::size_t>(n) + 1, piece, args...);
    out.resize(at + static_cast<std::size_t>(n));
}
#pragma GCC diagnostic pop

// The formatted text of the values from argument `first` on.
std::string format_values(VuBuiltinCall &call, const char *name, const char *format, uint32_t first,
                          std::vector<VuString *> *used) {
    std::vector<uint32_t> types = value_types(call, first);
    CheckedFormat checked =
        check_format(name, format, FormatDirection::output, types.data(), static_cast<uint32_t>(types.size()));
    std::string out;
    for (const FormatItem &item : checked.items) {
        // A text piece has no value of its own, and its index 0 would wrongly fetch the first one.
        VuWord w = item.kind == FormatItemKind::text ? 0 : call.arg(first + item.value);
        const char *piece = item.piece.c_str();
        switch (item.kind) {
        case FormatItemKind::text: append_formatted(out, name, piece); break;
        case FormatItemKind::string: {
            VuString *s = vu_ptr<VuString>(w);
            append_formatted(out, name, piece, string_text(s));
            // Only collected here; the caller releases the strings after it has used the text.
            if (s != nullptr) used->push_back(s);
            break;
        }
        case FormatItemKind::signed_integer: append_formatted(out, name, piece, static_cast<long>(vu_int(w))); break;
        case FormatItemKind::unsigned_integer:
            // The step through 32 bits stops the sign from spreading: -1 with "%u" prints
            // 4294967295, not a 64-bit number.
            append_formatted(out, name, piece, static_cast<unsigned long>(static_cast<uint32_t>(vu_int(w))));
            break;
        case FormatItemKind::character:
            // Only the low byte counts, so 321 prints as "A" (65).
            append_formatted(out, name, piece, static_cast<int>(static_cast<signed char>(vu_int(w) & 0xff)));
            break;
        // The remaining kinds are input kinds, which an output check does not produce.
        default: program_error(125, name, static_cast<int>(item.kind));
        }
    }
    return out;
}

// A string passed for two conversions is in the list twice and is released twice, once per
// argument.
void release_used(std::vector<VuString *> &used) {
    for (VuString *s : used) release_string(s);
}

// All formatting is done before the first byte is written, so a bad format or a wrong value type
// leaves the stream untouched. The result is the number of bytes written.
VuWord write_formatted(VuBuiltinCall &call, const char *name, std::FILE *stream, uint32_t format_arg) {
    VuWord format = call.arg(format_arg);
    std::vector<VuString *> used;
    std::string text = format_values(call, name, string_text(vu_ptr<VuString>(format)), format_arg + 1, &used);
    // A services stream needs the services library's own write call.
    std::size_t written = is_services_stream(stream) ? tss_fwrite(text.data(), 1, text.size(), stream)
                                                     : std::fwrite(text.data(), 1, text.size(), stream);
    // A partial write counts as a failure and is not reported to the script as a smaller count.
    if (written != text.size()) system_error(2, name);
    release_used(used);
    release(format);
    return vu_word(static_cast<int32_t>(written));
}

VuWord builtin_printf(VuBuiltinCall &call) {
    // Works as fprintf on VU file 1, with the format as the first argument.
    return write_formatted(call, "printf()", check_vu_file(1, VU_FILE_WRITABLE, "printf()"), 0);
}

VuWord builtin_fprintf(VuBuiltinCall &call) {
    std::FILE *stream = check_vu_file(vu_int(call.arg(0)), VU_FILE_WRITABLE, "fprintf()");
    return write_formatted(call, "fprintf()", stream, 1);
}

VuWord builtin_sprintf(VuBuiltinCall &call) {
    VuVariable *target = vu_ptr<VuVariable>(call.arg(0));
    VuWord format = call.arg(1);
    std::vector<VuString *> used;
    // The text is complete before the target changes, so the target's old value can also be one of
    // the values, as when a string is extended with itself.
    std::string text = format_values(call, "sprintf()", string_text(vu_ptr<VuString>(format)), 2, &used);
    // The length is passed along, so a zero byte printed by "%c" does not cut the string short.
    store_string_variable(target, new_string_bytes(text.data(), static_cast<uint32_t>(text.size())));
    // Must follow the store, which still needs the reference.
    free_temporary_reference(target);
    release_used(used);
    release(format);
    return vu_word(static_cast<int32_t>(text.size()));
}

// One result slot of an input conversion.
struct ScanSlot {
    FormatItemKind kind;
    std::vector<char> buffer;  // strings: width + 1 bytes; characters: width bytes
    long integer = 0;
    // For an integer this points into the slot itself, so slots must not be moved or added between
    // taking the addresses and the end of the scan.
    void *address() { return kind == FormatItemKind::scan_integer ? static_cast<void *>(&integer) : buffer.data(); }
};

enum class ScanSource { stream, text };

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
// Unused trailing pointers are passed and ignored, as the C library allows.
int scan_with(ScanSource source, std::FILE *stream, const char *text, const char *format,
              std::vector<ScanSlot> &slots) {
    // Entries beyond the slots in use stay null; the format has no conversion that would reach
    // them.
    void *a[FORMAT_MOST_SLOTS] = {};
    for (std::size_t i = 0; i < slots.size(); ++i) a[i] = slots[i].address();
    if (source == ScanSource::stream && is_services_stream(stream) &&
        slots.size() <= static_cast<std::size_t>(SERVICES_SCAN_MOST))
        return tss_fscanf(stream, format, static_cast<int>(slots.size()), a);
#define VU_SCAN_ARGS                                                                                             \
    a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14], a[15], a[16], \
        a[17], a[18], a[19], a[20], a[21], a[22], a[23], a[24], a[25], a[26], a[27], a[28], a[29], a[30], a[31], \
        a[32], a[33], a[34], a[35], a[36], a[37], a[38], a[39], a[40], a[41], a[42], a[43], a[44], a[45], a[46], \
        a[47], a[48], a[49], a[50], a[51], a[52], a[53], a[54], a[55], a[56], a[57], a[58], a[59], a[60], a[61], a[62]
    // The argument list above is written out by hand for 63 pointers, so changing the limit must
    // break the build here until the list is changed too.
    static_assert(FORMAT_MOST_SLOTS == 63);
    if (source == ScanSource::text) return std::sscanf(text, format, VU_SCAN_ARGS);
    return std::fscanf(stream, format, VU_SCAN_ARGS);
#undef VU_SCAN_ARGS
}
#pragma GCC diagnostic pop

// Reads into the variables from argument `first` on and stores what was read.
VuWord read_formatted(VuBuiltinCall &call, const char *name, ScanSource source, std::FILE *stream, const char *text,
                      uint32_t format_arg) {
    VuWord format = call.arg(format_arg);
    uint32_t first = format_arg + 1;
    std::vector<uint32_t> types = value_types(call, first);
    CheckedFormat checked = check_format(name, string_text(vu_ptr<VuString>(format)), FormatDirection::input,
                                         types.data(), static_cast<uint32_t>(types.size()));
    std::vector<ScanSlot> slots;
    slots.reserve(checked.items.size());
    for (const FormatItem &item : checked.items) {
        // Slots are built in the order of the items, so slot i belongs to item i throughout.
        // Integers need no buffer.
        ScanSlot slot{item.kind, {}, 0};
        // The extra byte holds the terminating zero: "%100s" can write 101 bytes. Character
        // conversions write no zero and get exactly their width.
        if (item.kind == FormatItemKind::scan_string)
            slot.buffer.assign(item.width + 1, '\0');
        else if (item.kind == FormatItemKind::scan_character)
            slot.buffer.assign(item.width, '\0');
        slots.push_back(std::move(slot));
    }
    int result = scan_with(source, stream, text, checked.text.c_str(), slots);
    // Guards the loop below, which uses the count to index both slots and items.
    if (result > static_cast<int>(slots.size())) program_error(29, name, result, static_cast<int>(slots.size()));
    // Only converted slots are stored. At end of input the result is -1, the loop does not run,
    // the variables keep their values and the script receives -1.
    for (int i = 0; i < result; ++i) {
        const FormatItem &item = checked.items[static_cast<std::size_t>(i)];
        VuVariable *v = vu_ptr<VuVariable>(call.arg(first + item.value));
        if (item.kind == FormatItemKind::scan_string) {
            store_string_variable(v, new_string_copy(slots[static_cast<std::size_t>(i)].buffer.data()));
            continue;
        }
        // The input has already been consumed at this point, and variables earlier in the list
        // have been stored.
        if ((v->flags & VU_VAR_SHARED) != 0) user_error(37, name, static_cast<int>(first + item.value + 1), v->name);
        const ScanSlot &slot = slots[static_cast<std::size_t>(i)];
        // Keeps the low 32 bits of the long: an input of 4294967295 is stored as -1. A character
        // is stored as a signed value, so byte 200 becomes -56, and of a wider "%5c" only the
        // first byte is kept.
        int32_t value = item.kind == FormatItemKind::scan_integer
                            ? static_cast<int32_t>(static_cast<uint32_t>(slot.integer))
                            : static_cast<int32_t>(static_cast<signed char>(slot.buffer[0]));
        store_int_variable(v, value);
    }
    // Covers every item, not just the converted ones, so references are also freed when the scan
    // stopped early.
    for (const FormatItem &item : checked.items)
        free_temporary_reference(vu_ptr<VuVariable>(call.arg(first + item.value)));
    release(format);
    return vu_word(result);
}

VuWord builtin_scanf(VuBuiltinCall &call) {
    // Works as fscanf on VU file 0.
    std::FILE *stream = check_vu_file(0, VU_FILE_READABLE, "scanf()");
    return read_formatted(call, "scanf()", ScanSource::stream, stream, nullptr, 0);
}

VuWord builtin_fscanf(VuBuiltinCall &call) {
    std::FILE *stream = check_vu_file(vu_int(call.arg(0)), VU_FILE_READABLE, "fscanf()");
    return read_formatted(call, "fscanf()", ScanSource::stream, stream, nullptr, 1);
}

VuWord builtin_sscanf(VuBuiltinCall &call) {
    VuWord text = call.arg(0);
    VuWord result = read_formatted(call, "sscanf()", ScanSource::text, nullptr, string_text(vu_ptr<VuString>(text)), 1);
    // The scan reads directly from this string, so it is released only after read_formatted has
    // returned.
    release(text);
    return result;
}

}  // namespace

// Each handler is placed under the number that belongs to its name, so the names here must match
// those in the built-in numbering.
void install_formatted_io_builtins() {
    set_builtin_handler(builtin_number("printf"), builtin_printf);
    set_builtin_handler(builtin_number("fprintf"), builtin_fprintf);
    set_builtin_handler(builtin_number("sprintf"), builtin_sprintf);
    set_builtin_handler(builtin_number("scanf"), builtin_scanf);
    set_builtin_handler(builtin_number("fscanf"), builtin_fscanf);
    set_builtin_handler(builtin_number("sscanf"), builtin_sscanf);
}
