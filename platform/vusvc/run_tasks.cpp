// The user's side of the request loop: announcing itself ready, asking for
// its next task and carrying out every assignment that is not a test script
// (delays, the pace time, sync points, dependencies on events, test-case
// start and end), the user's error output in its "e%03d" file, and the exit
// report. A request is the state word (written last, in one store), the
// user's index on the treq pipe and a wait on its own semaphore.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/vusvc/error_detail.h"
#include "platform/vusvc/run_attach.h"
#include "platform/vusvc/run_sync.h"
#include "platform/vusvc/services_internal.h"
#include "platform/vusvc/vusvc.h"

namespace vusvc {
namespace {

using upshm::Upshm_usr;

bool ready_announced = false;
bool exit_reported = false;
bool at_exit_registered = false;

// A delay is waited in slices so that a user told to stop notices it.
constexpr unsigned int kDelaySliceMs = 250;

// The user is to end: told to stop, or its waits were ended.
bool stopping() { return told_to_stop() || waits_aborted(); }

// Waits `ms` milliseconds of run time; false when the user was told to stop.
bool wait_ms(unsigned int ms) {
    if (tee().no_delay) return !stopping();
    const unsigned int start = TSSGetTime();
    for (;;) {
        if (stopping()) return false;
        const unsigned int passed = TSSGetTime() - start;
        if (passed >= ms) return true;
        const unsigned int left = ms - passed;
        tss_delaycall(left < kDelaySliceMs ? left : kDelaySliceMs);
    }
}

// Waits until the run clock reaches `due` (wrap-safe); false when stopped.
bool wait_until(uint32_t due) {
    const int32_t left = static_cast<int32_t>(due - TSSGetTime());
    return left <= 0 || wait_ms(static_cast<unsigned int>(left));
}

// The time of day `seconds` after midnight, local time, later today; now
// when it has passed.
bool wait_for_time_of_day(int seconds) {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    const int today = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    if (seconds <= today) return !stopping();
    return wait_ms(static_cast<unsigned int>(seconds - today) * 1000u);
}

void copy_text(char *to, int size, const char *from) {
    if (size <= 0) return;
    std::snprintf(to, static_cast<std::size_t>(size), "%s", from);
}

// The file of assigned test script `index`: "<datapath>/<name>.<suffix>"
// (the suffix only when the name does not already end with it).
int script_file(int index, char *name, int size) {
    RunAttachment &r = run();
    const upshm::Upshm_hdr *h = r.hdr();
    if (index < 0 || index >= h->test_scripts)
        return fail(Error::RUN_ASSIGNMENT, r.me()->assignment, "no such test script");
    const upshm::Upshm_ts &ts = r.area<upshm::Upshm_ts>(r.offsets.ts)[index];
    std::string script(ts.name, strnlen(ts.name, sizeof ts.name));
    if (script.empty()) return fail(Error::RUN_ASSIGNMENT, r.me()->assignment, "a test script without a name");
    std::string path = script;
    if (ts.source < h->sources) {
        const upshm::Upshm_source &src = r.area<upshm::Upshm_source>(r.offsets.source)[ts.source];
        std::string suffix(src.suffix, strnlen(src.suffix, sizeof src.suffix));
        std::string datapath(src.datapath, strnlen(src.datapath, sizeof src.datapath));
        if (!suffix.empty() && (path.size() <= suffix.size() ||
                                path.compare(path.size() - suffix.size() - 1, std::string::npos, "." + suffix) != 0))
            path += "." + suffix;
        if (!datapath.empty() && path[0] != '/') path = datapath + "/" + path;
    }
    if (path.size() + 1 > static_cast<std::size_t>(size))
        return fail(Error::RUN_ASSIGNMENT, r.me()->assignment, "a script path too long");
    copy_text(name, size, path.c_str());
    Upshm_usr *me = r.me();
    copy_text(me->script_name, sizeof me->script_name, script.c_str());
    return 0;
}

// One request: the state, the index on the pipe, the release. 1 released,
// 0 told to stop (a stop state is never overwritten: the request is then
// not made) or when the user's waits were ended, or the error code.
int request(int32_t state) {
    if (waits_aborted() || !set_request_state(state)) return 0;
    int code = send_request();
    if (code != 0) return code;
    // The master answers a request at once, or releases the user with its
    // start group; a user that is ending leaves the wait.
    switch (wait_own_semaphore(-1, true)) {
    case WaitEnd::released: return told_to_stop() ? 0 : 1;
    case WaitEnd::stopped: return 0;
    default: return error_code(Error::RUN_GONE);
    }
}

// Carries out one assignment that is not a test script: 1 ask again, 0
// done or stopped, or the error code.
int carry_out(int code) {
    RunAttachment &r = run();
    Upshm_usr *me = r.me();
    switch (code) {
    case upshm::ASSIGN_DELAY: return wait_ms(me->delay > 0 ? static_cast<unsigned int>(me->delay) : 0) ? 1 : 0;
    case upshm::ASSIGN_DELAY_FROM_START:
        // The value is a run-clock time: the delay ends that long after the run's start.
        return wait_until(static_cast<uint32_t>(me->delay)) ? 1 : 0;
    case upshm::ASSIGN_DELAY_UNTIL_TOD: return wait_for_time_of_day(me->delay) ? 1 : 0;
    case upshm::ASSIGN_SYNC_POINT: {
        int result = sync_point_wait(me->sync_point);
        if (result < 0) return result;
        return stopping() ? 0 : 1;
    }
    case upshm::ASSIGN_DEPENDENCY:
        // The master releases the user a second time when the event is set.
        switch (wait_own_semaphore(-1, true)) {
        case WaitEnd::released: return stopping() ? 0 : 1;
        case WaitEnd::stopped: return 0;
        default: return error_code(Error::RUN_GONE);
        }
    case upshm::ASSIGN_TESTCASE_START:
    case upshm::ASSIGN_TESTCASE_END: return 1;  // the master keeps the test cases; the user only asks on
    case upshm::ASSIGN_DONE: return 0;
    default: return fail(Error::RUN_ASSIGNMENT, code, "an unknown code");
    }
}

std::string error_file_path() {
    const RunAttachment &r = run();
    const char *dir = r.hdr()->results_dir;
    char name[32];
    std::snprintf(name, sizeof name, "/e%03d", r.me()->user_number);
    return std::string(dir, strnlen(dir, upshm::kPathField)) + name;
}

// A user that leaves without its exit report would keep the master waiting:
// report an abnormal exit for it.
void report_missing_exit() {
    if (attached() && !exit_reported) tss_exit_run(1);
}

}  // namespace
}  // namespace vusvc

