// The run clock: CLOCK_MONOTONIC milliseconds as 32 bits, relative to the
// run's time zero.
#include <time.h>

#include <cerrno>

#include "platform/vusvc/vusvc.h"

namespace {

unsigned int time_zero = 0;
unsigned int tod_zero = 0;

unsigned int monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long long ms = static_cast<unsigned long long>(now.tv_sec) * 1000ULL +
                            static_cast<unsigned long long>(now.tv_nsec) / 1000000ULL;
    return static_cast<unsigned int>(ms);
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
    return 0;
}

extern "C" unsigned int tss_gettimezero(void) { return time_zero; }

extern "C" unsigned int tss_gettodzero(void) { return tod_zero; }

extern "C" unsigned int TSSGetTime(void) { return monotonic_ms() - time_zero; }

extern "C" int tss_delaycall(unsigned int milliseconds) {
    timespec left{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return 0;
}
