// Event-log library: writes and reads the run's test log, the users' event
// logs ("u%03d") and the merged logs ("agentlogfiles/uNN"). The byte layout is
// docs/formats/event-log.md; every call returns a 16-bit status, 0 = success.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------- statuses
enum {
    EVLOG_OK = 0,
    EVLOG_BAD_ARGUMENT = 173,  // a null or out-of-range argument, or an unknown mode
    EVLOG_NO_MEMORY = 174,     // an allocation failed
    EVLOG_NOT_OPEN = 175,      // no log is open (in this context), or no current event
    EVLOG_BUSY = 176,          // a writer still holds the log open
    EVLOG_IO_ERROR = 177,      // a read, write or seek failed
    EVLOG_CANNOT_OPEN = 178,   // the file (or an inserted user log's file) cannot be opened
    EVLOG_DAMAGED = 179,       // not an event log, or a size or offset points outside it
    EVLOG_BAD_EVENT = 180,     // the writer refused the event (empty computer-log name, ...)
    EVLOG_NO_BLOB = 181,       // the current event carries no blob
    EVLOG_ALREADY_OPEN = 182,  // a log is already open (in this context)
    EVLOG_END_OF_LOG = 183     // no further event
};

// ---------------------------------------------------------------- open modes
// LogFileOpen modes. PROBE only tells whether a writer still holds the log
// (EVLOG_BUSY) and holds nothing open; LOAD reads the whole file for the copy
// calls below; APPEND continues an existing log (creating it when missing);
// CREATE starts a new log, replacing an old one no writer holds.
enum { EVLOG_MODE_PROBE = 0, EVLOG_MODE_LOAD = 1, EVLOG_MODE_APPEND = 2, EVLOG_MODE_CREATE = 3 };
enum { EVLOG_MODE_READ = 1 };  // the one mode of LogOpen

// ---------------------------------------------------------------- event classes and types
// Records of the log itself and of the test log (class, type). The header
// record is written by LogFileOpen; a blob event carries one EventBlob.
enum {
    EVLOG_CLASS_LOG = 0,
    EVLOG_TYPE_HEADER = 2,  // kind 2: the 52-byte first record of every log
    EVLOG_TYPE_BLOB = 12,   // a user's event: its EventBlob is the blob
    EVLOG_TYPE_END = 13,    // the end of a user's log (optional)

    EVLOG_CLASS_TESTER = 2,
    EVLOG_TYPE_VT_START = 14,       // first property "_QMS82" (layout in the format page)
    EVLOG_TYPE_CONFIGURATION = 16,  // first property "_QMS5x" (e.g. "_QMS55")

    EVLOG_CLASS_COMPUTER_LOG = 1,
    EVLOG_TYPE_COMPUTER_LOG_INSERT = 38,  // _QMS4 _QMS1 _QMS3 _QMS5 _QMS84
    EVLOG_CLASS_SUITE = 3,
    EVLOG_TYPE_SUITE_START = 5,
    EVLOG_TYPE_SUITE_END = 6,  // stored with kind 15 (bytes 03 00 0F 00 at 30)
    EVLOG_CLASS_TEST_CASE = 4,
    EVLOG_TYPE_TEST_CASE = 39,
    EVLOG_TYPE_ADDITIONAL_INFO = 41
};

// ---------------------------------------------------------------- the event object
typedef struct EvlogProperty {
    char *name;   // "_QMS" and a number; at most 255 characters
    char *value;  // text; numbers as decimal text; at most 65535 bytes
} EvlogProperty;

// One event; EventInit it before first use. A writer fills the public
// fields and passes it to LogFileWriteEvent; the texts and blob it points to
// stay the caller's. LogFileGetFirstEvent/LogFileGetNextEvent and
// LogGetCurrentEvent fill it from the log, pointing into storage the event
// owns until the next fill or EventClear. An empty result text is stored as
// none and reads back as null.
typedef struct EvlogEvent {
    uint32_t start_time;  // seconds since 1970 (EventFillTimes)
    uint32_t end_time;
    uint32_t event_class;  // 0..65535
    uint32_t type;         // 0..65535
    uint32_t result;
    uint32_t status;
    char *result_text;  // null: none
    uint16_t property_count;
    EvlogProperty *properties;
    uint16_t word16;  // read back: the VT number of a computer-log insert
    uint32_t word32;
    const void *blob;  // blob events (type 12): the stored EventBlob
    uint32_t blob_size;
    void *owned_storage;  // evlog's: what a read filled this event from
} EvlogEvent;

