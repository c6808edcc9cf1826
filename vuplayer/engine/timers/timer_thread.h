// The signal thread and per-thread alarms of the player: one thread waits for
// every asynchronous signal, turns the process alarm into deliveries to the
// threads whose alarms are due and forwards other signals to the main thread.
// Deliveries are kept per thread as pending bits, so two never merge; alarms
// nest: arming inside an armed alarm saves the outer one, disarming restores it.
#pragma once

#include <cstdint>

// A handler of the table: called in the receiving thread (in signal context:
// it should only set flags). VU_SIG_DEFAULT and VU_SIG_IGNORE are the two
// special entries.
using VuSignalHandler = void (*)(int signal_number);
inline const VuSignalHandler VU_SIG_DEFAULT = nullptr;
inline const VuSignalHandler VU_SIG_IGNORE = reinterpret_cast<VuSignalHandler>(1);

// Resets every signal, makes the handler table, and (threads on) blocks the
// asynchronous signals in the calling (main) thread and starts the signal
// thread (system errors 97, 98). SIGBUS and SIGSEGV stop the user with
// program error 2 in both modes.
void start_signal_thread(bool threads_on = true);
// Only the SIGBUS and SIGSEGV handlers (program error 2), for the first
// steps of start-up before the signal thread runs.
void install_fault_handlers();
bool signal_thread_running();

// Replaces the table entry of the signal; returns the previous one. A number
// outside the table returns VU_SIG_IGNORE and changes nothing.
VuSignalHandler vu_signal(int signal_number, VuSignalHandler handler);

// The calling thread's innermost alarm: a non-zero value sets it to that
// many seconds from now, 0 clears it; returns the whole seconds that were
// left of it (rounded up), 0 when it was not set.
unsigned set_thread_alarm(unsigned seconds);
unsigned set_thread_alarm_ms(uint32_t milliseconds);

// Nested alarms: arm_alarm saves the calling thread's current alarm and its
// SIGALRM handler and arms a new one; disarm_alarm removes it and restores
// the saved one (which keeps its own deadline and may fire later).
void arm_alarm(unsigned seconds, VuSignalHandler handler);
void arm_alarm_ms(uint32_t milliseconds, VuSignalHandler handler);
void disarm_alarm();

// A time-out of the calling thread as a scope: the waiting code and the
// machine test expired() at their blocking points and between opcodes.
class ThreadTimeout {
public:
    explicit ThreadTimeout(uint32_t milliseconds);
    ~ThreadTimeout();
    ThreadTimeout(const ThreadTimeout &) = delete;
    ThreadTimeout &operator=(const ThreadTimeout &) = delete;
    bool expired() const;
    uint32_t deadline() const { return deadline_; }

private:
    uint32_t deadline_;
    int depth_;
};

// Termination signals (SIGHUP, SIGINT, SIGQUIT) taken by the signal thread
// become a request that the main thread acts on at its next safe point
// (between opcodes, in waits); the signal thread itself ends the user when
// the main thread has not done so within the grace period.
int pending_termination_signal();
// Calls the registered exit (vu_exit) with the signal number when a
// termination is pending; returns otherwise.
void check_termination();
using TerminationExit = void (*)(int status);
void set_termination_exit(TerminationExit exit_function);
// Called on the signal thread when a termination is requested, so that the
// main thread's running code notices it (the machine's interrupt flag).
using TerminationNotifier = void (*)();
void set_termination_notifier(TerminationNotifier notifier);
