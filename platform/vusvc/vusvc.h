// Test-script services: how a virtual user, the run master and the monitor
// reach the run. This header grows with the services; what stands here now is
// the run clock and the delay call.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Starts the run clock. With (0, 0) the run's time zero is now; otherwise the
// pair is the time zero (CLOCK_MONOTONIC milliseconds, 32 bits) and the time
// of day at time zero (seconds since the epoch) that the run segment carries,
// so every process of the run on one computer reads the same run time.
int tss_init_clock(unsigned int time_zero, unsigned int tod_zero);

// The clock value at the run's time zero.
unsigned int tss_gettimezero(void);

// The time of day (seconds since the epoch) at the run's time zero.
unsigned int tss_gettodzero(void);

// Milliseconds since the run's time zero; wraps after 49.7 days, so compare
// run times by unsigned difference.
unsigned int TSSGetTime(void);

// Waits the given milliseconds; 0 when the wait ran its full length.
int tss_delaycall(unsigned int milliseconds);

#ifdef __cplusplus
}
#endif
