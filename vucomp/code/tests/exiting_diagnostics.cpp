// A stand-in for the driver's fatal diagnostics in the code and constants
// tests: a fatal error prints "fatal set/subset/number: text" with the text
// from the real catalog (identity 15) and exits with 255, so death tests see
// both the number and whether the arguments fit the catalog text.
#include <cstdarg>
#include <cstdio>
#include <unistd.h>

#include "platform/msgcat/msgcat.h"
#include "vucomp/driver/diagnostics.h"

namespace {
[[noreturn]] void fatal(int set, int subset, int number, va_list args) {
    static bool selected = (mc_set_pid(15), true);
    (void)selected;
    char text[1024];
    std::vsnprintf(text, sizeof text, mc_get_msg_text(set, subset, number), args);
    std::fprintf(stderr, "fatal %d/%d/%d: %s\n", set, subset, number, text);
    std::fflush(stderr);
    _exit(255);
}
}  // namespace

void user_error(int set, int number, ...) {
    va_list args;
    va_start(args, number);
    fatal(set, 6, number, args);
}

void program_error(int set, int number, ...) {
    va_list args;
    va_start(args, number);
    fatal(set, 9, number, args);
}
