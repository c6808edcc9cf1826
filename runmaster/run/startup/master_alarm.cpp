// The polled alarm.
#include "runmaster/run/startup/master_alarm.h"

#include <csignal>
#include <cstdint>

#include "common/run_clock.h"
#include "runmaster/diagnostics/master_diagnostics.h"

namespace {

// Keeps a single alarm that starts no system timer: setalarm stores the handler and due time, and
// the handler runs when check_alarm finds the time reached or fire_alarm is called. A second
// setalarm replaces the first.
AlarmHandler handler = nullptr;
uint32_t due = 0;  // run-clock ms
bool armed = false;

int now_ms() { return static_cast<int>(get_time_ms()); }

// Wrap-safe difference of two run-clock times.
int32_t ms_until(uint32_t when) { return static_cast<int32_t>(when - get_time_ms()); }

}  // namespace

void setalarm(int seconds, AlarmHandler new_handler) {
    handler = new_handler;
    // The unsigned sum may wrap past the clock's end, which the signed difference in ms_until
    // allows for.
    due = get_time_ms() + static_cast<uint32_t>(seconds > 0 ? seconds : 0) * 1000u;
    armed = true;
    master_debug("%06d: setalarm(%d, 0x%0lx) to ring at %d\n", now_ms(), seconds,
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(new_handler)), static_cast<int>(due));
}

// The handler is kept, so alarm_handler() still returns it afterwards.
void clearalarm() {
    armed = false;
    due = 0;
    master_debug("%06d: clearalarm()\n", now_ms());
}

bool check_alarm() {
    if (!armed) return false;
    const int32_t left = ms_until(due);
    if (left > 0) return false;
    master_debug("%06d: check_alarm(), time_left = %d\n", now_ms(), left);
    fire_alarm();
    return true;
}

void fire_alarm() {
    AlarmHandler run = handler;
    // Cleared before the handler runs, so that a handler can call setalarm again without losing
    // the new alarm.
    clearalarm();
    if (run) run(SIGALRM);
}

int alarm_time_left_ms() {
    if (!armed) return -1;
    const int32_t left = ms_until(due);
    return left > 0 ? left : 0;
}

bool alarm_armed() { return armed; }
AlarmHandler alarm_handler() { return handler; }

void reset_alarm_for_tests() {
    handler = nullptr;
    armed = false;
    due = 0;
}
