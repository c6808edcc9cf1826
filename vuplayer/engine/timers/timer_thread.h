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
// steps of start-up before the signal thread runs; the calling thread gets
// its alternate stack.
void install_fault_handlers();
// Gives the calling thread an alternate signal stack of its own, on which
// the fault handler runs; it is never freed, as a handler that ends the
// process runs on it until the very end. Once per thread.
void give_thread_alternate_stack();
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

// Ending the user on request. A termination signal the signal thread takes
// (SIGHUP, SIGINT, SIGQUIT, SIGTERM), a run that tells the user to stop at
// once, and a run that is gone become one stop request; the first is kept.
// The request raises the machine's interrupt flag (the notifier), ends every
// delay and run wait of the services at once and for good
// (tss_abort_waits), and wakes the main thread's blocking calls (EINTR), on
// which the stop wakers run (they may cancel a driver call). The main thread
// acts on it at its next safe point (check_termination): between opcodes
// where the machine looks at its interrupt flag, after every built-in,
// emulation command and sync point, after every wait; the signal thread
// itself ends the user when that has not happened within the grace period.
enum class StopCause { none, signal, run_stop, run_gone };
struct StopRequest {
    StopCause cause = StopCause::none;
    int signal_number = 0;  // of StopCause::signal
};
void request_stop(StopCause cause, int signal_number = 0);
StopRequest pending_stop();
// The signal of a pending stop request, 0 when there is none or it is not
// a signal's.
int pending_termination_signal();
// Calls the registered exit with the pending request; returns when there
// is none.
void check_termination();
using StopExit = void (*)(const StopRequest &request);
void set_termination_exit(StopExit exit_function);
// Called on the thread that makes the request, so that the main thread's
// running code notices it (the machine's interrupt flag).
using TerminationNotifier = void (*)();
void set_termination_notifier(TerminationNotifier notifier);
// Run on the main thread when a stop request wakes it (in signal context:
// only async-signal-safe work). At most four.
using StopWaker = void (*)();
void add_stop_waker(StopWaker waker);
// Looked at by the signal thread between its signals, every quarter of a
// second, until a stop is requested: what the run asks of the user
// (StopCause::none to go on).
using RunWatch = StopCause (*)();
void set_run_watch(RunWatch watch);
