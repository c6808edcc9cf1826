// The suite start and suite end events, and the run's verdict: the first
// condition that holds in the table below decides the suite end's result,
// status and result text.
#include <unistd.h>

#include <cerrno>

#include "platform/evlog/evlog.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/run/launchpipe/launch_pipe.h"
#include "runmaster/run/testlog/test_log.h"
#include "runmaster/run/testlog/test_log_state.h"
#include "runmaster/workload/launchfile/launch_settings.h"
#include "runmaster/workload/suite/suite_file.h"

using testlog::state;

namespace {

constexpr uint32_t kPass = 1, kFail = 2;

std::string local_host_name() {
    // gethostname may leave a truncated name without its end, so the last byte is kept out of its
    // reach and stays zero.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) master_fatal_system(1, 311, errno);
    return name;
}

// The identification every suite event carries: name, identifier, computer.
std::vector<LogProperty> suite_identity() {
    // The third field marks a value as present. An empty one makes write_log_event return 1 and
    // write nothing, so a suite without a name or identifier ends in fatal error 120 at the start
    // event and in warning 73 at the end event.
    const LaunchSettings &s = launch_settings();
    std::string host = local_host_name();
    return {{"_QMS7", s.suite_name, !s.suite_name.empty()},
            {"_QMS6", s.suite_uid, !s.suite_uid.empty()},
            {"_QMS22", host, !host.empty()}};
}

// The values are matched by position, so their order must follow the fields of SuitePassCriteria.
SuitePassCriteria criteria_of_suite() {
    const RunTimeInfo &rti = suite_file().rti;
    return {rti.PassUserDidNotTerminateRun.get() != 0, rti.PassAllUsersExitNormally.get() != 0,
            rti.PassAllProcsReturnPass.get() != 0};
}

}  // namespace

// A condition fails the run only when its criterion is switched on. A run stopped by the user
// still passes if stop_is_failure is off and no other enabled check fails. A run that never
// started fails whatever the criteria say.
LogVerdict suite_verdict(const RunOutcome &o, const SuitePassCriteria &c) {
    const bool stop_failure = c.stop_is_failure && !(o.normal_end && o.not_stopped_by_host);
    const bool user_failure = c.incomplete_users_fail && !o.all_users_completed;
    const bool script_failure = c.failed_scripts_fail && !o.all_scripts_succeeded;
    if (!o.started) return {kFail, 6, "Run didn't start: see additional info"};
    // Here a stop failure with not_stopped_by_host true can only come from normal_end being false,
    // so the cause was an error. With started true, normal_end false and not_stopped_by_host true,
    // the result is kFail with status 1 and the system error text.
    if (stop_failure && o.not_stopped_by_host) return {kFail, 1, "System or Other Error Stopped the Run"};
    if (stop_failure) return {kFail, 1, "User Manually Stopped the Run"};
    if (user_failure) return {kFail, 8, "All users did not complete normally"};
    if (script_failure) return {kFail, 8, "All test scripts did not return success"};
    return {kPass, 0, ""};
}

void log_a_suite_start() {
    const bool events = launch_settings().log_events;
    master_debug("log_a_suite_start(): log_events=%d, LOGinit=%d\n", events, state().opened);
    if (!events) return;
    // The log must have been opened before this call when log events are on.
    if (!state().opened) master_fatal_internal(1, 209);
    std::vector<LogProperty> properties = suite_identity();
    properties.push_back({"_QMS81", "suitelog.wri"});
    int code = write_log_event(properties, EVLOG_CLASS_SUITE, EVLOG_TYPE_SUITE_START, 0, 0, nullptr);
    if (code != 0) master_fatal_user(120, code);
    // Set only once the event is written, because log_suite_end uses it to decide whether there is
    // a suite to end.
    state().suite_started = true;
}

void log_a_suite_end(bool started, bool normal_end, bool not_stopped_by_host, bool all_users_completed,
                     bool all_scripts_succeeded) {
    const bool events = launch_settings().log_events;
    master_debug("log_a_suite_end(%d, %d, %d, %d, %d): %d, %d, %d\n", started, normal_end, not_stopped_by_host,
                 all_users_completed, all_scripts_succeeded, events, state().opened, state().suite_started);
    if (!events || state().suite_ended) return;
    // Set before the checks and the write, so that a fatal error below whose clean-up calls this
    // function again returns at once instead of failing a second time.
    state().suite_ended = true;
    if (!state().opened) master_fatal_internal(1, 210);
    if (!state().suite_started) master_fatal_internal(1, 211);
    LogVerdict verdict = suite_verdict(
        {started, normal_end, not_stopped_by_host, all_users_completed, all_scripts_succeeded}, criteria_of_suite());
    std::vector<LogProperty> properties = suite_identity();
    const std::string &info = launch_failure_info();
    // The failure text is optional. Adding it empty and marked as missing would stop the whole
    // event from being written.
    if (!info.empty()) properties.push_back({"_QMS13", info});
    int code = write_log_event(properties, EVLOG_CLASS_SUITE, EVLOG_TYPE_SUITE_END, verdict.result, verdict.status,
                               verdict.text);
    // A failed write is only a warning, so the log is still closed below.
    if (code != 0) master_warning(73, code);
    if (close_test_log() != 0) master_warning(76, static_cast<int>(test_log_library_status()));
}

void log_suite_end(bool started, bool normal_end, bool not_stopped_by_host, bool all_users_completed,
                   bool all_scripts_succeeded) {
    // Calling log_a_suite_end without a written suite start would raise internal error 211 on top
    // of the failure that ended the run. With log events off the call goes through and returns
    // there without writing.
    if (launch_settings().log_events && !state().suite_started) {
        if (state().opened && close_test_log() != 0) master_warning(76, static_cast<int>(test_log_library_status()));
        return;
    }
    log_a_suite_end(started, normal_end, not_stopped_by_host, all_users_completed, all_scripts_succeeded);
}
