// The report tools' event-log reader: opens a run's log through evlog, walks
// its events in order, passes over empty events, lets the caller put the
// current event back once, and decodes each stored record into the records
// of decoded_events.h. One log at a time (module state, one thread).
#pragma once

#include <cstdint>

#include "reports/common/decoded_events.h"

// log_next_event's status for a type without a record layout (class 0);
// the walk may go on past it.
constexpr uint16_t kLogReservedTypeStatus = 255;

uint16_t log_open(const char *path);
uint16_t log_close();
uint16_t log_size(uint32_t *size);
uint16_t log_location(uint32_t *location);
uint16_t log_total_users(uint32_t *users);

// The next event: 0 with its type when one was read and decoded; the evlog
// status with type 0 when none was (log_status_is_end tells the end of the
// log from a failure); kLogReservedTypeStatus with type 0 for a reserved
// type (log_raw_type names it).
uint16_t log_next_event(uint8_t *type);
// True for the status that marks the end of the log.
bool log_status_is_end(uint16_t status);
// The type byte of the last record read, whatever its class.
uint8_t log_raw_type();

// With the flag set, the next log_next_event returns the current event
// again, with its decoded records, and calls no evlog function.
void log_push_back(bool flag);
bool log_pushed_back();

// Starts a second pass: the next read returns the first event. The pushed
// back event and the running connection id are forgotten, so the second
// pass decodes exactly as the first.
uint16_t log_rewind();
// Moves to the last event of the current user (the next read returns the
// event after it).
uint16_t log_skip_children();

const ReportEvent &current_event();
const UserRecord &current_user();
const EnvironmentRecord &current_environment();
const ScriptRecord &current_script();

// Reports an evlog status as its catalog error (173..180 -> 399..406,
// 183 -> 408); any other status passes without a message.
void report_log_status(uint16_t status);

// The usual opening: log_open, and on failure the status message, error 397
// and the fatal end.
void log_open_or_exit(const char *path);
// The number of users, or (on failure) the status message, error 397 and
// the fatal end.
uint32_t log_total_users_or_exit();
// The log's size as the progress total: an unreadable or empty size is
// warning 350 and the size 1. Returns the size used.
uint32_t log_size_for_progress();

// The error of a log that holds nothing to report (also evlog's end of the
// log, status 183).
constexpr int kNothingToReportError = 408;

// The number of users, or the fatal end: as log_total_users_or_exit, and a
// log without any user's events is error 408.
uint32_t log_users_or_exit();

// After the walk: warns of what the log lacks of a finished run's log (a
// test log cut short: warning 409; a user's log without its end marker:
// warning 410). True when the test log was cut short, so that what was
// reported is only a part of the run.
bool log_warn_missing_parts();
