// The log reader over evlog's reading calls. The stored record is decoded
// at once and never kept: evlog's blob pointer is valid only until its next
// call.
#include "reports/common/log_reader.h"

#include "platform/evlog/evlog.h"
#include "reports/common/event_decoder.h"
#include "reports/common/progress.h"
#include "reports/common/report_messages.h"

namespace {

struct ReaderState {
    bool first_read = true;
    bool pushed_back = false;
    uint8_t current_type = 0;
    uint8_t raw_type = 0;
    DecodedEvents decoded;
};

// The one state behind all the functions here, so a program reads one log at a time.
ReaderState reader;

constexpr uint16_t kLogOpenError = 397;
constexpr uint16_t kLogSizeWarning = 350;
constexpr uint16_t kCutTestLogWarning = 409;
constexpr uint16_t kUserLogWithoutMarkerWarning = 410;

struct StatusMessage {
    uint16_t status;
    int error;
};
// Catalog error for each evlog status; reaching the end of the log is reported as nothing to
// report.
constexpr StatusMessage kStatusMessages[] = {
    {EVLOG_BAD_ARGUMENT, 399}, {EVLOG_NO_MEMORY, 400}, {EVLOG_NOT_OPEN, 401},
    {EVLOG_BUSY, 402},         {EVLOG_IO_ERROR, 403},  {EVLOG_CANNOT_OPEN, 404},
    {EVLOG_DAMAGED, 405},      {EVLOG_BAD_EVENT, 406}, {EVLOG_END_OF_LOG, kNothingToReportError},
};

// The next non-empty stored record: its address and size, or a status.
uint16_t read_raw_record(const uint8_t **blob, uint32_t *size) {
    *blob = nullptr;
    *size = 0;
    for (;;) {
        uint16_t status;
        if (reader.first_read) {
            status = LogGetFirstEvent();
            // Cleared even when the first read fails, so a further call goes on with
            // LogGetNextEvent.
            reader.first_read = false;
        } else {
            status = LogGetNextEvent();
        }
        if (status != EVLOG_OK) return status;
        status = LogGetBlobSize(size);
        if (status != EVLOG_OK) return status;
        // Skipping empty records also guarantees log_next_event a first byte to read the type
        // from.
        if (*size == 0) continue;  // an empty event is never decoded
        void *address = nullptr;
        status = LogGetBlobPtr(&address);
        if (status != EVLOG_OK) {
            *size = 0;
            return status;
        }
        *blob = static_cast<const uint8_t *>(address);
        return EVLOG_OK;
    }
}

}  // namespace

uint16_t log_open(const char *path) {
    // Starts afresh before opening, so no push-back or decoded value of an earlier log carries
    // over.
    reader = ReaderState{};
    return LogOpen(path, EVLOG_MODE_READ);
}

uint16_t log_close() { return LogClose(); }
uint16_t log_size(uint32_t *size) { return LogGetSize(size); }
uint16_t log_location(uint32_t *location) { return LogGetCurrentLocation(location); }
uint16_t log_total_users(uint32_t *users) { return LogGetTotalUsers(users); }

uint16_t log_next_event(uint8_t *type) {
    // Nothing is read or decoded again: the current_ functions still return the records of the
    // pushed-back event.
    if (reader.pushed_back) {
        reader.pushed_back = false;
        *type = reader.current_type;
        return EVLOG_OK;
    }
    const uint8_t *blob = nullptr;
    uint32_t size = 0;
    uint16_t status = read_raw_record(&blob, &size);
    if (status != EVLOG_OK) {
        reader.current_type = 0;
        *type = 0;
        return status;
    }
    // Kept before decoding, so log_raw_type can still name a type that the decoder turns down.
    reader.raw_type = blob[0];
    // The blob was consumed but no record changed, so the current_ functions still show the
    // earlier event. The caller may read on after this status, as preread_header_events does.
    if (decode_event_blob(blob, size, reader.decoded) == 0) {
        reader.current_type = 0;
        *type = 0;
        return kLogReservedTypeStatus;
    }
    reader.current_type = blob[0];
    *type = reader.current_type;
    return EVLOG_OK;
}

bool log_status_is_end(uint16_t status) { return status == EVLOG_END_OF_LOG; }
uint8_t log_raw_type() { return reader.raw_type; }

// Only a flag, so one event at most can be pushed back; false cancels a push-back that was not yet
// read.
void log_push_back(bool flag) { reader.pushed_back = flag; }
bool log_pushed_back() { return reader.pushed_back; }

uint16_t log_rewind() {
    // Makes the next log_next_event fetch the first event again; the call below positions the log
    // and supplies the status.
    reader.first_read = true;
    reader.pushed_back = false;
    // The only decoded value reset here; the other records stay until the next event is decoded.
    reader.decoded.running_connection_id = 0;
    return LogGetFirstEvent();
}

// The push-back flag is left alone: an event pushed back before the skip is still the next one
// delivered.
uint16_t log_skip_children() { return LogGetLastChildEvent(); }

// This and the next three return references into the shared state, which later decoding
// overwrites; copy what must outlive the next log_next_event.
const ReportEvent &current_event() { return reader.decoded.event; }
const UserRecord &current_user() { return reader.decoded.user; }
const EnvironmentRecord &current_environment() { return reader.decoded.environment; }
const ScriptRecord &current_script() { return reader.decoded.script; }

// A status without a row prints nothing, which is why the callers below add the general error 397.
void report_log_status(uint16_t status) {
    for (const StatusMessage &m : kStatusMessages)
        if (m.status == status) {
            msg_error(m.error);
            return;
        }
}

// A damaged log, for example, prints error 405, then 397, and the program ends.
void log_open_or_exit(const char *path) {
    uint16_t status = log_open(path);
    if (status == EVLOG_OK) return;
    report_log_status(status);
    msg_error(kLogOpenError);
    fatal_exit();
}

// A log with zero users is returned as such; log_users_or_exit is the variant that ends the
// program on it.
uint32_t log_total_users_or_exit() {
    uint32_t users = 0;
    uint16_t status = log_total_users(&users);
    if (status == EVLOG_OK) return users;
    report_log_status(status);
    msg_error(kLogOpenError);
    fatal_exit();
}

uint32_t log_size_for_progress() {
    uint32_t size = 0;
    // A failed call and a size of zero are treated alike: a warning, then 1, so that the progress
    // total is never zero.
    if (log_size(&size) != EVLOG_OK || size == 0) {
        msg_warning(kLogSizeWarning);
        size = 1;
    }
    progress_set_total(size);
    return size;
}

uint32_t log_users_or_exit() {
    uint32_t users = log_total_users_or_exit();
    if (users != 0) return users;
    msg_error(kNothingToReportError);
    fatal_exit();
}

bool log_warn_missing_parts() {
    uint32_t missing = 0;
    // When the parts cannot be queried, nothing is warned about and the log counts as complete.
    if (LogGetMissingParts(&missing) != EVLOG_OK) return false;
    // The parts are separate bits, so both warnings can appear. Only a missing test log end makes
    // the result true; a missing marker alone gives false.
    if (missing & EVLOG_MISSING_USER_LOG_MARKER) msg_warning(kUserLogWithoutMarkerWarning);
    if (missing & EVLOG_MISSING_TEST_LOG_END) msg_warning(kCutTestLogWarning);
    return (missing & EVLOG_MISSING_TEST_LOG_END) != 0;
}
