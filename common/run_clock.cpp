/*
 * Passes clock and delay calls on to the services. sleep_ms instead waits in select() and is the
 * one function here that looks at the no-delay flag.
 */
#include "common/run_clock.h"

#include <sys/select.h>

#include <cstdio>
#include <cstdlib>

#include "common/settings/common_settings.h"
#include "platform/vusvc/vusvc.h"

namespace {
int no_delay_flag = 0;
}

void init_clock(unsigned int time_zero, unsigned int tod_zero) { tss_init_clock(time_zero, tod_zero); }

void init_clock_hook() {}

unsigned int get_time_zero() { return tss_gettimezero(); }

unsigned int get_tod_zero() { return tss_gettodzero(); }

unsigned int get_time_ms() { return TSSGetTime(); }

const char *time_text(std::time_t seconds) {
    if (seconds == 0) seconds = std::time(nullptr);
    // ctime's text ends with a newline and lies in a static buffer that later calls overwrite.
    return std::ctime(&seconds);
}

int delay_ms(unsigned int milliseconds) { return tss_delaycall(milliseconds); }

int reset_delay() {
    unsigned long milliseconds = 100;
    const char *value = common_setting(CommonSetting::StrovaXRESETDLY);
    // Text without a leading number, such as "abc", converts nothing and gives 100.
    if (value == nullptr || std::sscanf(value, "%lu", &milliseconds) != 1) milliseconds = 100;
    return delay_ms(static_cast<unsigned int>(milliseconds));
}

void set_no_delay_flag(int flag) { no_delay_flag = flag; }

int sleep_ms(unsigned int milliseconds) {
    if (no_delay_flag) return no_delay_flag;
    // select takes seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
    timeval timeout{static_cast<time_t>(milliseconds / 1000), static_cast<suseconds_t>((milliseconds % 1000) * 1000)};
    return select(0, nullptr, nullptr, nullptr, &timeout);
}
