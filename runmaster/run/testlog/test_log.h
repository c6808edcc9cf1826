// The test log of a launched run: the events runmaster writes through evlog
// (suite start and end with the run's verdict, one event per test case,
// one computer-log insert per merged user log, additional information),
// and the open, close and context calls around them. Every writer does
// nothing unless the launch file asked for log events.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/run/run_segment_layout.h"

// ---- the log itself ----
// LogFileOpen(path, create): 0 on success, 1 for a null path, 2 on failure
// (the library's status is kept, test_log_library_status()).
int open_test_log(const char *path);
int close_test_log();                   // 0 or 2
int set_test_log_context(int context);  // 0 or 2 (the user-log merge)
bool test_log_opened();
unsigned short test_log_library_status();

// ---- the event writer ----
struct LogProperty {
    std::string name;  // "_QMS" and a number
    std::string value;
    bool present = true;  // false: the value is missing
};
// Fills and writes one event (start and end time the current time of day).
// 0 on success; 1 when a property's value is missing (nothing is written);
// 2 when evlog refused it (status kept).
int write_log_event(const std::vector<LogProperty> &properties, uint32_t event_class, uint32_t type, uint32_t result,
                    uint32_t status, const char *result_text);

// ---- verdicts ----
struct LogVerdict {
    uint32_t result;
    uint32_t status;
    const char *text;
};
struct RunOutcome {
    bool started = false;              // users were created
    bool normal_end = false;           // termination reason 0
    bool not_stopped_by_host = false;  // launch result 0
    bool all_users_completed = false;
    bool all_scripts_succeeded = false;
};
// The suite's RunTimeInfo flags at offsets 12, 16 and 20.
struct SuitePassCriteria {
    bool stop_is_failure = false;
    bool incomplete_users_fail = false;
    bool failed_scripts_fail = false;
};
LogVerdict suite_verdict(const RunOutcome &outcome, const SuitePassCriteria &criteria);
// Test-case verdict by the caller's code; false for a code of no verdict.
bool testcase_verdict(int code, LogVerdict *verdict);

// ---- the events ----
// Suite start: the suite name and identifier of the launch settings and the
// local host name (fatal system error 311, fatal user error 120).
void log_a_suite_start();
// Suite end with the verdict from the outcome and the suite's RunTimeInfo
// (warnings 73 and 76); closes the log. Only the first call writes.
void log_a_suite_end(bool started, bool normal_end, bool not_stopped_by_host, bool all_users_completed,
                     bool all_scripts_succeeded);
// One test case with its code (>0 passed, 0 failed, -2 not implemented,
// -1 no matching computer; other: internal error 317; write failure fatal
// user error 155).
void log_a_testcase(const upshm::Upshm_tcase &test_case, int code);
// Additional information ("_QMS13"); 0 or 2 (nothing writes it in a run).
int log_additional_information(const char *text);
// One computer-log insert per user log of an agent's merged log file (or
// the local "u00"); the sizes must sum to the file's size (fatal user error
// 162). Host index 0 is the local computer.
void insert_a_log(const char *agent_name, const char *log_path, int count, const uint32_t *sizes, int host_index);

// The names the suite conversion and the final clean-up call. The final
// clean-up of a run that ended before its suite start was written (a
// failure while the launch file or the suite was read) has no suite to
// end: the failure is told by its own fatal error alone, and a test log
// that was opened is closed (warning 76). Otherwise log_a_suite_end.
inline void log_suite_start() { log_a_suite_start(); }
void log_suite_end(bool started, bool normal_end, bool not_stopped_by_host, bool all_users_completed,
                   bool all_scripts_succeeded);

// Closes the log and forgets every flag (tests).
void reset_test_log_for_tests();
