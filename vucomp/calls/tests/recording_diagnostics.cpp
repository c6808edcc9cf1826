// The recording stand-in for vucomp/driver/diagnostics.h used by the symbol
// and call tests; texts come from the real catalog (identity 15), so a
// conversion that does not match its caller shows in the recorded text.
#include "vucomp/calls/tests/recording_diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "platform/msgcat/msgcat.h"
#include "vucomp/driver/diagnostics.h"

namespace {

std::vector<RecordedDiagnostic> diagnostics;
// Kept apart from the list because warnings are recorded there too but must not count as errors.
int errors = 0;

std::string format_text(int set, int subset, int number, va_list args) {
    // The static's initialiser selects the catalog once, when the first text is formatted; the
    // comma expression merely gives it a value.
    static bool selected = (mc_set_pid(15), true);
    (void)selected;
    char buffer[1024];
    // Text beyond 1023 characters is cut off, and the returned string is a copy that outlives the
    // buffer.
    std::vsnprintf(buffer, sizeof buffer, mc_get_msg_text(set, subset, number), args);
    return buffer;
}

[[noreturn]] void fatal(int set, int subset, int number, va_list args) {
    std::string text = format_text(set, subset, number, args);
    // Death tests match this form, for example "fatal 3/6/133: ", so set, subset and number must
    // keep their order.
    std::fprintf(stderr, "fatal %d/%d/%d: %s\n", set, subset, number, text.c_str());
    // _exit does not flush stdio buffers, so the message is flushed first.
    std::fflush(stderr);
    _exit(255);
}

}  // namespace

const std::vector<RecordedDiagnostic> &recorded_diagnostics() { return diagnostics; }

void clear_recorded_diagnostics() {
    diagnostics.clear();
    errors = 0;
}

std::string recorded_numbers() {
    std::string numbers;
    for (const RecordedDiagnostic &d : diagnostics) {
        if (!numbers.empty()) numbers += ' ';
        // An error 3 followed by an error 4 gives "E3 E4".
        numbers += d.kind + std::to_string(d.number);
    }
    return numbers;
}

int error_count() { return errors; }

void report_warning(int number, ...) {
    va_list args;
    va_start(args, number);
    // The subset separates the kinds of message: 4 for warnings, 5 for errors, 6 for user errors
    // and 9 for program errors.
    diagnostics.push_back({'W', number, format_text(3, 4, number, args)});
    va_end(args);
}

void report_error(int number, ...) {
    va_list args;
    va_start(args, number);
    diagnostics.push_back({'E', number, format_text(3, 5, number, args)});
    va_end(args);
    ++errors;
}

void user_error(int set, int number, ...) {
    va_list args;
    va_start(args, number);
    // fatal never returns, so no va_end follows.
    fatal(set, 6, number, args);
}

void program_error(int set, int number, ...) {
    va_list args;
    va_start(args, number);
    fatal(set, 9, number, args);
}
