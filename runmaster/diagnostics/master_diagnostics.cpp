// The run master's printers, fatal lines, warnings and workload diagnostics.
// Every text is formatted once and then handed to the console stream (when
// the output rule allows), the master log and, for diagnostic pieces in
// launch mode, the launch pipe.
#include "runmaster/diagnostics/master_diagnostics.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/msgcat/msgcat.h"
#include "runmaster/diagnostics/master_log.h"
#include "runmaster/diagnostics/master_settings.h"

namespace {

// Text is formatted into a string and passed to emit, which applies the console rule, copies it to
// the master log and may hand it to the launch sink. The fatal functions settle the error class,
// then print a header, a body and an end line and leave through master_terminate. Workload
// diagnostics put the shared file name and line in front of their text and feed the shared
// counters; too many errors turn into a fatal error. This state is plain module data with no
// locking.
enum ErrorClass { CLASS_PROGRAM = 0, CLASS_USER = 1, CLASS_SYSTEM = 2 };
const char *const kClassNames[] = {"program", "user", "system"};

// The workload error count never passes this: the 50th ends the program.
constexpr int kMaxWorkloadErrors = 50;
constexpr std::size_t kMaxFileNameLength = 255;

// Stays as the last fatal call left it. The user-error functions print it without setting it, so
// after a handler that throws, the next one still shows the earlier class.
int error_class = CLASS_USER;
int error_count = 0;
int warning_count = 0;
// Copied from errno before printing starts, because the writes in between may change errno. Read
// only when the class is system.
int saved_errno = 0;
std::string file_name;
int line_number = 0;
TerminationHandler termination_handler = nullptr;
LaunchMessageSink launch_sink = nullptr;

// Measures first, then writes. The measuring pass uses a copy because a va_list can be walked only
// once. An empty result and a formatting failure (n negative) both give an empty string. The
// second call passes size() + 1 so that the terminating null lands on the string's own terminator
// and the last character is not cut.
std::string vformat(const char *format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return std::string();
    std::string text(static_cast<std::size_t>(n), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

bool console_allowed() { return !master_launch_mode() && !side_command_running(); }

// The output rule shared by every printer.
void emit(std::FILE *console, const std::string &text, bool to_launch_pipe) {
    if (console_allowed()) {
        std::fwrite(text.data(), 1, text.size(), console);
        if (console == stderr) std::fflush(stderr);
    }
    // Outside the console test, so the log also receives what launch mode or a side command keeps
    // off the console.
    write_master_log(text.data(), text.size());
    // Launch mode also closes the console, so a text goes to the console or to the sink, never to
    // both.
    if (to_launch_pipe && master_launch_mode() && launch_sink != nullptr) launch_sink(text.c_str());
}

void piece(const std::string &text) { emit(stderr, text, true); }

// Start-up and initialisation share one name; the user and run phases and termination (6, 7, 8 and
// -1) all fall through to "runtime".
const char *phase_name(int phase) {
    switch (phase) {
    case PHASE_START:
    case PHASE_INITIALISATION: return "initialization";
    case PHASE_COMMAND_LINE: return "argument parsing";
    case PHASE_SUITE_CONVERSION: return "suite processing";
    case PHASE_WORKLOAD_READING: return "workload parsing";
    default: return "runtime";
    }
}

[[noreturn]] void end_program() { master_terminate(-1); }

// The fatal line: "ZRmaster: fatal <class> <phase> error: ", then the body.
void fatal_header() {
    // Counted before anything is printed, so the termination handler already finds this error in
    // the count.
    ++error_count;
    // For a user error in phase 4 this gives "ZRmaster: fatal user workload parsing error: ".
    piece(std::string(master_program_name()) + ": fatal " + kClassNames[error_class] + " " +
          phase_name(master_phase()) + " error: ");
    piece("\n");
}

// Uses up args; the caller may only call va_end on it afterwards.
void catalog_body(int set, int subset, int number, va_list args) {
    piece(std::string(mc_get_msg_identity(0, set, subset, number)) + " ");
    std::string format = mc_get_msg_text(set, subset, number);
    piece(vformat(format.c_str(), args));
}

// A system error ends with its text, for example ", No such file or directory" for error number 2;
// the other classes end with the newline alone.
void fatal_end_line() {
    if (error_class == CLASS_SYSTEM)
        piece(std::string(", ") + system_error_text(saved_errno) + "\n");
    else
        piece("\n");
}

// Class "system" with the error number saved, or "user" when there is none.
void take_system_class(int error_number) {
    if (error_number != 0) {
        error_class = CLASS_SYSTEM;
        saved_errno = error_number;
    } else {
        error_class = CLASS_USER;
    }
}

[[noreturn]] void fatal_catalog(int set, int subset, int number, va_list args) {
    fatal_header();
    catalog_body(set, subset, number, args);
    fatal_end_line();
    end_program();
}

void count_workload_error() {
    // With 49 errors counted, the next one enters this branch. The count is set to 49 and
    // fatal_header raises it to 50, so it ends at exactly 50 even if count_master_error had
    // already pushed it further. The fatal call does not return.
    if (error_count + 1 >= kMaxWorkloadErrors) {
        error_count = kMaxWorkloadErrors - 1;
        master_fatal_user(5, kMaxWorkloadErrors);
    }
    ++error_count;
}

std::string position_prefix() { return file_name + "(" + std::to_string(line_number) + "): "; }

void workload_message_v(int level, int number, va_list args) {
    // Tested before formatting and counting, so a hidden warning leaves no trace in the warning
    // count.
    if (level > workload_warning_level()) return;
    int group = level == 0 ? 5 : 4;
    std::string line = position_prefix();
    line += mc_get_msg_identity(0, 1, group, number);
    line += level == 0 ? " " : " warning: ";
    std::string format = mc_get_msg_text(1, group, number);
    line += vformat(format.c_str(), args);
    line += "\n";
    // Sent as one piece, and before counting, so the text of the 50th error appears ahead of the
    // fatal line it causes.
    piece(line);
    if (level == 0)
        count_workload_error();
    else
        ++warning_count;
}

}  // namespace

// ---- printers ----

#define FORMAT_AND_EMIT(console, pipe)            \
    do {                                          \
        va_list args;                             \
        va_start(args, format);                   \
        std::string text = vformat(format, args); \
        va_end(args);                             \
        emit(console, text, pipe);                \
    } while (0)

// The printers that pass false never reach the launch sink; in launch mode their text goes to the
// log alone.
void master_print(const char *format, ...) { FORMAT_AND_EMIT(stderr, false); }
void master_trace(const char *format, ...) { FORMAT_AND_EMIT(stderr, false); }
void master_verbose(const char *format, ...) { FORMAT_AND_EMIT(stdout, false); }
void master_help(const char *format, ...) { FORMAT_AND_EMIT(stdout, false); }
void master_info(const char *format, ...) { FORMAT_AND_EMIT(stdout, false); }
void master_diag_piece(const char *format, ...) { FORMAT_AND_EMIT(stderr, true); }

void master_debug(const char *format, ...) {
    if (master_debug_level() < 1) return;
    FORMAT_AND_EMIT(stderr, false);
}

// ---- fatal errors ----

void master_fatal_internal(int set, int number, ...) {
    error_class = CLASS_PROGRAM;
    va_list args;
    va_start(args, number);
    fatal_catalog(set, 9, number, args);
}

void master_fatal_system(int set, int number, ...) {
    // Must come before any call that could change errno. A value left over from an earlier failure
    // would also select class system.
    take_system_class(errno);
    va_list args;
    va_start(args, number);
    fatal_catalog(set, 8, number, args);
}

void master_fatal_literal(const char *format, ...) {
    take_system_class(errno);
    fatal_header();
    va_list args;
    va_start(args, format);
    piece(vformat(format, args));
    va_end(args);
    fatal_end_line();
    end_program();
}

void master_fatal_user(int number, ...) {
    va_list args;
    va_start(args, number);
    fatal_catalog(1, 6, number, args);
}

void master_fatal_user_set(int set, int number, ...) {
    va_list args;
    va_start(args, number);
    fatal_catalog(set, 6, number, args);
}

// ---- counted and uncounted messages ----

void master_warning(int number, ...) {
    // Counted whatever the workload warning level is, unlike workload_warning.
    ++warning_count;
    va_list args;
    va_start(args, number);
    catalog_body(1, 4, number, args);
    va_end(args);
    piece("\n");
}

void master_report(int number, ...) {
    va_list args;
    va_start(args, number);
    std::string identity = std::string(mc_get_msg_identity(0, 1, 4, number)) + " ";
    std::string format = mc_get_msg_text(1, 4, number);
    std::string text = vformat(format.c_str(), args) + "\n";
    va_end(args);
    // Passes false because the sink gets identity and text as two messages below; true would send
    // the joined line as well.
    emit(stderr, identity + text, false);
    if (master_launch_mode() && launch_sink != nullptr) {
        launch_sink(identity.c_str());
        launch_sink(text.c_str());
    }
}

void master_user_error_text(int number, ...) {
    va_list args;
    va_start(args, number);
    catalog_body(1, 6, number, args);
    va_end(args);
    piece("\n");
}

// ---- workload diagnostics ----

void workload_diagnostic(int level, const char *format, ...) {
    if (level > workload_warning_level()) return;
    va_list args;
    va_start(args, format);
    std::string line = position_prefix() + (level == 1 ? "warning: " : "") + vformat(format, args) + "\n";
    va_end(args);
    piece(line);
    if (level == 0)
        count_workload_error();
    else
        ++warning_count;
}

void workload_message(int level, int number, ...) {
    va_list args;
    va_start(args, number);
    workload_message_v(level, number, args);
    va_end(args);
}

void workload_error(int number, ...) {
    va_list args;
    va_start(args, number);
    workload_message_v(0, number, args);
    va_end(args);
}

void workload_warning(int number, ...) {
    va_list args;
    va_start(args, number);
    workload_message_v(1, number, args);
    va_end(args);
}

void set_diagnostic_file_name(const char *name) {
    // Works on a copy, and null becomes an empty name. The quote cut comes first, so a.wdl" 2 is
    // stored as a.wdl and the length limit applies to what remains.
    std::string text = name != nullptr ? name : "";
    std::size_t quote = text.find('"');
    if (quote != std::string::npos) text.resize(quote);
    if (text.size() > kMaxFileNameLength) text.resize(kMaxFileNameLength);
    file_name = text;
}

// The pointer holds only until the next set_diagnostic_file_name.
const char *diagnostic_file_name() { return file_name.c_str(); }
// A reference to the variable position_prefix reads, so a change by the scanner shows in the next
// diagnostic.
int &diagnostic_line() { return line_number; }

const char *system_error_text(int error_number) {
    // One buffer per thread; the next unknown number on the same thread overwrites the text
    // returned earlier.
    static thread_local char buffer[64];
    if (error_number == 0) return "";
    if (const char *known = strerrordesc_np(error_number)) return known;
    std::snprintf(buffer, sizeof buffer, "System Errno = %3d", error_number);
    return buffer;
}

int master_error_count() { return error_count; }
int master_warning_count() { return warning_count; }
void count_master_error() { ++error_count; }

void set_termination_handler(TerminationHandler handler) { termination_handler = handler; }

void master_terminate(int reason) {
    // The handler may throw to leave. If it returns, the exit below still ends the process, which
    // keeps the noreturn promise.
    if (termination_handler != nullptr) termination_handler(reason);
    std::exit(reason);
}
void set_launch_message_sink(LaunchMessageSink sink) { launch_sink = sink; }

int read_script_exact(void *buffer, std::size_t item_size, std::size_t count, std::FILE *stream, const char *name,
                      std::uint32_t last_header_word) {
    constexpr std::uint32_t kHeaderMask = 0x5FC07FC0u;
    std::size_t got = std::fread(buffer, item_size, count, stream);
    // A count of 0 succeeds too, since fread then returns 0.
    if (got == count) return 1;
    // A short count alone does not tell a read error from the end of the file, so the error flag
    // decides.
    if (std::ferror(stream)) master_fatal_system(1, 162, name);
    // A last header word of 0x40 shares a bit with the mask and gives 166; 0x3F shares none and
    // gives 165.
    workload_error((last_header_word & kHeaderMask) != 0 ? 166 : 165, name);
    // Closed here only after a short read, so the caller must not close it again; after a return
    // of 1 the stream is still open and the caller's.
    std::fclose(stream);
    return 0;
}

void reset_master_diagnostics_for_tests() {
    error_class = CLASS_USER;
    error_count = 0;
    warning_count = 0;
    saved_errno = 0;
    file_name.clear();
    line_number = 0;
    termination_handler = nullptr;
    launch_sink = nullptr;
}
