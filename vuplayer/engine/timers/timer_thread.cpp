// The signal thread and the per-thread alarms. The signal thread sigwaits on
// every asynchronous signal; a process alarm fires every thread alarm due
// within the next half second. A delivery to a thread sets a pending bit in
// that thread's record before SIGUSR2 is sent, and the thread's dispatcher
// drains all bits at once, so deliveries sent back to back never merge.
// Each thread keeps a small stack of alarms: the innermost is the one
// set_thread_alarm changes; disarming it leaves the outer one armed.
// Between signals the signal thread looks at the run (the run watch), so a
// user told to stop, or whose run is gone, ends wherever it waits or runs.
#include "vuplayer/engine/timers/timer_thread.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "platform/vusvc/vusvc.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"

namespace {

constexpr int MAX_ALARM_DEPTH = 16;
constexpr int64_t FIRE_TOGETHER_MS = 500;
constexpr int TERMINATION_GRACE_SECONDS = 10;
constexpr long RUN_WATCH_NS = 250L * 1000000L;
// Room for the fault handler's whole way out (the error line, vu_exit and
// the process exit); only the pages it touches are ever used.
constexpr std::size_t ALTERNATE_STACK_BYTES = std::size_t{1} << 20;
// The pending bit of a stop request's wake-up: no signal has number 0.
constexpr int STOP_WAKE_BIT = 0;
constexpr int MAX_STOP_WAKERS = 4;

struct ThreadRecord {
    pthread_t thread;
    std::atomic<uint64_t> pending{0};  // signal numbers 1..63 waiting for the dispatcher
    std::atomic<uint32_t> fired{0};    // alarm depths that expired
    std::atomic<VuSignalHandler> frame_handler[MAX_ALARM_DEPTH] = {};
    std::atomic<bool> expired[MAX_ALARM_DEPTH] = {};
    // Guarded by timer_mutex.
    int depth = 0;
    bool armed[MAX_ALARM_DEPTH] = {};
    int64_t deadline[MAX_ALARM_DEPTH] = {};
};

using DeadlineKey = std::tuple<int64_t, ThreadRecord *, int>;

std::atomic<VuSignalHandler> handler_table[NSIG];
std::mutex timer_mutex;
std::set<DeadlineKey> deadlines;             // ordered by deadline, then thread
std::vector<ThreadRecord *> thread_records;  // every thread that used alarms
ThreadRecord *main_record = nullptr;         // guarded by timer_mutex once threads run
bool threads_mode = false;
std::atomic<bool> thread_running{false};
// The stop request: cause in the low byte, signal number above it; 0 none.
std::atomic<int> stop_word{0};
std::atomic<StopExit> termination_exit{nullptr};
std::atomic<TerminationNotifier> termination_notifier{nullptr};
std::atomic<StopWaker> stop_wakers[MAX_STOP_WAKERS] = {};
std::atomic<RunWatch> run_watch{nullptr};

pthread_cond_t start_condition = PTHREAD_COND_INITIALIZER;
pthread_mutex_t start_lock = PTHREAD_MUTEX_INITIALIZER;
bool started = false;

thread_local ThreadRecord *self_record = nullptr;

// Removes a thread's record, with its armed alarms, when the thread ends.
struct RecordOwner {
    ~RecordOwner() {
        ThreadRecord *record = self_record;
        if (record == nullptr) return;
        std::lock_guard<std::mutex> lock(timer_mutex);
        for (auto it = deadlines.begin(); it != deadlines.end();)
            it = std::get<1>(*it) == record ? deadlines.erase(it) : std::next(it);
        std::erase(thread_records, record);
        if (record == main_record) main_record = nullptr;
        self_record = nullptr;
        delete record;
    }
};
thread_local RecordOwner record_owner;

int64_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

ThreadRecord *self() {
    if (self_record == nullptr) {
        auto *record = new ThreadRecord;
        record->thread = pthread_self();
        (void)&record_owner;  // makes the thread's owner live
        std::lock_guard<std::mutex> lock(timer_mutex);
        thread_records.push_back(record);
        self_record = record;
    }
    return self_record;
}

bool special(VuSignalHandler handler) { return handler == VU_SIG_DEFAULT || handler == VU_SIG_IGNORE; }

// SIGUSR2 in the receiving thread: every pending delivery, in signal order.
void dispatcher(int) {
    int saved_errno = errno;
    ThreadRecord *record = self_record;
    if (record != nullptr) {
        uint64_t pending = record->pending.exchange(0);
        if ((pending & (uint64_t{1} << STOP_WAKE_BIT)) != 0) {
            pending &= ~(uint64_t{1} << STOP_WAKE_BIT);
            for (std::atomic<StopWaker> &slot : stop_wakers)
                if (StopWaker waker = slot.load()) waker();
        }
        for (int sig = 1; sig < 64 && pending != 0; ++sig) {
            if ((pending & (uint64_t{1} << sig)) == 0) continue;
            pending &= ~(uint64_t{1} << sig);
            if (sig == SIGALRM) {
                uint32_t fired = record->fired.exchange(0);
                for (int depth = MAX_ALARM_DEPTH - 1; depth >= 0; --depth) {
                    if ((fired & (1u << depth)) == 0) continue;
                    record->expired[depth].store(true);
                    VuSignalHandler handler = record->frame_handler[depth].load();
                    if (handler == VU_SIG_DEFAULT) handler = handler_table[SIGALRM].load();
                    if (!special(handler)) handler(SIGALRM);
                }
            } else {
                VuSignalHandler handler = handler_table[sig].load();
                if (!special(handler)) handler(sig);
            }
        }
    }
    errno = saved_errno;
}

void install_dispatcher() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = dispatcher;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking call sees EINTR and checks its flags
    sigaction(SIGUSR2, &action, nullptr);
}

