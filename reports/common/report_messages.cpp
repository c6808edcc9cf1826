// Catalog messages and counted system errors on the host channel. Catalog
// texts are formats the catalog owns: the caller's arguments are applied to
// them, never a text taken from the command line or a log.
#include "reports/common/report_messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/msgcat/msgcat.h"
#include "reports/common/gui_link.h"
#include "reports/common/progress.h"

namespace {

constexpr int kMessageSet = 5;
constexpr int kErrorSubset = 9;
constexpr int kWarningSubset = 4;
constexpr int kSystemErrorLimit = 8;

// Stands in messages until set_program_name is called with a non-null path.
std::string name = "report";
uint16_t error_count = 0;
uint16_t system_errors = 0;

// Formats in two passes: the first only measures, the second writes into a string of exactly that
// length. The measuring pass uses its own copy because vsnprintf uses up the va_list it is given.
// An empty result or a formatting error gives an empty string.
std::string vformat(const char *format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    // The extra byte of room is for the NUL, which lands on the string's own terminator.
    std::vsnprintf(out.data(), out.size() + 1, format, args);
    return out;
}

// The caller's format (a literal of the program) applied to one text.
std::string format_one(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = vformat(format, args);
    va_end(args);
    return out;
}

// Takes the caller's started va_list and uses it up; the caller still ends it. The percent sent
// along is the last one reported, so a message never moves the progress.
void send_catalog(char code, int subset, int number, va_list args) {
    std::string message = mc_get_msg_identity(0, kMessageSet, subset, number);
    message += ' ';
    message += vformat(mc_get_msg_text(kMessageSet, subset, number), args);
    gui_link_send(code, progress_get(), message);
}

}  // namespace

// Both slash kinds separate components: "/opt/bin/status" gives "status", and a path ending in a
// separator gives an empty name. A null invocation keeps the name as it was.
void set_program_name(const char *invocation) {
    if (!invocation) return;
    const char *last = invocation;
    for (const char *p = invocation; *p; ++p)
        if (*p == '/' || *p == '\\') last = p + 1;
    name = last;
}

const char *program_name() { return name.c_str(); }

void msg_error(int number, ...) {
    va_list args;
    va_start(args, number);
    send_catalog(GUI_LINK_ERROR, kErrorSubset, number, args);
    va_end(args);
    ++error_count;
    // Cleared so that a later error_with_errno does not add the system text of an older failure.
    errno = 0;
}

void msg_warning(int number, ...) {
    va_list args;
    va_start(args, number);
    send_catalog(GUI_LINK_WARNING, kWarningSubset, number, args);
    va_end(args);
    errno = 0;
}

void error_with_errno(const char *format, const char *argument, bool with_system_text) {
    // Read before anything else, because formatting and sending may change errno.
    int saved = errno;
    // A null argument becomes an empty text, since "%s" must not be given a null pointer.
    std::string message = format_one(format, argument ? argument : "");
    std::string suffix;
    if (with_system_text && saved > 0) {
        suffix = "(";
        suffix += std::strerror(saved);
        suffix += ")";
    }
    // The space before the suffix is there even when the suffix is empty, so a line without system
    // text ends in " \n".
    std::string line = name + ": " + message + " " + suffix + "\n";
    gui_link_send(GUI_LINK_ERROR, progress_get(), line);
    errno = 0;
    // The error's own line has gone out by now; the eighth call adds the closing line and does not
    // return.
    if (++system_errors == kSystemErrorLimit) {
        gui_link_send(GUI_LINK_ERROR, progress_get(), name + ": too many errors encountered\n");
        fatal_exit();
    }
}

uint16_t catalog_error_count() { return error_count; }
uint16_t system_error_count() { return system_errors; }

// The done message must go out before std::exit, which does not return. A POSIX parent sees the
// status -1 as 255.
void fatal_exit() {
    progress_done();
    std::exit(-1);
}

// The catalog text is passed as data, not as the format, so a "%s" inside it comes out unchanged.
// Output longer than room - 1 characters is cut and still terminated.
void format_catalog_message(int subset, int number, char *out, std::size_t room) {
    std::snprintf(out, room, "%s %s", mc_get_msg_identity(0, kMessageSet, subset, number),
                  mc_get_msg_text(kMessageSet, subset, number));
}

void reset_message_counts() {
    error_count = 0;
    system_errors = 0;
}
