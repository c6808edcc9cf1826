// Test-case events (with their verdict by the caller's code) and the
// additional-information event.
#include <cstring>
#include <string>

#include "platform/evlog/evlog.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/run/testlog/test_log.h"
#include "runmaster/run/testlog/test_log_state.h"
#include "runmaster/workload/launchfile/launch_settings.h"

using testlog::state;

namespace {

// A fixed-width text field of the segment, up to its NUL or its width.
template <std::size_t N>
std::string field_text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

}  // namespace

// Any positive code passes, so 3 gives result 1 and status 0, while -1 gives 8 and 11. A code
// outside the table, such as -3, returns false and leaves *verdict as it was.
bool testcase_verdict(int code, LogVerdict *verdict) {
    if (code > 0)
        *verdict = {1, 0, ""};
    else if (code == 0)
        *verdict = {2, 5, "TestCase Implementation Failed"};
    else if (code == -2)
        *verdict = {8, 12, "Test case is missing implementation"};
    else if (code == -1)
        *verdict = {8, 11, "Computer Did Not Match TestCase Configuration"};
    else
        return false;
    return true;
}

void log_a_testcase(const upshm::Upshm_tcase &test_case, int code) {
    const bool events = launch_settings().log_events;
    master_debug("log_a_testcase(%d): log_events=%d, LOGinit=%d\n", code, events, state().opened);
    // Checked first, so with events switched off neither an unopened log nor an unknown code stops
    // the run.
    if (!events) return;
    if (!state().opened) master_fatal_internal(1, 301);
    LogVerdict verdict{};
    if (!testcase_verdict(code, &verdict)) master_fatal_internal(1, 317, code);
    std::vector<LogProperty> properties = {{"_QMS9", field_text(test_case.name)}, {"_QMS8", field_text(test_case.uid)}};
    // The configuration pair follows the name and uid, so an event carries two or four properties
    // in a fixed order.
    if (test_case.has_config) {
        properties.push_back({"_QMS10", field_text(test_case.config_uid)});
        properties.push_back({"_QMS11", field_text(test_case.config_name)});
    }
    int result = write_log_event(properties, EVLOG_CLASS_TEST_CASE, EVLOG_TYPE_TEST_CASE, verdict.result,
                                 verdict.status, verdict.text);
    if (result != 0) master_fatal_user(155, result);
}

int log_additional_information(const char *text) {
    if (!launch_settings().log_events) return 0;
    // A null text makes the property absent, and write_log_event then returns 1 without writing;
    // an empty text is present. Failures go back to the caller here, where log_a_testcase ends the
    // run.
    return write_log_event({{"_QMS13", text != nullptr ? text : "", text != nullptr}}, EVLOG_CLASS_TEST_CASE,
                           EVLOG_TYPE_ADDITIONAL_INFO, 0, 0, nullptr);
}