void deliver(ThreadRecord *record, int sig) {
    record->pending.fetch_or(uint64_t{1} << sig);
    pthread_kill(record->thread, SIGUSR2);
}

void deliver_to_main(int sig) {
    std::lock_guard<std::mutex> lock(timer_mutex);
    if (main_record != nullptr) deliver(main_record, sig);
}

[[noreturn]] void memory_fault(int sig) {
    signal(SIGBUS, SIG_DFL);
    signal(SIGSEGV, SIG_DFL);
    program_error(2, sig);
}

StopRequest decode_stop(int word) {
    StopRequest request;
    request.cause = static_cast<StopCause>(word & 0xff);
    request.signal_number = word >> 8;
    return request;
}

// Signals that stay with the thread that raises them.
bool synchronous(int sig) {
    return sig == SIGBUS || sig == SIGSEGV || sig == SIGUSR2 || sig == SIGFPE || sig == SIGILL || sig == SIGABRT ||
           sig == SIGTRAP;
}

void asynchronous_set(sigset_t *set) {
    sigfillset(set);
    for (int sig = 1; sig < NSIG; ++sig)
        if (synchronous(sig)) sigdelset(set, sig);
}

// Sets the process alarm to the earliest deadline (a past one still fires).
void rearm() {
    int64_t remaining = 0;
    {
        std::lock_guard<std::mutex> lock(timer_mutex);
        if (deadlines.empty()) return;  // nothing armed: a running alarm fires unused
        remaining = std::get<0>(*deadlines.begin()) - now_ms();
    }
    if (remaining < 1) remaining = 1;
    itimerval timer;
    std::memset(&timer, 0, sizeof timer);
    timer.it_value.tv_sec = remaining / 1000;
    timer.it_value.tv_usec = (remaining % 1000) * 1000;
    setitimer(ITIMER_REAL, &timer, nullptr);
}

// Deliveries are sent under the mutex, so a thread that ends meanwhile
// cannot free its record between the pick and the send.
void fire_expired_timers() {
    {
        std::lock_guard<std::mutex> lock(timer_mutex);
        int64_t limit = now_ms() + FIRE_TOGETHER_MS;
        bool first = true;
        while (!deadlines.empty()) {
            auto [deadline, record, depth] = *deadlines.begin();
            if (!first && deadline >= limit) break;
            first = false;
            deadlines.erase(deadlines.begin());
            record->armed[depth] = false;
            record->fired.fetch_or(1u << depth);
            deliver(record, SIGALRM);
        }
    }
    rearm();
}

// Ends the user when the main thread did not act on a stop in time.
void *termination_fallback(void *) {
    give_thread_alternate_stack();
    sleep(TERMINATION_GRACE_SECONDS);
    if (StopExit exit_function = termination_exit.load()) exit_function(decode_stop(stop_word.load()));
    return nullptr;
}

// A termination signal taken by the signal thread.
bool termination_signal(int sig) { return sig == SIGHUP || sig == SIGINT || sig == SIGQUIT || sig == SIGTERM; }

// Between signals: what the run asks of the user.
void look_at_run() {
    RunWatch watch = run_watch.load();
    if (watch == nullptr || stop_word.load() != 0) return;
    StopCause cause = watch();
    if (cause != StopCause::none) request_stop(cause);
}

