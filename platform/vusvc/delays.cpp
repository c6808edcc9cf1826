// Delays, think and typing times and time-outs. A delay waits on a pipe
// with a deadline, so tss_abort_delay can end it from a signal handler: the
// handler only writes one byte (async-signal-safe). A delay left by a long
// jump leaves nothing behind: the next delay drains the pipe first.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/vusvc/env_table.h"
#include "platform/vusvc/error_detail.h"
#include "platform/vusvc/services_internal.h"
#include "platform/vusvc/vusvc.h"

namespace {

int abort_pipe[2] = {-1, -1};
volatile sig_atomic_t delaying = 0;
constexpr int delay_run_state = 11;

bool make_abort_pipe() {
    if (abort_pipe[0] >= 0)
        return true;
    return pipe2(abort_pipe, O_CLOEXEC | O_NONBLOCK) == 0;
}

void drain_abort_pipe() {
    char bytes[64];
    while (read(abort_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

// Scales by a percentage; a scale of 100 leaves the time alone.
int scaled(int milliseconds, int scale) {
    return scale == 100 ? milliseconds : delayscale(scale, milliseconds, 0, 2147483647);
}

}  // namespace

extern "C" int tss_delaycall(unsigned int milliseconds) {
    if (milliseconds == 0 || vusvc::tee().no_delay)
        return 0;
    delaying = 0;
    bool abortable = make_abort_pipe();
    if (abortable)
        drain_abort_pipe();
    unsigned int start = TSSGetTime();
    delaying = 1;
    int result = 0;
    for (;;) {
        unsigned int passed = TSSGetTime() - start;
        if (passed >= milliseconds)
            break;
        unsigned int left = milliseconds - passed;
        int timeout = left > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(left);
        pollfd wait{abortable ? abort_pipe[0] : -1, POLLIN, 0};
        int n = poll(&wait, 1, timeout);
        if (n > 0 && (wait.revents & POLLIN)) {
            drain_abort_pipe();
            result = 1;
            break;
        }
        if (n < 0 && errno != EINTR)
            break;
    }
    delaying = 0;
    return result;
}

extern "C" void tss_abort_delay(void) {
    if (!delaying || abort_pipe[1] < 0)
        return;
    int saved = errno;
    char byte = 1;
    ssize_t ignored = write(abort_pipe[1], &byte, 1);
    (void)ignored;
    errno = saved;
}

extern "C" int delayscale(int scale, int milliseconds, int low, int high) {
    long long value = static_cast<long long>(milliseconds) * scale / 100;
    if (value < low)
        value = low;
    if (value > high)
        value = high;
    return static_cast<int>(value);
}

extern "C" int tss_typing_delay(void) {
    if (vusvc::tee().no_delay)
        return vusvc::succeed();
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
    if (most >= 0 && think > most)
        think = most;
    think = scaled(think, env_number(ENV_THINK_DLY_SCALE));
    if (think < 0)
        think = 0;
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
