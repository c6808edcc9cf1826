// The recording diagnostics of the module tests.
#include "vucomp/testing/recording_diagnostics.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "platform/msgcat/msgcat.h"
#include "vucomp/driver/diagnostics.h"

namespace {

// Keeps the warnings and errors reported through the driver's interface in one list that tests can
// read back, and turns fatal ones into process exit 255. A report goes through record, which asks
// the line source for a line and formats the catalog text at once. List and error count are shared
// by the process, so a test clears them before it looks at its own reports; the line source
// outlives that clearing.
std::vector<RecordedDiagnostic> diagnostics;
int errors = 0;
int (*line_source)() = nullptr;

std::string format_text(int set, int subset, int number, va_list args) {
    // The static initializer runs on the first message only, so a later mc_set_pid call elsewhere
    // is not overridden.
    static const bool selected = (mc_set_pid(15), true);
    (void)selected;
    char buffer[4096];
    std::vsnprintf(buffer, sizeof buffer, mc_get_msg_text(set, subset, number), args);
    return buffer;
}

[[noreturn]] void fatal(int set, int subset, int number, va_list args) {
    std::string text = format_text(set, subset, number, args);
    std::fprintf(stderr, "fatal %d/%d/%d: %s\n", set, subset, number, text.c_str());
    std::fflush(stderr);
    // _exit runs no exit handlers or static destructors and flushes no streams, hence the flush
    // before it.
    _exit(255);
}

void record(char kind, int subset, int number, va_list args) {
    int line = line_source != nullptr ? line_source() : 0;
    diagnostics.push_back({kind, number, line, format_text(3, subset, number, args)});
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
        // Adding a char to a std::string gives text, so 'W' and 1 become "W1", not a sum.
        numbers += d.kind + std::to_string(d.number);
    }
    return numbers;
}

std::string recorded_summary() {
    std::string summary;
    for (const RecordedDiagnostic &d : diagnostics) {
        if (!summary.empty()) summary += ' ';
        summary += d.kind + std::to_string(d.number) + '@' + std::to_string(d.line);
    }
    return summary;
}

void set_recorded_line_source(int (*source)()) { line_source = source; }

int error_count() { return errors; }

void report_warning(int number, ...) {
    va_list args;
    va_start(args, number);
    record('W', 4, number, args);
    va_end(args);
}

void report_error(int number, ...) {
    va_list args;
    va_start(args, number);
    record('E', 5, number, args);
    va_end(args);
    // Only errors count; warnings leave error_count unchanged.
    ++errors;
}

void user_error(int set, int number, ...) {
    va_list args;
    va_start(args, number);
    fatal(set, 6, number, args);
}

void system_error(int set, int number, ...) {
    va_list args;
    va_start(args, number);
    fatal(set, 8, number, args);
}

void program_error(int set, int number, ...) {
    va_list args;
    va_start(args, number);
    fatal(set, 9, number, args);
}