void *signal_thread_main(void *) {
    sigset_t set;
    asynchronous_set(&set);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    pthread_mutex_lock(&start_lock);
    started = true;
    pthread_cond_signal(&start_condition);
    pthread_mutex_unlock(&start_lock);
    give_thread_alternate_stack();
    for (;;) {
        const timespec look{0, RUN_WATCH_NS};
        int sig = sigtimedwait(&set, nullptr, &look);
        if (sig < 0) {
            if (errno != EAGAIN && errno != EINTR) system_error(96);
            look_at_run();
            continue;
        }
        if (termination_signal(sig))
            request_stop(StopCause::signal, sig);
        else if (sig == SIGALRM)
            fire_expired_timers();
        else
            deliver_to_main(sig);
    }
    return nullptr;
}

void reset_all_signals() {
    for (int sig = 1; sig < NSIG; ++sig) {
        handler_table[sig].store(VU_SIG_DEFAULT);
        if (sig == SIGKILL || sig == SIGSTOP || (sig > 31 && sig < SIGRTMIN)) continue;
        signal(sig, SIG_DFL);
    }
    signal(SIGPIPE, SIG_IGN);
}

void wait_for_start() {
    pthread_mutex_lock(&start_lock);
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += 5;  // 5 seconds plus the user count (1) divided by 60
        until.tv_nsec += 1000000000L / 60;
        if (until.tv_nsec >= 1000000000L) until.tv_sec += 1, until.tv_nsec -= 1000000000L;
        while (!started) {
            int rc = pthread_cond_timedwait(&start_condition, &start_lock, &until);
            if (rc == ETIMEDOUT) break;
        }
    }
    bool ok = started;
    pthread_mutex_unlock(&start_lock);
    if (!ok) system_error(98);
}

// Threads off: the process alarm and the system's handlers.
void plain_termination(int sig) {
    StopRequest request;
    request.cause = StopCause::signal;
    request.signal_number = sig;
    if (StopExit exit_function = termination_exit.load()) exit_function(request);
}

thread_local bool has_alternate_stack = false;

}  // namespace

void give_thread_alternate_stack() {
    if (has_alternate_stack) return;
    void *memory = mmap(nullptr, ALTERNATE_STACK_BYTES, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) return;  // the handler then runs on the thread's own stack
    stack_t stack;
    stack.ss_sp = memory;
    stack.ss_size = ALTERNATE_STACK_BYTES;
    stack.ss_flags = 0;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, ALTERNATE_STACK_BYTES);
        return;
    }
    has_alternate_stack = true;
}

void install_fault_handlers() {
    give_thread_alternate_stack();
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = memory_fault;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigaction(SIGBUS, &action, nullptr);
    sigaction(SIGSEGV, &action, nullptr);
}

void start_signal_thread(bool threads_on) {
    reset_all_signals();
    install_fault_handlers();
    threads_mode = threads_on;
    if (!threads_on) {
        signal(SIGINT, plain_termination);
        signal(SIGQUIT, plain_termination);
        signal(SIGHUP, plain_termination);
        return;
    }
    main_record = self();
    // Before the signal thread runs: its first delivery may come at once.
    install_dispatcher();
    sigset_t set;
    asynchronous_set(&set);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    pthread_t thread;
    int rc = pthread_create(&thread, nullptr, signal_thread_main, nullptr);
    if (rc != 0) {
        errno = rc;
        system_error(97, rc);
    }
    pthread_detach(thread);
    wait_for_start();
    install_dispatcher();
    thread_running.store(true);
}

bool signal_thread_running() { return thread_running.load(); }

VuSignalHandler vu_signal(int signal_number, VuSignalHandler handler) {
    if (signal_number < 1 || signal_number >= NSIG) return VU_SIG_IGNORE;
    if (!threads_mode) {
        auto previous = reinterpret_cast<VuSignalHandler>(signal(signal_number, handler == VU_SIG_DEFAULT  ? SIG_DFL
                                                                                : handler == VU_SIG_IGNORE ? SIG_IGN
                                                                                                           : handler));
        return previous == reinterpret_cast<VuSignalHandler>(SIG_DFL)   ? VU_SIG_DEFAULT
               : previous == reinterpret_cast<VuSignalHandler>(SIG_IGN) ? VU_SIG_IGNORE
                                                                        : previous;
    }
    VuSignalHandler previous = handler_table[signal_number].exchange(handler);
    install_dispatcher();
    return previous;
}

unsigned set_thread_alarm_ms(uint32_t milliseconds) {
    if (!threads_mode) return alarm((milliseconds + 999) / 1000);
    ThreadRecord *record = self();
    unsigned left = 0;
    {
        std::lock_guard<std::mutex> lock(timer_mutex);
        int64_t now = now_ms();
        int depth = record->depth;
        if (record->armed[depth]) {
            deadlines.erase(DeadlineKey{record->deadline[depth], record, depth});
            int64_t remaining = record->deadline[depth] - now;
            left = remaining > 0 ? static_cast<unsigned>((remaining + 999) / 1000) : 0;
            record->armed[depth] = false;
        }
        if (milliseconds != 0) {
            record->deadline[depth] = now + milliseconds;
            record->armed[depth] = true;
            record->expired[depth].store(false);
            deadlines.insert(DeadlineKey{record->deadline[depth], record, depth});
        }
    }
    rearm();
    return left;
}

