// Held stop signals, taken one at a time with sigtimedwait at safe points
// and served by the phase's handler.
#include "runmaster/run/startup/master_signals.h"

#include <signal.h>

#include <ctime>

#include "runmaster/run/diagnostics/master_diagnostics.h"
#include "runmaster/run/diagnostics/master_settings.h"
#include "runmaster/run/startup/termination.h"

namespace {

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGQUIT);
    sigaddset(&set, SIGHUP);
    return set;
}

// A and B first ignore every stop signal: a second one changes nothing.
void ignore_stop_signals() {
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGQUIT, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
}

[[noreturn]] void handler_a() {
    ignore_stop_signals();
    master_report(54, master_program_name());
    terminate_run(1);
}

[[noreturn]] void handler_b() {
    ignore_stop_signals();
    master_user_error_text(40);
    terminate_run(-1);
}

void handler_c() { master_warning(53, master_program_name()); }

}  // namespace

void install_master_signals() {
    sigset_t held = stop_signals();
    ::sigprocmask(SIG_BLOCK, &held, nullptr);
    for (int s : {SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE})
        ::signal(s, SIG_IGN);
    set_safe_point_hook(poll_stop_signals);
}

void poll_stop_signals() {
    if (master_phase() == PHASE_TERMINATING)
        return;
    sigset_t held = stop_signals();
    struct timespec now = {0, 0};
    int s = ::sigtimedwait(&held, nullptr, &now);
    if (s == SIGHUP)
        handler_b();
    if (s == SIGQUIT || (s == SIGINT && master_phase() < PHASE_FIRST_USERS))
        handler_a();
    if (s == SIGINT)
        handler_c();
}
