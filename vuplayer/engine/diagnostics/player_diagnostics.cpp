// The fatal error line of the virtual user and the one path that ends it:
// class and phase words, the catalog message, the errno text of system
// errors, then vu_exit (or, in a child of a device line, an immediate exit).
#include "vuplayer/engine/diagnostics/player_diagnostics.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/msgcat/msgcat.h"
#include "platform/vusvc/vusvc.h"
#include "vuplayer/engine/diagnostics/player_state.h"
#include "vuplayer/engine/diagnostics/readonly_numbers.h"

namespace {

// Formats a fatal error as one report on the user's error stream and then ends the process, or
// prints a warning and returns. The public error functions share one body: save errno, choose the
// class, print, finish. The class is kept in a file-wide variable that the printing and finishing
// steps read, so it must be chosen first. The player state supplies the phase, which decides both
// whether a source location is printed and which way out is taken. Registered handlers may replace
// either exit.
constexpr int LINE_CHILD_END_CODE = 102;

int error_class = CLASS_USER;
FatalExitHandler fatal_exit_handler = nullptr;
FatalExitHandler line_child_exit_handler = nullptr;

[[noreturn]] void default_fatal_exit(int status) {
    std::fflush(nullptr);
    std::exit(status);
}

// Fetched for every line: "-r" may redirect the user's error stream.
std::FILE *error_stream() {
    std::FILE *stream = tss_getstderr();
    return stream != nullptr ? stream : stderr;
}

// Goes by the word, so each phase that phase_word does not list counts as runtime; rewording its
// default would stop source locations from being printed.
bool runtime_phase(int phase) { return std::strcmp(phase_word(phase), "runtime") == 0; }

// Prints everything of the error line up to the message's own text.
void print_line_head(std::FILE *stream, int set, int subset, int number) {
    const PlayerState &state = player_state();
    char user_part[16] = "";
    // User 7 prints as " #007"; an id outside 1 to 999 leaves this part empty.
    if (state.user_id >= 1 && state.user_id <= 999)
        std::snprintf(user_part, sizeof user_part, " #%03ld", state.user_id);
    std::fflush(stream);
    std::fprintf(stream, "%s%s: %s %s %s error: ", state.program_name.c_str(), user_part, "fatal",
                 class_word(error_class), phase_word(state.phase));
    if (runtime_phase(state.phase)) {
        const char *task = tss_ivget_str(iv::task_file);
        std::fprintf(stream, "%s: ", task != nullptr ? task : "");
        print_source_location(stream);
    } else {
        // Outside runtime there is no script location, so the catalog message starts on a line of
        // its own.
        std::fputc('\n', stream);
    }
    std::string identity = mc_get_msg_identity(0, set, subset, number);
    std::fprintf(stream, "%s: ", identity.c_str());
}

void vprint_error(int set, int subset, int number, int saved_errno, std::va_list args) {
    std::FILE *stream = error_stream();
    print_line_head(stream, set, subset, number);
    std::string text = mc_get_msg_text(set, subset, number);
    // The catalog text is itself the format, so the caller's arguments must match its conversions
    // in number and type.
    std::vfprintf(stream, text.c_str(), args);
    if (error_class == CLASS_SYSTEM)
        std::fprintf(stream, ", %s\n", errno_text(saved_errno).c_str());
    else
        std::fputc('\n', stream);
    std::fflush(stream);
}

// SUBSET_USER and unknown subsets leave the class as it stands, which is user until an earlier
// error has changed it. A system error with errno 0 becomes class user, so no errno text follows
// its message.
void choose_class(int subset, int saved_errno) {
    if (subset == SUBSET_PROGRAM)
        error_class = CLASS_PROGRAM;
    else if (subset == SUBSET_SUT)
        error_class = CLASS_SUT;
    else if (subset == SUBSET_SYSTEM)
        error_class = saved_errno != 0 ? CLASS_SYSTEM : CLASS_USER;
}

// Ends the user after the line was printed.
[[noreturn]] void finish_fatal() {
    PlayerState &state = player_state();
    // An SUT error leaves this mark untouched; the other classes set it before any exit handler
    // runs.
    if (error_class != CLASS_SUT) state.stopped_by_non_sut_error = true;
    if (state.phase == PHASE_LINE_CHILD) {
        tss_log_user_end(LINE_CHILD_END_CODE);
        if (line_child_exit_handler != nullptr) line_child_exit_handler(-1);
        std::fflush(nullptr);
        // Ends the child with status 255 (-1 & 0xff). _Exit runs no atexit handlers or static
        // destructors and need not flush streams, hence the fflush before it.
        std::_Exit(-1 & 0xff);
    }
    // Changed only after the line was printed, so the line still names the phase in which the
    // error arose.
    state.phase = PHASE_ENDING;
    if (fatal_exit_handler != nullptr) fatal_exit_handler(-1);
    // Reached when no handler is registered or when one returns, so the [[noreturn]] promise
    // holds.
    default_fatal_exit(-1);
}

}  // namespace

