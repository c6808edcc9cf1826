// The run clock: CLOCK_MONOTONIC milliseconds as 32 bits, relative to the
// run's time zero (wrap-safe by unsigned difference).
#include <time.h>

#include "platform/vusvc/services_internal.h"
#include "platform/vusvc/vusvc.h"

namespace {

unsigned int time_zero = 0;
unsigned int tod_zero = 0;
bool started = false;

unsigned int monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long ms = static_cast<unsigned long long>(now.tv_sec) * 1000ULL +
                            static_cast<unsigned long long>(now.tv_nsec) / 1000000ULL;
    return static_cast<unsigned int>(ms);
}

// A user the run does not start (the player never starts the clock itself)
// counts its run time from its first reading of the clock.
void start_once() {
    if (!started) tss_init_clock(0, 0);
}

}  // namespace

extern "C" int tss_init_clock(unsigned int zero, unsigned int tod) {
    if (zero == 0 && tod == 0) {
        time_zero = monotonic_ms();
        tod_zero = static_cast<unsigned int>(time(nullptr));
    } else {
        time_zero = zero;
        tod_zero = tod;
    }
    started = true;
    return 0;
}

extern "C" unsigned int tss_gettimezero(void) {
    start_once();
    return time_zero;
}

extern "C" unsigned int tss_gettodzero(void) {
    start_once();
    return tod_zero;
}

extern "C" unsigned int TSSGetTime(void) {
    start_once();
    return monotonic_ms() - time_zero;
}

namespace vusvc {
unsigned int now_ms() { return TSSGetTime(); }
}  // namespace vusvc