using namespace vusvc;

extern "C" int tss_run_attach(void) {
    const bool first = !attached();
    int result = run_attach();
    if (result == 1 && first) {
        // The user's error output goes to its "e%03d" file, where the master
        // reads the text of an abnormal exit.
        const std::string path = error_file_path();
        if (tss_freopen_stderr(path.c_str()) == nullptr)
            return fail(Error::RUN_ERROR_FILE, path.c_str(), std::strerror(errno));
        tss_ivset_int(6, run().me()->user_number);  // _uid names the user's files
    }
    if (result == 1 && !at_exit_registered) {
        at_exit_registered = true;
        std::atexit(report_missing_exit);
    }
    if (result >= 0) succeed();
    return result;
}

extern "C" int tss_run_attached(void) { return attached() ? 1 : 0; }

extern "C" int tss_next_task(int last_script_passed, char *name, int size) {
    if (name == nullptr || size <= 0) return fail(Error::RUN_ASSIGNMENT, 0, "no room for the script name");
    name[0] = '\0';
    if (!attached()) return fail(Error::RUN_NOT_ATTACHED);
    RunAttachment &r = run();
    Upshm_usr *me = r.me();
    if (!ready_announced) {
        ready_announced = true;
        int released = request(upshm::kUserStateReady);
        if (released <= 0) return released;
    }
    me->last_script_passed = last_script_passed ? 1 : 0;
    for (;;) {
        int released = request(upshm::kUserStateNextTaskWanted);
        if (released <= 0) return released;
        const int code = __atomic_load_n(&me->assignment, __ATOMIC_ACQUIRE);
        const uint32_t pace = static_cast<uint32_t>(me->pace_time);
        if (pace != 0 && code != upshm::ASSIGN_DONE && !wait_until(pace)) return 0;
        if (code >= upshm::ASSIGN_SCRIPT_VU && code <= upshm::ASSIGN_SCRIPT_ADAPTER_256) {
            int result = script_file(me->test_script, name, size);
            if (result != 0) return result;
            succeed();
            return code;
        }
        int result = carry_out(code);
        if (result <= 0) {
            if (result == 0) succeed();
            return result;
        }
    }
}

extern "C" int tss_user_error(const char *text) {
    if (!attached() || text == nullptr) return succeed();
    std::FILE *stream = tss_getstderr();
    const long at = std::ftell(stream);
    if (std::fputs(text, stream) < 0 || std::fflush(stream) != 0)
        return fail(Error::RUN_ERROR_FILE, error_file_path().c_str(), std::strerror(errno));
    Upshm_usr *me = run().me();
    if (me->error_offset < 0 && at >= 0 && at <= 0x7FFFFFFF)
        __atomic_store_n(&me->error_offset, static_cast<int32_t>(at), __ATOMIC_RELEASE);
    return succeed();
}

extern "C" int tss_exit_run(int status) {
    if (!attached()) return succeed();
    if (exit_reported) return succeed();
    exit_reported = true;
    // An abnormal exit hands the master what the user wrote to its error
    // file (the diagnostics of the player and of the services).
    std::FILE *stream = tss_getstderr();
    std::fflush(stream);
    Upshm_usr *me = run().me();
    const long size = std::ftell(stream);
    if (status != 0 && me->error_offset < 0 && size > 0) __atomic_store_n(&me->error_offset, 0, __ATOMIC_RELEASE);
    set_state(status == 0 ? upshm::kUserStateExited : upshm::kUserStateExitedAbnormally);
    int code = send_request();
    return code != 0 ? code : succeed();
}
