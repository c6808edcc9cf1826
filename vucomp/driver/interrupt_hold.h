// Holds the stopping signals for the life of a scope, so that their handler
// never sees a half-written listing record or a half-changed table entry.
#pragma once

#include <signal.h>

#include "vucomp/driver/stopping_signals.h"

class InterruptHold {
public:
    InterruptHold() {
        sigset_t set = stopping_signal_set();
        sigprocmask(SIG_BLOCK, &set, &saved_);
    }
    ~InterruptHold() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    InterruptHold(const InterruptHold &) = delete;
    InterruptHold &operator=(const InterruptHold &) = delete;

private:
    sigset_t saved_;
};
