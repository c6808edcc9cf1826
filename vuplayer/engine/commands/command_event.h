// The VU command event: the fixed little-endian record every emulation
// command hands to the services at its end, with the logged text, the connect
// target and the event note; the text builder and the other texts the player
// writes into the user's log (script messages, log_msg).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The record; the command fills it and passes 24, 28 or 40 as its size.
struct VuCommandEvent {
    uint8_t type;              // the log's event type (58 send, 38 set_line, ...)
    uint8_t length;            // not written: the services fill it
    uint8_t status;            // 1 passed, 0 failed
    uint8_t group;             // 1 terminal, 3 SQL, 4 HTTP, 5 Tuxedo, 6 sockets, 7 IIOP
    uint32_t count;            // a 16-bit quantity: characters, breaks, rows
    uint8_t family[12];        // not written by the common code
    uint32_t first_time;       // run clock, ms
    uint32_t last_time;        // 28- and 40-byte forms
    uint32_t xmit_first_time;  // 40-byte form only
    uint32_t xmit_last_time;
    uint32_t connection;
};
static_assert(sizeof(VuCommandEvent) == 40);
static_assert(offsetof(VuCommandEvent, status) == 2);
static_assert(offsetof(VuCommandEvent, group) == 3);
static_assert(offsetof(VuCommandEvent, count) == 4);
static_assert(offsetof(VuCommandEvent, family) == 8);
static_assert(offsetof(VuCommandEvent, first_time) == 20);
static_assert(offsetof(VuCommandEvent, last_time) == 24);
static_assert(offsetof(VuCommandEvent, xmit_first_time) == 28);
static_assert(offsetof(VuCommandEvent, connection) == 36);
constexpr int VU_EVENT_SHORT = 24, VU_EVENT_TIMED = 28, VU_EVENT_LONG = 40;

// A growable log text whose capacity is always a multiple of 4096 bytes.
class LogText {
public:
    void clear() { text_.clear(); }
    void append(const char *data, std::size_t length);
    void append(const std::string &s) { append(s.data(), s.size()); }
    void format(const char *format, ...) __attribute__((format(printf, 2, 3)));
    const char *data() const { return text_.c_str(); }
    std::size_t size() const { return text_.size(); }
    std::size_t capacity() const { return capacity_; }
    bool empty() const { return text_.empty(); }
    const std::string &str() const { return text_; }

private:
    void reserve_for(std::size_t more);
    std::string text_;
    std::size_t capacity_ = 0;
};

// The event text buffer that build_log_text fills, and the event note.
LogText &event_text();
LogText &event_note();

// Escape masks: 1 double backslashes, 2 keep newlines, 4 carriage returns,
// 8 tabs, 0x10 backspaces, 0x20 form feeds.
enum : int {
    ESC_DOUBLE_BACKSLASH = 0x1,
    ESC_KEEP_NL = 0x2,
    ESC_KEEP_CR = 0x4,
    ESC_KEEP_TAB = 0x8,
    ESC_KEEP_BS = 0x10,
    ESC_KEEP_FF = 0x20,
    ESC_ALL = 1,
    ESC_KEEP_LINES = 3,
    ESC_KEEP_CONTROL = 62,
    ESC_KEEP_ALL = 63,
};
// Appends the text (length bytes) escaped by the mask. Bytes >= 128 are
// copied when multibyte is true, else written in octal.
void append_escaped(LogText &buffer, const char *text, std::size_t length, int mask, bool multibyte);
// The same, with multibyte taken from the current command's line.
void append_escaped(LogText &buffer, const char *text, std::size_t length, int mask);

// Hands the record to the services with the text, the connect target (or
// null) and the note, checks the error detail (program error 262) and
// empties the note.
void log_vu_command(int size, const VuCommandEvent &record, std::size_t textlen, const char *text,
                    const char *connect_target);

// What some forms add to the command text: the received text and how the
// receive ended, connection and send results, SQL expectations.
struct LogTextDetail {
    const char *received = nullptr;  // the actual part (default: _response)
    std::size_t received_length = 0;
    int end_reason = 0;                 // 0 normal, -1 timeout, -3 closed, -4 invalid, -5 end,
                                        // -6 driver text, -7 missing header, >0 errno
    const char *driver_text = nullptr;  // for -6
    long expected_count = 0;            // counts forms
    long received_count = 0;
    long gap_ms = 0;               // -3
    const char *target = nullptr;  // connection forms
    int connect_result = 0;
    int attempts = 1;
    bool request_sent = true;  // -30, -15
    int send_result = 0;       // -30, -15, -17
    const char *send_data = nullptr;
    std::size_t send_length = 0;
};

// Fills event_text() by the outcome (0..5) and the form (-44..-1); the
// command text is escaped with mask 1 unless a form says otherwise.
void build_log_text(const char *command, int outcome, const char *text, std::size_t length, int form,
                    const char *expected, const LogTextDetail &detail = {});

// The note sent with the next event: the line and a newline (when given),
// the data escaped with mask 3 and a newline (when given).
void set_event_note(const char *line, const char *data, std::size_t length);

// "*** %s: script = %s, source = %s ***\n" and "%s\n" at level 5.
void log_script_message(const char *text, const char *name);
// "<<< log_msg(): script = %s, time = %ld >>>\n", the text (mask 62) and a
// newline, at level 0.
void write_log_msg(const char *text, long time);
// A script path cut for the script-message header (at most 15 characters).
std::string short_script_name(const char *path);
// The compatibility notice after a load when any compatibility flag is set.
void log_compatibility_notice(unsigned compat_flags);
