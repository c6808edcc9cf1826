// The file built-ins of VU scripts: open with its mode letters, close, and
// the stream calls, each through the services library for its own streams
// and through the C library for the script's files.
#include "vuplayer/engine/vufiles/vufiles_builtins.h"

#include <cstdlib>
#include <cstring>

#include "platform/vusvc/vusvc.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/diagnostics/player_state.h"
#include "vuplayer/engine/machine/builtin_table.h"
#include "vuplayer/engine/values/vu_string.h"
#include "vuplayer/engine/vufiles/builtin_numbers.h"
#include "vuplayer/engine/vufiles/vu_file_table.h"

namespace {

// Script calls on descriptors come in here as call arguments and leave as one result word. The
// open built-in turns its mode text into table bits and a C mode, then stores the new stream in a
// free entry whose index becomes the script's descriptor. The stream calls pass that index to
// check_vu_file, which sets the table up if needed and ends in a user error for a bad descriptor.
// They then pick the services or C library by asking is_services_stream. The installer hooks the
// handlers into the machine and arranges the closing at exit.
constexpr uint16_t EITHER = VU_FILE_READABLE | VU_FILE_WRITABLE;

int32_t int_arg(VuBuiltinCall &call, uint32_t i) { return vu_int(call.arg(i)); }
VuString *string_arg(VuBuiltinCall &call, uint32_t i) { return vu_ptr<VuString>(call.arg(i)); }
// The string arguments belong to the built-in, which gives them up through here after their last
// use; null is accepted.
void release(VuString *s) {
    if (s != nullptr) release_string(s);
}

// Returns the new table index as the descriptor. With no earlier opens the first one is 7. A bad
// mode text ends in error 211 before any file is touched, so "w" never truncates a file by way of
// a malformed mode.
VuWord builtin_open(VuBuiltinCall &call) {
    VuString *path = string_arg(call, 0);
    VuString *mode_text = string_arg(call, 1);
    uint16_t mode = 0;
    char c_mode[4];
    if (!parse_open_mode(string_text(mode_text), &mode, c_mode))
        user_error(211, string_text(path), string_text(mode_text));
    // Must precede take_free_entry: on an empty table that search would grow it and hand out index
    // 0, a reserved entry.
    init_vu_files();
    std::FILE *stream = tss_fopen(string_text(path), c_mode);
    if (stream == nullptr) system_error(86, string_text(path), c_mode);
    std::size_t index = take_free_entry();
    // The reference is taken only after take_free_entry, because growing the vector can move its
    // entries.
    VuFileEntry &entry = vu_file_entries()[index];
    entry.stream = stream;
    // A nonzero mode is what marks the entry as taken. An accepted text has r, w or a, so the bits
    // can't be 0 here.
    entry.mode = mode;
    // The entry needs its own copy, since the script's string is released next and free_entry
    // later passes the path to free.
    entry.path = strdup(string_text(path));
    release(path);
    release(mode_text);
    return vu_word(static_cast<int32_t>(index));
}

VuWord builtin_close(VuBuiltinCall &call) {
    int32_t descriptor = int_arg(call, 0);
    init_vu_files();
    std::vector<VuFileEntry> &entries = vu_file_entries();
    if (descriptor < 0 || static_cast<std::size_t>(descriptor) >= entries.size() ||
        entries[static_cast<std::size_t>(descriptor)].mode == 0)
        user_error(212, "close()", static_cast<int>(descriptor));
    // Entries 3 to 6 carry a mode but no stream, so they pass the test above and are refused here
    // with 213 rather than 212.
    if (static_cast<std::size_t>(descriptor) < VU_FILE_RESERVED) {
        const char *path = entries[static_cast<std::size_t>(descriptor)].path;
        user_error(213, path != nullptr ? path : "", static_cast<int>(descriptor));
    }
    return vu_word(close_vu_file_entry(static_cast<std::size_t>(descriptor)));
}

VuWord builtin_fputs(VuBuiltinCall &call) {
    VuString *text = string_arg(call, 0);
    std::FILE *stream = check_vu_file(int_arg(call, 1), VU_FILE_WRITABLE, "fputs()");
    bool services = is_services_stream(stream);
    // The result is handed to the script, but failure is judged by the stream's error flag on the
    // next line.
    int result = services ? tss_fputs(string_text(text), stream) : std::fputs(string_text(text), stream);
    if (services ? tss_ferror(stream) != 0 : std::ferror(stream) != 0) system_error(2, "fputs");
    release(text);
    return vu_word(result);
}

VuWord builtin_fputc(VuBuiltinCall &call) {
    int c = int_arg(call, 0);
    std::FILE *stream = check_vu_file(int_arg(call, 1), VU_FILE_WRITABLE, "fputc()");
    bool services = is_services_stream(stream);
    // The C library writes c as an unsigned char: 321 is written as 65, and 65 is returned.
    int result = services ? tss_fputc(c, stream) : std::fputc(c, stream);
    if (services ? tss_ferror(stream) != 0 : std::ferror(stream) != 0) system_error(2, "fputc");
    return vu_word(result);
}

VuWord builtin_fgetc(VuBuiltinCall &call) {
    std::FILE *stream = check_vu_file(int_arg(call, 0), VU_FILE_READABLE, "fgetc()");
    bool services = is_services_stream(stream);
    int result = services ? tss_fgetc(stream) : std::fgetc(stream);
    // A result of EOF alone is ambiguous. The error flag separates a failed read, which raises the
    // system error, from a plain end of file, which the script receives as the result.
    if (services ? tss_ferror(stream) != 0 : std::ferror(stream) != 0) system_error(3, "fgetc");
    return vu_word(result);
}

VuWord builtin_ungetc(VuBuiltinCall &call) {
    int c = int_arg(call, 0);
    std::FILE *stream = check_vu_file(int_arg(call, 1), VU_FILE_READABLE, "ungetc()");
    // A failed push-back raises no error here; the script sees it in the result.
    return vu_word(is_services_stream(stream) ? tss_ungetc(c, stream) : std::ungetc(c, stream));
}

VuWord builtin_fseek(VuBuiltinCall &call) {
    // One matching bit is enough for check_vu_file, so EITHER admits files opened for reading,
    // writing or both.
    std::FILE *stream = check_vu_file(int_arg(call, 0), EITHER, "fseek()");
    long offset = int_arg(call, 1);
    int origin = int_arg(call, 2);
    return vu_word(is_services_stream(stream) ? tss_fseek(stream, offset, origin) : std::fseek(stream, offset, origin));
}

VuWord builtin_ftell(VuBuiltinCall &call) {
    std::FILE *stream = check_vu_file(int_arg(call, 0), EITHER, "ftell()");
    long offset = is_services_stream(stream) ? tss_ftell(stream) : std::ftell(stream);
    // VU integers have 32 bits, so the long is narrowed before it becomes a word.
    return vu_word(static_cast<int32_t>(offset));
}

VuWord builtin_fflush(VuBuiltinCall &call) {
    std::FILE *stream = check_vu_file(int_arg(call, 0), VU_FILE_WRITABLE, "fflush()");
    return vu_word(is_services_stream(stream) ? tss_fflush(stream) : std::fflush(stream));
}

VuWord builtin_feof(VuBuiltinCall &call) {
    std::FILE *stream = check_vu_file(int_arg(call, 0), VU_FILE_READABLE, "feof()");
    // The libraries promise only nonzero for true, so the result is normalised to 1 or 0. It turns
    // 1 only after a read has met the end, not when the last byte has been read.
    if (is_services_stream(stream)) return vu_word(tss_feof(stream) != 0 ? 1 : 0);
    return vu_word(std::feof(stream) != 0 ? 1 : 0);
}

// Does nothing when the table was never set up or has already been closed.
void close_at_exit() { close_vu_files(); }

}  // namespace