unsigned short EventInit(EvlogEvent *event);
unsigned short EventFillTimes(EvlogEvent *event, uint32_t start_time, uint32_t end_time);
unsigned short EventClear(EvlogEvent *event);  // frees what evlog filled in; zeroes the event

// ---------------------------------------------------------------- writer and copy (two contexts)
// The LogFile* calls work on the current context, 1 or 2, each with its own
// open log (a writer or a loaded copy). Context 1 is current at start.
unsigned short LogFileSetContext(int context);
unsigned short LogFileOpen(const char *path, int mode);
unsigned short LogFileClose(void);  // a writer appends the 0xFF end marker; 0 when nothing is open
// Writes one event. Computer-log inserts get the next VT number (1, 2, ...)
// and raise the suite start's VT-information size; an insert whose first
// property is not a non-empty "_QMS4" gives EVLOG_BAD_EVENT.
unsigned short LogFileWriteEvent(const EvlogEvent *event);

// Copy calls on a log opened with EVLOG_MODE_LOAD. The image is the file as
// loaded followed by one 0xFF byte (so a log without end marker gains one:
// IsLastByteEOF then reports 0). The pointers stay valid until LogFileClose;
// blobs and records may be changed in place (the user-log merge does).
unsigned short LogFileGetStartLogFilePtr(void **image);
unsigned short LogFileGetSize(uint32_t *size);
unsigned short IsLastByteEOF(int *last_byte_is_end_marker);
unsigned short LogFileGetFirstEvent(EvlogEvent *event);  // event may be null
unsigned short LogFileGetNextEvent(EvlogEvent *event);   // EVLOG_END_OF_LOG at the end
unsigned short LogFileGetBlobSize(uint32_t *size);
unsigned short LogFileGetBlobPtr(void **blob);  // EVLOG_NO_BLOB when size 0
// Turns the current event's record (header, property lengths) to the other
// byte order in the image. The first record (the header record, which tells
// the log's order) is left until LogFileByteSwapFirstEvent, called last.
unsigned short LogFileByteSwapEvent(void);
unsigned short LogFileByteSwapFirstEvent(void);

// ---------------------------------------------------------------- reader (one module-level log)
// A test log's computer-log inserts expand into their user logs (read from
// "agentlogfiles/<_QMS4 value>" beside the log): the insert event, then the
// user's events. A bare user log or merged log is read as it stands. Blobs
// of a big-endian log are handed over in this computer's order.
unsigned short LogOpen(const char *path, int mode);
unsigned short LogClose(void);
unsigned short LogGetSize(uint32_t *size);                 // bytes of the log plus its inserted user logs
unsigned short LogGetCurrentLocation(uint32_t *location);  // on the same scale
unsigned short LogGetTotalUsers(uint32_t *users);          // inserts, or user-start records of a bare log
unsigned short LogGetFirstEvent(void);
unsigned short LogGetNextEvent(void);
unsigned short LogGetLastChildEvent(void);  // to the last event of the current user
unsigned short LogGetBlobSize(uint32_t *size);
unsigned short LogGetBlobPtr(void **blob);             // valid until the next reader call
unsigned short LogGetCurrentEvent(EvlogEvent *event);  // the current event's fields

// What the log lacks of a finished run's log, as flags (0: nothing). A test
// log (one with a suite start) whose records end without its suite end or
// without the end marker was cut short: known from LogOpen on. An inserted
// user log whose block runs exactly one byte past its file, its records
// ending at the file's end, lacks only its end marker: its events are read,
// and the flag is set once the walk has entered it.
enum { EVLOG_MISSING_TEST_LOG_END = 1, EVLOG_MISSING_USER_LOG_MARKER = 2 };
unsigned short LogGetMissingParts(uint32_t *missing);

