// The signals that stop a compilation before its end. Each one removes the
// outputs and temporaries first (SIGKILL and SIGSTOP cannot be caught, so a
// compiler killed with SIGKILL leaves its private folder behind).
#pragma once

#include <signal.h>

// A user's or a host's request to stop (or a limit reached): the compiler
// ends as on an interrupt, with status 255.
inline constexpr int INTERRUPT_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGALRM,
                                            SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ};
// An abort (std::abort, a failed assertion, an uncaught exception): after
// the clean-up the compiler still ends by the signal.
inline constexpr int ABORT_SIGNAL = SIGABRT;

// Every signal above, for holding them while shared state changes.
inline sigset_t stopping_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : INTERRUPT_SIGNALS) sigaddset(&set, signal);
    sigaddset(&set, ABORT_SIGNAL);
    return set;
}