// Scans the letters once, each kind allowed at most once. For "pw+", p sets 0x4, w sets 0x1 and +
// adds 0x2, giving bits 0x7 and C mode "w+". On rejection mode_bits is untouched, though c_mode
// may hold letters without a terminator.
bool parse_open_mode(const char *text, uint16_t *mode_bits, char c_mode[4]) {
    uint16_t mode = 0;
    bool access = false, plus = false, keep = false;
    int length = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        switch (*p) {
        case 'r':
        case 'w':
        case 'a':
            if (access) return false;
            access = true;
            mode |= *p == 'r' ? VU_FILE_READABLE : VU_FILE_WRITABLE;
            c_mode[length++] = *p;
            break;
        case '+':
            // The plus must follow the access letter, directly or after a p: "rp+" passes, "+r"
            // doesn't.
            if (!access || plus) return false;
            plus = true;
            mode |= VU_FILE_READABLE | VU_FILE_WRITABLE;
            c_mode[length++] = '+';
            break;
        case 'p':
            if (keep) return false;
            // The p goes only into the bits, never into c_mode, as it isn't a C library mode
            // letter. So c_mode needs at most two letters and the terminator.
            keep = true;
            mode |= VU_FILE_KEEP_OPEN;
            break;
        default: return false;
        }
    }
    // Catches the empty text and a lone "p", which name no access.
    if (!access) return false;
    c_mode[length] = '\0';
    *mode_bits = mode;
    return true;
}

void install_vufiles_builtins() {
    // The numbers are resolved at compile time, so a name absent from the built-in table stops the
    // build.
    set_builtin_handler(builtin_number("open"), builtin_open);
    set_builtin_handler(builtin_number("close"), builtin_close);
    set_builtin_handler(builtin_number("fputs"), builtin_fputs);
    set_builtin_handler(builtin_number("fputc"), builtin_fputc);
    set_builtin_handler(builtin_number("fgetc"), builtin_fgetc);
    set_builtin_handler(builtin_number("ungetc"), builtin_ungetc);
    set_builtin_handler(builtin_number("fseek"), builtin_fseek);
    set_builtin_handler(builtin_number("ftell"), builtin_ftell);
    set_builtin_handler(builtin_number("fflush"), builtin_fflush);
    set_builtin_handler(builtin_number("feof"), builtin_feof);
    // Handlers may be installed repeatedly, but atexit would run the function once per
    // registration.
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(close_at_exit);
    }
    // Set-up reads the user directory, user id and redirect count from the player state. Before
    // this phase it is left to a later call, such as the first file built-in.
    if (player_state().phase >= PHASE_DEVICES) init_vu_files();
}
