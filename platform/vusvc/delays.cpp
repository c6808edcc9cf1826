// Delays, think and typing times and time-outs. A delay waits on a pipe
// with a deadline, so tss_abort_delay can end it from a signal handler: the
// handler only writes one byte (async-signal-safe). A delay left by a long
// jump leaves nothing behind: the next delay drains the pipe first.
// tss_abort_waits ends the current delay and every later one for good (the
// user is ending). Attached to a run, a delay looks at the run between
// slices: told to stop at once, or a run that is gone, ends it the same way.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/vusvc/env_table.h"
#include "platform/vusvc/error_detail.h"
#include "platform/vusvc/run_attach.h"
#include "platform/vusvc/services_internal.h"
#include "platform/vusvc/vusvc.h"

namespace {

// The pipe's ends are read by tss_abort_waits on another thread.
std::atomic<int> abort_read{-1};
std::atomic<int> abort_write{-1};
volatile sig_atomic_t delaying = 0;
std::atomic<bool> waits_ended{false};
constexpr int delay_run_state = 11;
// How often a delay of an attached user looks at its run.
constexpr unsigned int kRunLookMs = 250;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

bool make_abort_pipe() {
    if (abort_read.load() >= 0) return true;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    abort_write.store(ends[1]);
    abort_read.store(ends[0]);
    return true;
}

void drain_abort_pipe() {
    char bytes[64];
    while (read(abort_read.load(), bytes, sizeof bytes) > 0) {}
}

void wake_delay() {
    const int fd = abort_write.load();
    if (fd < 0) return;
    int saved = errno;
    char byte = 1;
    ssize_t ignored = write(fd, &byte, 1);
    (void)ignored;
    errno = saved;
}

// Scales by a percentage; a scale of 100 leaves the time alone.
int scaled(int milliseconds, int scale) {
    return scale == 100 ? milliseconds : delayscale(scale, milliseconds, 0, 2147483647);
}

}  // namespace

extern "C" int tss_delaycall(unsigned int milliseconds) {
    if (milliseconds == 0 || vusvc::tee().no_delay) return 0;
    delaying = 0;
    bool abortable = make_abort_pipe();
    if (abortable) drain_abort_pipe();
    unsigned int start = TSSGetTime();
    delaying = 1;
    const bool attached = vusvc::attached();
    int result = 0;
    for (;;) {
        // Read after the drain: an end of the waits that came before it is
        // seen here, one after it leaves its byte for the poll.
        if (waits_ended.load()) {
            result = 1;
            break;
        }
        unsigned int passed = TSSGetTime() - start;
        if (passed >= milliseconds) break;
        unsigned int left = milliseconds - passed;
        if (attached && left > kRunLookMs) left = kRunLookMs;
        int timeout = left > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(left);
        pollfd wait{abortable ? abort_read.load() : -1, POLLIN, 0};
        int n = poll(&wait, 1, timeout);
        if (n > 0 && (wait.revents & POLLIN)) {
            drain_abort_pipe();
            result = 1;
            break;
        }
        if (n < 0 && errno != EINTR) break;
        if (attached) {
            const vusvc::RunWatch look = vusvc::watch_run();
            if (look == vusvc::RunWatch::stop_now || look == vusvc::RunWatch::gone) {
                tss_abort_waits();
                result = 1;
                break;
            }
        }
    }
    delaying = 0;
    return result;
}

extern "C" void tss_abort_delay(void) {
    if (!delaying) return;
    wake_delay();
}

extern "C" void tss_abort_waits(void) {
    waits_ended.store(true);
    wake_delay();
}

extern "C" int tss_waits_aborted(void) { return waits_ended.load() ? 1 : 0; }

namespace vusvc {
bool waits_aborted() { return waits_ended.load(); }
}  // namespace vusvc

extern "C" int delayscale(int scale, int milliseconds, int low, int high) {
    long long value = static_cast<long long>(milliseconds) * scale / 100;
    if (value < low) value = low;
    if (value > high) value = high;
    return static_cast<int>(value);
}

extern "C" int tss_typing_delay(void) {
    if (vusvc::tee().no_delay) return vusvc::succeed();
    int delay = scaled(vusvc::env_number(vusvc::ENV_TYPING_DLY), vusvc::env_number(vusvc::ENV_TYPING_DLY_SCALE));
    vusvc::succeed();
    return delay < 0 ? 0 : delay;
}

extern "C" int tss_timeout_time(void) {
    int timeout = scaled(vusvc::env_number(vusvc::ENV_TIMEOUT_VAL), vusvc::env_number(vusvc::ENV_TIMEOUT_SCALE));
    vusvc::succeed();
    return timeout < 0 ? 0 : timeout;
}

// The think time before a command: drawn by Think_dist around Think_avg
// (Think_sd the half range of UNIFORM), capped by Think_max, scaled by
// Think_dly_scale, and counted from the time stamp Think_def names; the wait
// is what is left of it. Gives the think time drawn.
extern "C" int TSSThink(int reserved) {
    (void)reserved;
    using namespace vusvc;
    int think = think_draw(env_number(ENV_THINK_DIST), env_number(ENV_THINK_AVG), env_number(ENV_THINK_SD));
    int most = env_number(ENV_THINK_MAX);
    if (most >= 0 && think > most) think = most;
    think = scaled(think, env_number(ENV_THINK_DLY_SCALE));
    if (think < 0) think = 0;
    unsigned int reference = static_cast<unsigned int>(tss_ivget_int(think_reference_var(env_number(ENV_THINK_DEF))));
    unsigned int now = now_ms();
    unsigned int since = reference != 0 && now - reference < 0x80000000u ? now - reference : 0;
    if (!tee().no_delay && since < static_cast<unsigned int>(think)) {
        int state = TSSRunStateGet();
        TSSRunStateSet(delay_run_state);
        tss_delaycall(static_cast<unsigned int>(think) - since);
        TSSRunStateSet(state);
    }
    succeed();
    return think;
}
