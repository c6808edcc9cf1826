// Held signals: taken one at a time with sigtimedwait at safe points, or
// through a signalfd by the code that waits, and served by the phase's
// handler.
#include "runmaster/run/startup/master_signals.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <ctime>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/run/startup/master_alarm.h"
#include "runmaster/run/startup/termination.h"

namespace {

// Keeps the run's signals blocked and takes them only where the master is ready for them.
// poll_stop_signals takes a pending stop signal at safe points, while wait_for_master_event
// returns a signal number that can be handed to serve_master_signal. install_master_signals has to
// run first, because an unblocked signal would be delivered directly instead of waiting to be
// read. The master's phase decides how a stop signal is answered.
int signal_fd = -1;
ChildHook child_hook = nullptr;

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGQUIT);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGTERM);
    return set;
}

sigset_t held_signals() {
    sigset_t set = stop_signals();
    sigaddset(&set, SIGALRM);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    sigaddset(&set, SIGCHLD);
    return set;
}

// A and B first ignore every stop signal: a second one changes nothing.
void ignore_stop_signals() {
    for (int s : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) ::signal(s, SIG_IGN);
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

// Returns to the caller, unlike the other two handlers, so the run goes on after the warning.
void handler_c() { master_warning(53, master_program_name()); }

void serve_stop_signal(int s) {
    // Once termination has begun, a further stop signal must not start it again.
    if (master_phase() == PHASE_TERMINATING) return;
    if (s == SIGHUP) handler_b();
    // SIGINT ends the run before PHASE_FIRST_USERS; from that phase on it only warns. The handlers
    // for the other cases do not return, so these tests act as alternatives.
    if (s == SIGQUIT || s == SIGTERM || (s == SIGINT && master_phase() < PHASE_FIRST_USERS)) handler_a();
    if (s == SIGINT) handler_c();
}

int open_signal_fd() {
    // Opened on first use and then kept. After a failure it stays -1 and the next call tries
    // again.
    if (signal_fd < 0) {
        sigset_t held = held_signals();
        // Nonblocking, so a read cannot hang if the signal was taken by other means after poll
        // reported it.
        signal_fd = ::signalfd(-1, &held, SFD_CLOEXEC | SFD_NONBLOCK);
    }
    return signal_fd;
}

}  // namespace

void install_master_signals() {
    sigset_t held = held_signals();
    ::sigprocmask(SIG_BLOCK, &held, nullptr);
    // Held signals stay pending until taken; their dispositions only matter
    // to a child, which starts with the defaults.
    for (int s : {SIGALRM, SIGUSR1, SIGUSR2, SIGCHLD}) ::signal(s, SIG_DFL);
    ::signal(SIGPIPE, SIG_IGN);
    set_safe_point_hook(poll_stop_signals);
}

void poll_stop_signals() {
    if (master_phase() == PHASE_TERMINATING) return;
    sigset_t held = stop_signals();
    struct timespec now = {0, 0};
    // The zero timeout makes this return at once when nothing is pending. Alarm and child signals
    // are not in the set and stay pending.
    int s = ::sigtimedwait(&held, nullptr, &now);
    if (s > 0) serve_stop_signal(s);
}

// Returns 0 on a timeout, an error or when only fd is ready. A signal and a ready fd can be
// reported together, so the caller has to look at both.
int wait_for_master_event(int fd, int timeout_ms, bool *fd_ready) {
    *fd_ready = false;
    struct pollfd fds[2];
    int n = 0;
    const int sfd = open_signal_fd();
    if (sfd >= 0) fds[n++] = {sfd, POLLIN, 0};
    // The slot is 1 when the signal descriptor is in use and 0 otherwise.
    const int fd_slot = n;
    if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
    int rc = ::poll(fds, n, timeout_ms);
    if (rc <= 0) return 0;
    // Hangup and error count as ready, so that the caller goes to the descriptor and learns of
    // them.
    if (fd >= 0 && (fds[fd_slot].revents & (POLLIN | POLLHUP | POLLERR))) *fd_ready = true;
    if (sfd >= 0 && (fds[0].revents & POLLIN)) {
        struct signalfd_siginfo info;
        // Takes one signal; others stay pending and wake the next call.
        if (::read(sfd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
            return static_cast<int>(info.ssi_signo);
    }
    return 0;
}

void serve_master_signal(int s) {
    switch (s) {
    case SIGINT:
    case SIGQUIT:
    case SIGHUP:
    case SIGTERM: serve_stop_signal(s); break;
    case SIGALRM: fire_alarm(); break;
    case SIGCHLD:
        if (child_hook) child_hook();
        break;
    default: break;
    }
}

void set_child_hook(ChildHook hook) { child_hook = hook; }
