// Progress state and the "p"/"d" messages of the host channel. The last
// percent sent is also read by the fatal-signal handler, so it is kept in a
// lock-free atomic.
#include "reports/common/progress.h"

#include <atomic>

#include "reports/common/gui_link.h"

namespace {

constexpr int kPassScale = 70;

uint64_t total = 1;
int floor_percent = 0;
std::atomic<int> last_sent{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void progress_set_total(uint64_t n) { total = n == 0 ? 1 : n; }

void progress_set_floor(int percent) {
    if (percent > floor_percent && percent <= 100) floor_percent = percent;
}

void progress_set(int percent) {
    if (percent <= last_sent.load()) return;
    last_sent.store(percent);
    gui_link_send(GUI_LINK_PROGRESS, percent);
}

void progress_event(uint64_t location) {
    double percent = floor_percent + static_cast<double>(location) / static_cast<double>(total) * kPassScale;
    if (percent < 100) progress_set(static_cast<int>(percent));
}

int progress_get() { return last_sent.load(); }

int progress_remaining() {
    int left = 100 - last_sent.load();
    return left < 0 ? 0 : left > 100 ? 100 : left;
}

void progress_done() { gui_link_send(GUI_LINK_DONE, last_sent.load()); }

void progress_reset() {
    total = 1;
    floor_percent = 0;
    last_sent.store(0);
}