unsigned set_thread_alarm(unsigned seconds) {
    return set_thread_alarm_ms(seconds > 4000000u ? 4000000000u : seconds * 1000u);
}

void arm_alarm_ms(uint32_t milliseconds, VuSignalHandler handler) {
    if (!threads_mode) {
        vu_signal(SIGALRM, handler);
        set_thread_alarm_ms(milliseconds);
        return;
    }
    ThreadRecord *record = self();
    {
        std::lock_guard<std::mutex> lock(timer_mutex);
        // The outermost frame is the plain alarm; each arm opens one more.
        if (record->depth + 1 >= MAX_ALARM_DEPTH) program_error(2, SIGALRM);
        ++record->depth;
        record->frame_handler[record->depth].store(handler);
        record->expired[record->depth].store(false);
    }
    set_thread_alarm_ms(milliseconds);
}

void arm_alarm(unsigned seconds, VuSignalHandler handler) {
    arm_alarm_ms(seconds > 4000000u ? 4000000000u : seconds * 1000u, handler);
}

void disarm_alarm() {
    if (!threads_mode) {
        set_thread_alarm_ms(0);
        vu_signal(SIGALRM, VU_SIG_IGNORE);
        return;
    }
    ThreadRecord *record = self();
    set_thread_alarm_ms(0);
    std::lock_guard<std::mutex> lock(timer_mutex);
    record->frame_handler[record->depth].store(VU_SIG_DEFAULT);
    record->fired.fetch_and(~(1u << record->depth));
    if (record->depth > 0) --record->depth;
}

ThreadTimeout::ThreadTimeout(uint32_t milliseconds) : deadline_(static_cast<uint32_t>(now_ms() + milliseconds)) {
    arm_alarm_ms(milliseconds == 0 ? 1 : milliseconds, VU_SIG_IGNORE);
    depth_ = threads_mode ? self()->depth : 0;
}

ThreadTimeout::~ThreadTimeout() { disarm_alarm(); }

bool ThreadTimeout::expired() const {
    if (threads_mode && self()->expired[depth_].load()) return true;
    return static_cast<int32_t>(static_cast<uint32_t>(now_ms()) - deadline_) >= 0;
}

void request_stop(StopCause cause, int signal_number) {
    if (cause == StopCause::none) return;
    int expected = 0;
    const int word = static_cast<int>(cause) | (cause == StopCause::signal ? signal_number << 8 : 0);
    const bool first = stop_word.compare_exchange_strong(expected, word);
    if (first) {
        if (TerminationNotifier notify = termination_notifier.load()) notify();
    }
    // Every request, not only the first, ends the waits and wakes the main
    // thread: a later one (the master's terminate signal) tries again where
    // the first came too early for a call that was about to wait.
    tss_abort_waits();
    {
        // The main thread itself, looking at the run, waits for nothing.
        std::lock_guard<std::mutex> lock(timer_mutex);
        if (main_record != nullptr && !pthread_equal(main_record->thread, pthread_self()))
            deliver(main_record, STOP_WAKE_BIT);
    }
    if (!first) return;
    pthread_t fallback;
    if (pthread_create(&fallback, nullptr, termination_fallback, nullptr) == 0) pthread_detach(fallback);
}

StopRequest pending_stop() { return decode_stop(stop_word.load()); }

int pending_termination_signal() {
    StopRequest request = pending_stop();
    return request.cause == StopCause::signal ? request.signal_number : 0;
}

void check_termination() {
    int word = stop_word.load();
    if (word == 0 && tss_waits_aborted()) {
        // A delay that saw the run's stop itself ended the waits before the
        // signal thread looked: look now.
        look_at_run();
        word = stop_word.load();
    }
    if (word == 0) return;
    if (StopExit exit_function = termination_exit.load()) exit_function(decode_stop(word));
}

void set_termination_exit(StopExit exit_function) { termination_exit.store(exit_function); }

void set_termination_notifier(TerminationNotifier notifier) { termination_notifier.store(notifier); }

void add_stop_waker(StopWaker waker) {
    for (std::atomic<StopWaker> &slot : stop_wakers) {
        StopWaker empty = nullptr;
        if (slot.load() == waker || slot.compare_exchange_strong(empty, waker)) return;
    }
}

void set_run_watch(RunWatch watch) { run_watch.store(watch); }
