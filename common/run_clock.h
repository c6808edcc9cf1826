// The run clock and delays, forwarded to the test-script services.
#pragma once

#include <ctime>

// Starts the services' millisecond clock (programs pass 0, 0; the monitor
// passes the clock-zero pair of the run segment).
void init_clock(unsigned int time_zero, unsigned int tod_zero);
// Does nothing: the player calls it right after seeding its random generator.
void init_clock_hook();
unsigned int get_time_zero();
unsigned int get_tod_zero();
// The current run clock in milliseconds.
unsigned int get_time_ms();
// The C library's ctime text of the time, or of now when 0.
const char *time_text(std::time_t seconds);
// Waits through the services and returns their result.
int delay_ms(unsigned int milliseconds);
// Waits StrovaXRESETDLY milliseconds (100 when unset or unreadable).
int reset_delay();
// The program's no-delay flag (the player's "-z"): while it is set,
// sleep_ms returns it at once.
void set_no_delay_flag(int flag);
// Sleeps with select() on no descriptors; returns select's result.
int sleep_ms(unsigned int milliseconds);
