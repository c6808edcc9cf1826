// Holds SIGINT for the life of a scope, so that the interrupt handler never
// sees a half-written listing record or a half-changed table entry.
#pragma once

#include <signal.h>

class InterruptHold {
public:
    InterruptHold() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigprocmask(SIG_BLOCK, &set, &saved_);
    }
    ~InterruptHold() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    InterruptHold(const InterruptHold &) = delete;
    InterruptHold &operator=(const InterruptHold &) = delete;

private:
    sigset_t saved_;
};