// A macro because va_start must stand in the variadic function itself. errno is saved before
// anything else, since the catalog and stream calls that follow may change it.
#define ZR_FATAL_BODY(set, subset, number)                \
    int saved_errno = errno;                              \
    choose_class(subset, saved_errno);                    \
    std::va_list args;                                    \
    va_start(args, number);                               \
    vprint_error(set, subset, number, saved_errno, args); \
    va_end(args);                                         \
    finish_fatal()

void program_error(int number, ...) { ZR_FATAL_BODY(CATALOG_SET_VU, SUBSET_PROGRAM, number); }
void user_error(int number, ...) { ZR_FATAL_BODY(CATALOG_SET_VU, SUBSET_USER, number); }
void system_error(int number, ...) { ZR_FATAL_BODY(CATALOG_SET_VU, SUBSET_SYSTEM, number); }
void sut_error(int number, ...) { ZR_FATAL_BODY(CATALOG_SET_VU, SUBSET_SUT, number); }
void report_error(int set, int subset, int number, ...) { ZR_FATAL_BODY(set, subset, number); }

// Unlike the fatal errors, leaves the class and phase alone and returns to the caller.
void player_warning(int subset, int number, ...) {
    const PlayerState &state = player_state();
    std::FILE *stream = error_stream();
    char user_part[16] = "";
    if (state.user_id >= 1 && state.user_id <= 999)
        std::snprintf(user_part, sizeof user_part, " #%03ld", state.user_id);
    std::string identity = mc_get_msg_identity(0, CATALOG_SET_VU, subset, number);
    std::fprintf(stream, "%s%s: warning: %s: ", state.program_name.c_str(), user_part, identity.c_str());
    std::string text = mc_get_msg_text(CATALOG_SET_VU, subset, number);
    std::va_list args;
    va_start(args, number);
    std::vfprintf(stream, text.c_str(), args);
    va_end(args);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// The text comes back with its printf conversions unfilled.
std::string catalog_text(int subset, int number) {
    std::string identity = mc_get_msg_identity(0, CATALOG_SET_VU, subset, number);
    std::string text = mc_get_msg_text(CATALOG_SET_VU, subset, number);
    return identity + ": " + text;
}

std::string errno_text(int value) {
    if (value == 0) return "";
    // Gives null for a number the C library does not know, such as 9999, which then yields "System
    // Errno = 9999"; the width of three is only a minimum.
    if (const char *text = strerrordesc_np(value)) return text;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "System Errno = %03d", value);
    return buffer;
}

const char *phase_word(int phase) {
    switch (phase) {
    case PHASE_STARTING:
    case PHASE_DEVICES:
    case PHASE_LINE_CHILD: return "initialization";
    case PHASE_ARGUMENTS: return "argument parsing";
    case PHASE_SCRIPT_INIT: return "script initialization";
    case PHASE_COMPILATION: return "compilation";
    default: return "runtime";
    }
}

const char *class_word(int error_class_value) {
    // Indexed by ErrorClass, so the order must follow that enum.
    static const char *const words[] = {"program", "user", "system", "SUT"};
    if (error_class_value < 0 || error_class_value > 3) return "user";
    return words[error_class_value];
}

int last_error_class() { return error_class; }

// Passing null brings back the default exit.
void set_fatal_exit_handler(FatalExitHandler handler) { fatal_exit_handler = handler; }
void set_line_child_exit_handler(FatalExitHandler handler) { line_child_exit_handler = handler; }

void check_services() {
    char text[TSS_ERROR_TEXT_SIZE];
    int size = 0;
    int code = TSSErrorDetail(text, &size);
    if (code < 0) {
        // The reported size places the terminating zero, so a size equal to the buffer's is
        // refused too: it would write one byte past the end. The message then carries an empty
        // text.
        if (size < 0 || size >= TSS_ERROR_TEXT_SIZE) size = 0;
        text[size] = 0;
        program_error(262, code, text);
    }
}