// ---------------------------------------------------------------- EventBlob records
// The stored record of a user's event (little-endian as written). Command
// events (classes 1-3) use the first 24, 28 or 40 bytes of EvlogCommandRecord,
// then the command id, a NUL and optionally two u32 (second offset, length).
typedef struct EvlogCommandRecord {
    uint8_t type;
    uint8_t length;  // header plus text, at most 255
    uint8_t status;  // 1 passed, 0 failed
    uint8_t group;
    uint32_t count;
    uint16_t executable_count;
    uint16_t source_line;
    uint32_t data_offset;  // relative to the user's data base offset
    uint32_t data_length;
    uint32_t stamp1;
    uint32_t stamp2;         // classes 2, 3 (connection id for types 46-48)
    uint32_t stamp3;         // class 3
    uint32_t stamp4;         // class 3
    uint32_t connection_id;  // class 3
} EvlogCommandRecord;

typedef struct EvlogUserRecord {  // class 4: types 20, 43, 44; the name follows
    uint8_t type;
    uint8_t length;
    uint8_t unused2;
    uint8_t name_length;
    uint32_t data_file_number;
    uint32_t unused8;
    uint32_t start_time;
    uint32_t user_number;
    uint32_t user_index;        // stored 0-based
    uint32_t data_base_offset;  // rewritten by the user-log merge
    uint16_t log_version;
    uint8_t unused30[2];
} EvlogUserRecord;

typedef struct EvlogEnvironmentRecord {  // class 5: type 33; the text follows
    uint8_t type;
    uint8_t length;
    uint8_t letter;
    uint8_t index;
    uint32_t value;
} EvlogEnvironmentRecord;

typedef struct EvlogScriptRecord {  // class 6: type 35; the name follows
    uint8_t type;
    uint8_t length;
    uint8_t kind;  // 'b'/'B' start, 'e' end
    uint8_t unused3;
    uint32_t value1;
    uint32_t value2;
} EvlogScriptRecord;

enum {
    EVLOG_CLASS1_HEADER_SIZE = 24,
    EVLOG_CLASS2_HEADER_SIZE = 28,
    EVLOG_CLASS3_HEADER_SIZE = 40,
    EVLOG_USER_RECORD_SIZE = 32,
    EVLOG_ENVIRONMENT_RECORD_SIZE = 8,
    EVLOG_SCRIPT_RECORD_SIZE = 12,
    EVLOG_USER_START_BASE_OFFSET = 24  // the u32 the merge rewrites in a "+" record
};

// Record class (0..6) of an event type 0..137, or -1 outside the table
// (the event-type table is formats/events/event_type_table.def).
int EvlogEventTypeClass(unsigned type);
int EvlogEventTypeGroup(unsigned type);         // -1 outside the table
const char *EvlogEventTypeName(unsigned type);  // null outside the table
// Turns one EventBlob to the other byte order in place by its type's class
// (the u32 after a command id are left as they are). EVLOG_BAD_EVENT for a
// type of class 0 or a blob shorter than its class's header.
unsigned short EvlogByteSwapBlob(void *blob, uint32_t size);

#ifdef __cplusplus
}  // extern "C"

#include <cstddef>
static_assert(sizeof(EvlogCommandRecord) == 40 && offsetof(EvlogCommandRecord, count) == 4 &&
              offsetof(EvlogCommandRecord, executable_count) == 8 && offsetof(EvlogCommandRecord, data_offset) == 12 &&
              offsetof(EvlogCommandRecord, stamp1) == 20 && offsetof(EvlogCommandRecord, stamp2) == 24 &&
              offsetof(EvlogCommandRecord, connection_id) == 36);
static_assert(sizeof(EvlogUserRecord) == 32 && offsetof(EvlogUserRecord, data_file_number) == 4 &&
              offsetof(EvlogUserRecord, start_time) == 12 && offsetof(EvlogUserRecord, user_index) == 20 &&
              offsetof(EvlogUserRecord, data_base_offset) == 24 && offsetof(EvlogUserRecord, log_version) == 28);
static_assert(sizeof(EvlogEnvironmentRecord) == 8 && offsetof(EvlogEnvironmentRecord, value) == 4);
static_assert(sizeof(EvlogScriptRecord) == 12 && offsetof(EvlogScriptRecord, value2) == 8);
#endif
