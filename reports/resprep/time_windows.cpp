// Load and time windows: activation intervals, the load sweep, the union of
// -T periods and the intersection of the two window lists.
#include "reports/resprep/time_windows.h"

#include <algorithm>
#include <utility>

#include "reports/common/event_type_table.h"
#include "reports/common/log_reader.h"
#include "reports/common/report_messages.h"

namespace {

// The event types the load scan acts on; events of other types are read and passed over.
constexpr uint8_t kActivate = 23;
constexpr uint8_t kDeactivate = 30;
constexpr uint8_t kUserStart = 43;

struct Boundary {
    int32_t time;
    int step;  // +1 start, -1 end
};

}  // namespace

// Returns the stretches during which between low and high intervals are open, both included. The
// input may be in any order. With 0-10 and 5-15 and both limits 2, the result is 5-10.
WindowList sweep_load(const WindowList &intervals, int64_t low, int64_t high) {
    WindowList windows;
    if (intervals.empty()) return windows;
    std::vector<Boundary> events;
    events.reserve(intervals.size() * 2);
    for (const TimeWindow &i : intervals) {
        events.push_back({i.start, +1});
        events.push_back({i.end, -1});
    }
    // Starts before ends at equal times: touching intervals stay one stretch.
    std::stable_sort(events.begin(), events.end(), [](const Boundary &a, const Boundary &b) {
        return a.time != b.time ? a.time < b.time : a.step > b.step;
    });
    // The first event is a start and is already counted, so the loop begins at 1. Each pass judges
    // the stretch between the previous event and this one, then applies this event's step.
    int64_t depth = 1;
    bool open = false;
    int32_t open_at = 0;
    for (std::size_t i = 1; i < events.size(); ++i) {
        bool inside = depth >= low && depth <= high;
        if (inside && !open) {
            open = true;
            open_at = events[i - 1].time;
        } else if (!inside && open) {
            open = false;
            windows.push_back({open_at, events[i - 1].time});
        }
        depth += events[i].step;
    }
    // A stretch that reaches the last event has no later pass to close it.
    if (open) windows.push_back({open_at, events.back().time});
    return windows;
}

// At least one open period and practically no upper limit make this a union: 0-10 and 5-20 become
// 0-20.
WindowList merge_time_periods(const WindowList &periods) { return sweep_load(periods, 1, kOpenTime); }

// Windows within one list must not overlap, so that depth 2 means one window from each. Load 0-10
// and period 5-20 give 5-10.
WindowList intersect_windows(const WindowList &load, const WindowList &periods) {
    std::vector<Boundary> bounds;
    bounds.reserve((load.size() + periods.size()) * 2);
    for (const WindowList *list : {&load, &periods})
        for (const TimeWindow &w : *list) {
            bounds.push_back({w.start, +1});
            bounds.push_back({w.end, -1});
        }
    std::stable_sort(bounds.begin(), bounds.end(), [](const Boundary &a, const Boundary &b) {
        return a.time != b.time ? a.time < b.time : a.step > b.step;
    });
    WindowList out;
    int depth = 0;
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        depth += bounds[i].step;
        // At depth 2 the next boundary is an end, which closes the shared stretch. Windows that
        // meet in one point give a window of length zero, which in_window still matches at that
        // instant.
        if (depth == 2 && bounds[i].step > 0 && i + 1 < bounds.size())
            out.push_back({bounds[i].time, bounds[i + 1].time});
    }
    return out;
}

// A negative time is refused, as -1 in open_ stands for no open activation. A second activation
// while one is open keeps the earlier start.
void ActivationTracker::activate(int32_t time) {
    if (time < 0) {
        msg_error(196);
        fatal_exit();
    }
    if (open_ == -1) open_ = time;
}

void ActivationTracker::deactivate(int32_t time) {
    if (time < 0) {
        msg_error(196);
        fatal_exit();
    }
    // An end without an open activation is ignored.
    if (open_ != -1) {
        intervals_.push_back({open_, time});
        open_ = -1;
    }
}

// Lets an activation without an end run to kOpenTime. The load scan also calls it after the last
// event.
void ActivationTracker::user_start() {
    if (open_ != -1) {
        intervals_.push_back({open_, kOpenTime});
        open_ = -1;
    }
}

// Both times must lie in the same window, limits included; a span from one window into the next
// does not count.
bool TimeWindows::in_window(int32_t t1, int32_t t2) const {
    for (const TimeWindow &w : windows_)
        if (w.start <= t1 && t2 <= w.end) return true;
    return false;
}

std::size_t build_load_windows(const LoadSettings &settings, TimeWindows &out) {
    WindowList load;
    // With no lower load limit the log need not be scanned, and one window covers all time.
    if (settings.low == 0) {
        load.push_back({0, kOpenTime});
    } else {
        uint32_t users = 0;
        if (log_total_users(&users) != 0) {
            msg_error(396);
            msg_error(397);
            fatal_exit();
        }
        int64_t low = settings.low;
        const int64_t count = users;
        if (settings.status_kind && low == kOpenTime) low = count;
        if (low > count) {
            msg_warning(240, static_cast<int>(low), static_cast<int>(count));
            low = count;
        }
        // -1 asks for a default: one user for status reports on releases after 2, otherwise all
        // users in the log. It passes the check above because a count is not negative.
        if (low == -1) low = (settings.release_major > 2 && settings.status_kind) ? 1 : count;

        ActivationTracker tracker;
        uint8_t type = 0;
        for (;;) {
            uint16_t status = log_next_event(&type);
            if (status == kLogReservedTypeStatus) continue;
            if (status != 0) {
                if (log_status_is_end(status)) break;
                report_log_status(status);  // a read failure is never the end of the log
                fatal_exit();
            }
            const ReportEvent &event = current_event();
            if (type == kActivate)
                tracker.activate(static_cast<int32_t>(event.stamp1));
            else if (type == kDeactivate)
                tracker.deactivate(static_cast<int32_t>(event.stamp1));
            else if (type == kUserStart)
                tracker.user_start();
        }
        // The scan has used up the log, so it goes back to the start for the reading that follows.
        if (uint16_t status = log_rewind(); status != 0) {
            report_log_status(status);
            msg_error(397);
            fatal_exit();
        }
        tracker.user_start();
        if (tracker.intervals().empty()) {
            msg_error(206);
            fatal_exit();
        }
        WindowList intervals = tracker.intervals();
        std::sort(intervals.begin(), intervals.end(), [](const TimeWindow &a, const TimeWindow &b) {
            return a.start != b.start ? a.start < b.start : a.end < b.end;
        });
        load = sweep_load(intervals, low, settings.high);
        if (load.empty()) {
            msg_error(209);
            fatal_exit();
        }
    }
    if (!settings.periods.empty()) {
        int32_t latest = load.front().end;
        for (const TimeWindow &w : load) latest = std::max(latest, w.end);
        // Takes the first period as the earliest, so the periods must be in ascending order.
        if (latest < settings.periods.front().start) {
            msg_error(210);
            fatal_exit();
        }
        load = intersect_windows(load, settings.periods);
    }
    out.set(std::move(load));
    // Can be 0 when load and periods do not meet; prescan_log turns that into a fatal error.
    return out.windows().size();
}

void prescan_log(const LoadSettings &settings, TimeWindows &out) {
    if (build_load_windows(settings, out) == 0) {
        msg_error(kNothingToReportError);
        fatal_exit();
    }
}
