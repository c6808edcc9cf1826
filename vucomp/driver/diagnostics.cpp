// The compiler's diagnostic printers: source-form warnings and errors, debug
// lines and the fatal line. Each text is built whole from the catalog and
// then written once, as a listing record or on standard error.
#include "vucomp/driver/diagnostics.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/msgcat/msgcat.h"
#include "vucomp/driver/listing_channel.h"
#include "vucomp/lexer/source_position.h"

namespace {

// The 50th error is itself printed and counted before the limit message ends the run.
constexpr int max_errors = 50;
constexpr int error_limit_message = 130;

int phase = PHASE_STARTUP;
// Set by the fatal functions just before they print, except report_fatal, which prints whatever
// class is in force.
int error_class = CLASS_USER;
int warning_level = 1;
int errors = 0;
std::string program_name = "vucomp";

const char *phase_name(int p) {
    switch (p) {
    case PHASE_STARTUP:
    case PHASE_INIT: return "initialization";
    case PHASE_ARGUMENTS: return "argument parsing";
    case PHASE_COMPILE: return "compilation";
    // PHASE_FATAL has no case of its own and lands here, so a failure during the exit is shown as
    // "runtime" together with the source position.
    default: return "runtime";
    }
}

const char *class_name(int c) {
    switch (c) {
    case CLASS_PROGRAM: return "program";
    case CLASS_SYSTEM: return "system";
    case CLASS_SUT: return "SUT";
    default: return "user";
    }
}

void append_vformat(std::string &out, const char *format, va_list args) {
    va_list copy;
    // vsnprintf uses up the va_list it is given, so the measuring pass works on a copy and the
    // real pass on args. The caller must not read args again afterwards.
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A formatting failure (negative) or an empty result adds nothing to the text.
    if (length <= 0) return;
    std::size_t at = out.size();
    // vsnprintf also writes a closing NUL, so room for one more byte is made and then cut off.
    // Appending "abc" grows the string by 4 and then shrinks it to 3 added bytes.
    out.resize(at + static_cast<std::size_t>(length) + 1);
    std::vsnprintf(out.data() + at, static_cast<std::size_t>(length) + 1, format, args);
    out.resize(at + static_cast<std::size_t>(length));
}

void append_format(std::string &out, const char *format, ...) {
    va_list args;
    va_start(args, format);
    append_vformat(out, format, args);
    va_end(args);
}

// "%s: " with the message's identity, then its text filled with the
// arguments. The identity is copied first: the catalog may reuse its buffer.
void append_message(std::string &out, int set, int subset, int number, va_list args) {
    append_format(out, "%s: ", mc_get_msg_identity(0, set, subset, number));
    append_vformat(out, mc_get_msg_text(set, subset, number), args);
}

void append_position(std::string &out) {
    const char *name = current_source_name();
    if (source_position_known() && name[0] != '\0') append_format(out, "%s, ", name);
    append_format(out, "line %d\n\t", current_line());
}

void vreport_diagnostic(int level, int set, int number, va_list args) {
    // With "-w 0" a level 1 warning stops here, before any text is built; an error has level 0 and
    // passes at either setting.
    if (level > warning_level) return;
    std::string text;
    append_format(text, "%s(%d): %s", current_source_name(), current_line(), level == 1 ? "warning: " : "");
    append_message(text, set, level == 1 ? 4 : 5, number, args);
    text += '\n';
    write_diagnostic(level == 1 ? LISTING_WARNING : LISTING_ERROR, text);
    // The level test comes first, so warnings never raise the count. At the limit user_error ends
    // the process, and control does not come back to the caller's va_end.
    if (level == 0 && ++errors >= max_errors) user_error(3, error_limit_message, max_errors);
}

// Shared end of the five fatal functions. They pass errno as saved on entry, because building the
// text calls the catalog and formatting functions, which may change it before strerror is reached.
[[noreturn]] void vreport_fatal(int set, int subset, int number, int saved_errno, va_list args) {
    std::string text;
    // For a bad option this gives "vucomp: fatal user argument parsing error: ", with the numbered
    // message on the next line.
    append_format(text, "%s%s: %s %s %s error: ", program_name.c_str(), "", "fatal", class_name(error_class),
                  phase_name(phase));
    if (std::strcmp(phase_name(phase), "runtime") == 0)
        append_position(text);
    else
        text += '\n';
    append_message(text, set, subset, number, args);
    if (error_class == CLASS_SYSTEM)
        append_format(text, ", %s\n", saved_errno != 0 ? std::strerror(saved_errno) : "");
    else
        text += '\n';
    write_diagnostic(LISTING_FATAL, text);
    // Must come before cleanup_exit: closing the outputs there can fail and enter this function
    // again through system_error, and that second line then carries the runtime form.
    phase = PHASE_FATAL;
    cleanup_exit(-1);
}

}  // namespace

void set_compiler_phase(int p) { phase = p; }
int compiler_phase() { return phase; }
void set_program_name(const char *name) { program_name = name != nullptr ? name : ""; }
void set_warning_level(int level) { warning_level = level; }
int error_count() { return errors; }

void reset_diagnostics_for_tests() {
    phase = PHASE_STARTUP;
    error_class = CLASS_USER;
    warning_level = 1;
    errors = 0;
    program_name = "vucomp";
}

void report_diagnostic(int level, int set, int number, ...) {
    va_list args;
    va_start(args, number);
    vreport_diagnostic(level, set, number, args);
    va_end(args);
}

void report_warning(int number, ...) {
    va_list args;
    va_start(args, number);
    vreport_diagnostic(1, 3, number, args);
    va_end(args);
}

void report_error(int number, ...) {
    va_list args;
    va_start(args, number);
    vreport_diagnostic(0, 3, number, args);
    va_end(args);
}

// Debug lines ignore the warning level and do not touch the error count.
void report_debug(const char *format, ...) {
    std::string text;
    append_position(text);
    text += "debug: ";
    va_list args;
    va_start(args, format);
    append_vformat(text, format, args);
    va_end(args);
    text += '\n';
    write_diagnostic(LISTING_DEBUG, text);
}

void report_fatal(int set, int subset, int number, ...) {
    // Read before anything else can overwrite it.
    int saved_errno = errno;
    va_list args;
    va_start(args, number);
    // No va_end follows, since vreport_fatal never returns.
    vreport_fatal(set, subset, number, saved_errno, args);
}

void user_error(int set, int number, ...) {
    error_class = CLASS_USER;
    va_list args;
    va_start(args, number);
    vreport_fatal(set, 6, number, 0, args);
}

void system_error(int set, int number, ...) {
    int saved_errno = errno;
    // With errno 0 the line is classed "user" and has no reason text; with ENOENT it is classed
    // "system" and ends in the strerror text. Callers that need a true reason therefore clear
    // errno before the operation that may fail.
    error_class = saved_errno != 0 ? CLASS_SYSTEM : CLASS_USER;
    va_list args;
    va_start(args, number);
    vreport_fatal(set, 8, number, saved_errno, args);
}

void program_error(int set, int number, ...) {
    error_class = CLASS_PROGRAM;
    va_list args;
    va_start(args, number);
    vreport_fatal(set, 9, number, 0, args);
}

void sut_error(int set, int number, ...) {
    error_class = CLASS_SUT;
    va_list args;
    va_start(args, number);
    vreport_fatal(set, 7, number, 0, args);
}
