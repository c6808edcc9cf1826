// Load and time windows of resprep: the pre-scan that rebuilds from the
// activate and deactivate events how many users were active at each moment,
// the windows during which that load lies in the asked range (intersected
// with the -T periods), and the test that a response lies inside one window.
#pragma once

#include <cstdint>
#include <vector>

struct TimeWindow {
    int32_t start = 0;
    int32_t end = 0;
};
using WindowList = std::vector<TimeWindow>;

constexpr int32_t kOpenTime = 2147483647;

// The windows during which the number of overlapping intervals lies within
// [low, high]. At equal times a start is applied before an end, so two
// intervals that touch count as one stretch of load.
WindowList sweep_load(const WindowList &intervals, int64_t low, int64_t high);
// The -T periods as a plain union (touching or overlapping periods merge),
// whatever load range is in force.
WindowList merge_time_periods(const WindowList &periods);
// The parts of time that lie in a window of both lists (each list's windows
// disjoint among themselves).
WindowList intersect_windows(const WindowList &load, const WindowList &periods);

// Rebuilds activation intervals from activate, deactivate and user_start.
class ActivationTracker {
public:
    // A negative time is error 196 and the fatal end.
    void activate(int32_t time);
    void deactivate(int32_t time);
    void user_start();
    const WindowList &intervals() const { return intervals_; }

private:
    int32_t open_ = -1;
    WindowList intervals_;
};

struct LoadSettings {
    int64_t low = -1;  // -1: no -l
    int64_t high = kOpenTime;
    bool status_kind = false;  // the kind word is "status"
    int release_major = 5;
    WindowList periods;  // the merged -T periods; empty without -T
};

// The final window list read by in_window.
class TimeWindows {
public:
    void set(WindowList windows) { windows_ = std::move(windows); }
    const WindowList &windows() const { return windows_; }
    // True when some window holds both times (bounds included).
    bool in_window(int32_t t1, int32_t t2) const;

private:
    WindowList windows_;
};

// Reads the open log once (then rewinds it) and builds the windows; every
// failure is its numbered error and the fatal end. Returns the count.
std::size_t build_load_windows(const LoadSettings &settings, TimeWindows &out);
// build_load_windows; no window at all is error 408 and the fatal end.
void prescan_log(const LoadSettings &settings, TimeWindows &out);
