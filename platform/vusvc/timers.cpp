// Named timers and sync points of one user. A started timer logs a
// start_time event (type 26) and a stopped one a stop_time event (type 27)
// with both times; standalone a sync point releases at once, attached to a
// run it waits for the run's other users there; either way it logs its
// arrival, release and restart times (type 28).
#include <map>
#include <string>

#include "platform/vusvc/error_detail.h"
#include "platform/vusvc/run_attach.h"
#include "platform/vusvc/run_sync.h"
#include "platform/vusvc/services_internal.h"
#include "platform/vusvc/vusvc.h"

namespace {

std::map<std::string, unsigned int> timers;

}  // namespace

using namespace vusvc;

extern "C" int TSSTimerStart(const char *name, int time) {
    if (name == nullptr) return fail(Error::NO_TIMER, "(null)");
    unsigned int start = time < 0 ? now_ms() : static_cast<unsigned int>(time);
    timers[name] = start;
    if (!log_is_open()) return succeed();
    unsigned char record[40] = {};
    record[0] = 26;
    record[2] = 1;
    put_u32(record + 20, start);
    int code = log_command_record(record, 24, name, std::string());
    return code != 0 ? code : succeed();
}

extern "C" int TSSTimerStop(const char *name, int time, int reserved) {
    (void)reserved;
    auto timer = name != nullptr ? timers.find(name) : timers.end();
    if (timer == timers.end()) return fail(Error::NO_TIMER, name != nullptr ? name : "(null)");
    unsigned int start = timer->second;
    unsigned int stop = time < 0 ? now_ms() : static_cast<unsigned int>(time);
    timers.erase(timer);
    if (!log_is_open()) return succeed();
    unsigned char record[40] = {};
    record[0] = 27;
    record[2] = 1;
    put_u32(record + 20, start);
    put_u32(record + 24, stop);
    int code = log_command_record(record, 28, name, std::string());
    return code != 0 ? code : succeed();
}

extern "C" int TSSSyncPoint(const char *name) {
    if (name == nullptr || name[0] == '\0') return fail(Error::SYNC_NAME);
    unsigned int now = now_ms();
    unsigned int times[3] = {now, now, now};
    int waited = 0;
    const int index = sync_point_index(name);
    if (index >= 0 && (waited = sync_point_wait(index, times)) < 0) return waited;
    // A time-out releases the user as the last arrival would: the script goes on.
    if (!log_is_open()) return succeed();
    unsigned char record[40] = {};
    record[0] = 28;
    record[2] = 1;
    put_u32(record + 20, times[0]);
    put_u32(record + 24, times[1]);
    put_u32(record + 28, times[2]);
    int code = log_command_record(record, 40, name, std::string());
    return code != 0 ? code : succeed();
}
