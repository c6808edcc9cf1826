// The user's event log ("u%03d") and data file ("d%03d"): every event is an
// evlog blob event (type 12) holding one EventBlob; the texts a command logs
// go into the data file, which the blob points into. The log opens with the
// VT-start record (_QMS82 first, uid and user group at the places the log
// carver reads) and the configuration record, and ends with an end event.
#include <fcntl.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/evlog/evlog.h"
#include "platform/vusvc/error_detail.h"
#include "platform/vusvc/services_internal.h"
#include "platform/vusvc/vusvc.h"

namespace vusvc {
namespace {

constexpr unsigned int log_version = 29;  // layout level 29: release "8.5"
constexpr int max_blob_length = 255;

bool log_open = false;
std::string log_path;
std::string data_path;
int data_fd = -1;
unsigned int data_size = 0;
unsigned int scripts_started = 0;
int data_file_number = 0;
bool activated = false;
bool deactivated = false;

unsigned int tod_now() { return static_cast<unsigned int>(std::time(nullptr)); }

// A write that failed on the disk says why (a full disk, say).
int log_write_failure(unsigned short status, int saved_errno) {
    const char *reason = status == EVLOG_IO_ERROR && saved_errno != 0 ? std::strerror(saved_errno) : "no system error";
    return vusvc::fail(Error::LOG_WRITE, log_path.c_str(), status, reason);
}

// One evlog event of the user's log (a blob event or a tester record).
int write_event(EvlogEvent &event) {
    unsigned int now = tod_now();
    EventFillTimes(&event, now, now);
    errno = 0;
    unsigned short status = LogFileWriteEvent(&event);
    if (status != EVLOG_OK) return log_write_failure(status, errno);
    return 0;
}

int write_properties(uint32_t type, std::vector<EvlogProperty> &properties) {
    EvlogEvent event;
    EventInit(&event);
    event.event_class = EVLOG_CLASS_TESTER;
    event.type = type;
    event.property_count = static_cast<uint16_t>(properties.size());
    event.properties = properties.data();
    return write_event(event);
}

EvlogProperty property(const char *name, std::string &value) {
    return EvlogProperty{const_cast<char *>(name), value.data()};
}

// The VT-start record. Relative to the "_QMS82" name: its value length at +6,
// one letter and the uid's digits from +8; the group name's length at +34
// (+36 with a four-digit uid) and the name after it. So _QMS82 is followed by
// one six-character property with an eight-byte value (nine bytes after a
// four-digit uid, which keeps the group two bytes further on), then the group.
int write_vt_start() {
    int uid = tss_ivget_int(6);
    if (uid < 0 || uid > 9999) uid = 0;
    char vt[8];
    // "V" for a VU user, "G" for a GUI user (the one that passes a log number).
    char letter = data_file_number > 0 ? 'G' : 'V';
    std::snprintf(vt, sizeof vt, uid < 1000 ? "%c%03d" : "%c%04d", letter, uid);
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, uid < 1000 ? "%08X" : "%09X", tss_gettodzero());
    const char *group = tss_ivget_str(58);
    std::string vt_value = vt, stamp_value = stamp, group_value = group != nullptr ? group : "";
    std::vector<EvlogProperty> properties = {property("_QMS82", vt_value), property("_QMS83", stamp_value),
                                             property("_QMS85", group_value)};
    return write_properties(EVLOG_TYPE_VT_START, properties);
}

int write_configuration() {
    utsname names{};
    uname(&names);
    long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
    long long megabytes = pages > 0 && page_size > 0 ? (static_cast<long long>(pages) * page_size) / 1048576 + 1 : 0;
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    std::string system = "Linux", release = names.release, pack, memory = std::to_string(megabytes),
                cpus = std::to_string(processors > 0 ? processors : 1), machine = names.machine;
    std::vector<EvlogProperty> properties = {property("_QMS55", system), property("_QMS56", release),
                                             property("_QMS57", pack),   property("_QMS60", memory),
                                             property("_QMS61", cpus),   property("_QMS63", machine)};
    return write_properties(EVLOG_TYPE_CONFIGURATION, properties);
}

// A class-4 user record: start (43, "+") or stop (44, the end code at 8).
int log_user_record(unsigned char type, int code) {
    char name[32];
    std::snprintf(name, sizeof name, "u%03d", tss_ivget_int(6));
    std::size_t name_length = std::strlen(name);
    unsigned char blob[EVLOG_USER_RECORD_SIZE + 32] = {};
    int uid = tss_ivget_int(6);
    blob[0] = type;
    blob[1] = static_cast<unsigned char>(EVLOG_USER_RECORD_SIZE + name_length);
    blob[3] = static_cast<unsigned char>(name_length);
    put_u32(blob + 4, static_cast<unsigned int>(data_file_number));
    put_u32(blob + 8, static_cast<unsigned int>(code));
    put_u32(blob + 12, tod_now());
    put_u32(blob + 16, static_cast<unsigned int>(uid));
    put_u32(blob + 20, static_cast<unsigned int>(uid > 0 ? uid - 1 : 0));
    put_u32(blob + EVLOG_USER_START_BASE_OFFSET, 0);
    put_u16(blob + 28, log_version);
    std::memcpy(blob + EVLOG_USER_RECORD_SIZE, name, name_length);
    return log_blob(blob, EVLOG_USER_RECORD_SIZE + name_length);
}

// A class-6 script record: 'b' start or 'e' end, the run time and the
// script's number, then the script name.
int log_script_record(unsigned char kind) {
    const char *name = tss_ivget_str(49);
    std::size_t name_length = name != nullptr ? std::strlen(name) : 0;
    if (name_length > max_blob_length - EVLOG_SCRIPT_RECORD_SIZE)
        name_length = max_blob_length - EVLOG_SCRIPT_RECORD_SIZE;
    unsigned char blob[max_blob_length] = {};
    blob[0] = 35;
    blob[1] = static_cast<unsigned char>(EVLOG_SCRIPT_RECORD_SIZE + name_length);
    blob[2] = kind;
    put_u32(blob + 4, now_ms());
    put_u32(blob + 8, scripts_started);
    if (name_length > 0) std::memcpy(blob + EVLOG_SCRIPT_RECORD_SIZE, name, name_length);
    return log_blob(blob, EVLOG_SCRIPT_RECORD_SIZE + name_length);
}

// A class-1 record of the activation events (23 activate, 30 deactivate).
int log_activation(unsigned char type) {
    unsigned char record[40] = {};
    record[0] = type;
    record[2] = 1;
    put_u32(record + 20, now_ms());
    return log_command_record(record, EVLOG_CLASS1_HEADER_SIZE, "", std::string());
}

constexpr int max_data_parts = 2;

// Appends up to two parts back to back with one write (a command's text and
// its second text are one write, not two); offsets[i] is where part i
// starts. Nothing is kept back: the bytes are in the file when this returns.
int data_append_parts(const iovec *parts, int count, unsigned int *offsets) {
    if (!log_open) return fail(Error::LOG_NOT_OPEN);
    if (count < 0 || count > max_data_parts)
        return fail(Error::DATA_WRITE, data_path.c_str(), "too many texts for one write");
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) total += parts[i].iov_len;
    if (total > 0x7FFFFFFFu - data_size)
        return fail(Error::DATA_WRITE, data_path.c_str(), "the data file would pass 2 GB");
    if (data_fd < 0) {
        data_fd = open(data_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
        if (data_fd < 0) return fail(Error::DATA_WRITE, data_path.c_str(), std::strerror(errno));
        data_size = 0;
    }
    unsigned int at = data_size;
    iovec left[max_data_parts];
    int left_count = 0;
    for (int i = 0; i < count; ++i) {
        offsets[i] = at;
        at += static_cast<unsigned int>(parts[i].iov_len);
        if (parts[i].iov_len > 0) left[left_count++] = parts[i];
    }
    iovec *next = left;
    while (left_count > 0) {
        ssize_t n = writev(data_fd, next, left_count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(Error::DATA_WRITE, data_path.c_str(), std::strerror(errno));
        std::size_t done = static_cast<std::size_t>(n);
        while (left_count > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --left_count;
        }
        if (left_count > 0) {
            next->iov_base = static_cast<char *>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
    data_size += static_cast<unsigned int>(total);
    return 0;
}

// The blob of a command record: the header, the name and, when there is a
// second text, its offset and length in the data file.
int log_command_blob(const unsigned char (&record)[40], int header_size, const char *name, bool has_second,
                     unsigned int second_offset, std::size_t second_length) {
    std::size_t tail = 1 + (has_second ? 8 : 0);
    std::size_t name_length = name != nullptr ? std::strlen(name) : 0;
    std::size_t room = max_blob_length - static_cast<std::size_t>(header_size) - tail;
    if (name_length > room) name_length = room;
    unsigned char blob[max_blob_length] = {};
    std::memcpy(blob, record, static_cast<std::size_t>(header_size));
    if (name_length > 0) std::memcpy(blob + header_size, name, name_length);
    std::size_t length = static_cast<std::size_t>(header_size) + name_length + 1;
    if (has_second) {
        put_u32(blob + length, second_offset);
        put_u32(blob + length + 4, static_cast<unsigned int>(second_length));
        length += 8;
    }
    blob[1] = static_cast<unsigned char>(length);
    return log_blob(blob, length);
}

void close_data_file() {
    if (data_fd >= 0) close(data_fd);
    data_fd = -1;
}

}  // namespace

void put_u16(unsigned char *at, unsigned int value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

void put_u32(unsigned char *at, unsigned int value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

bool log_is_open() { return log_open; }

int log_blob(const void *blob, std::size_t size) {
    if (!log_open) return fail(Error::LOG_NOT_OPEN);
    EvlogEvent event;
    EventInit(&event);
    event.event_class = EVLOG_CLASS_LOG;
    event.type = EVLOG_TYPE_BLOB;
    event.blob = blob;
    event.blob_size = static_cast<uint32_t>(size);
    return write_event(event);
}

int data_append(const char *text, std::size_t length, unsigned int *offset) {
    iovec part{const_cast<char *>(text), length};
    return data_append_parts(&part, 1, offset);
}

int log_command_record(unsigned char (&record)[40], int header_size, const char *name, const std::string &second_text) {
    unsigned int second_offset = 0;
    bool has_second = !second_text.empty();
    if (has_second) {
        int code = data_append(second_text.data(), second_text.size(), &second_offset);
        if (code != 0) return code;
    }
    return log_command_blob(record, header_size, name, has_second, second_offset, second_text.size());
}

}  // namespace vusvc

using namespace vusvc;

extern "C" int tss_init_log(void) {
    if (log_open) tss_close_log();
    log_path = user_log_path();
    data_path = user_data_path();
    // A data file left by an earlier run must not be merged with this log.
    if (unlink(data_path.c_str()) != 0 && errno != ENOENT)
        return fail(Error::DATA_WRITE, data_path.c_str(), std::strerror(errno));
    unsigned short status = LogFileOpen(log_path.c_str(), EVLOG_MODE_CREATE);
    if (status != EVLOG_OK) return fail(Error::LOG_OPEN, log_path.c_str(), status);
    log_open = true;
    data_size = 0;
    scripts_started = 0;
    activated = deactivated = false;
    return succeed();
}

extern "C" int tss_log_configuration(int which, int a, int b, int log_number) {
    (void)which;
    (void)a;
    (void)b;
    if (!log_open) return fail(Error::LOG_NOT_OPEN);
    data_file_number = log_number > 0 ? log_number : 0;
    int code = write_vt_start();
    if (code == 0) code = write_configuration();
    return code != 0 ? code : succeed();
}

extern "C" int tss_log_user_start(int log_number, int reserved) {
    (void)reserved;
    if (log_number > 0) data_file_number = log_number;
    int code = log_user_record(43, 0);
    return code != 0 ? code : succeed();
}

extern "C" int tss_log_user_end(int code) {
    int result = log_user_record(44, code);
    return result != 0 ? result : succeed();
}

// Time stamps restart with the script: the stamp variables take the run time.
extern "C" int tss_init_ts(void) {
    static const int stamp_vars[] = {0, 1, 2, 3, 16, 17, 18, 19, 23, 24, 26, 27, 28, 29, 30, 41, 42};
    unsigned int now = now_ms();
    for (int var : stamp_vars) tss_ivset_int(var, static_cast<int>(now));
    return succeed();
}

extern "C" int tss_script_start_blob(int reserved) {
    (void)reserved;
    ++scripts_started;
    int code = log_script_record('b');
    return code != 0 ? code : succeed();
}

extern "C" int tss_log_script_end(void) {
    int code = log_script_record('e');
    return code != 0 ? code : succeed();
}

extern "C" int tss_start_script(const char *name) {
    if (name != nullptr) tss_ivset_str(49, name);
    return succeed();
}

extern "C" int tss_end_script(void) { return succeed(); }

extern "C" int tss_activate(void) {
    if (activated || !log_open) return succeed();
    activated = true;
    int code = log_activation(23);
    return code != 0 ? code : succeed();
}

extern "C" int tss_deactivate(void) {
    if (deactivated || !log_open) return succeed();
    deactivated = true;
    int code = log_activation(30);
    return code != 0 ? code : succeed();
}

extern "C" int tss_log_vu_command(int size, const void *record, int textlen, const char *text,
                                  const char *connect_target, int notelen, const char *note) {
    if (record == nullptr || (size != 24 && size != 28 && size != 40)) return fail(Error::RECORD_SIZE, size);
    if (textlen < 0 || (textlen > 0 && text == nullptr)) return fail(Error::RECORD_TEXT, textlen);
    if (notelen < 0 || (notelen > 0 && note == nullptr)) return fail(Error::RECORD_TEXT, notelen);
    unsigned char stored[40] = {};
    std::memcpy(stored, record, static_cast<std::size_t>(size));
    // The reader decodes by the type's class, so the header is stored at the
    // class's size whatever size the caller passed.
    int event_class = EvlogEventTypeClass(stored[0]);
    static const int header_sizes[] = {0, EVLOG_CLASS1_HEADER_SIZE, EVLOG_CLASS2_HEADER_SIZE, EVLOG_CLASS3_HEADER_SIZE};
    if (event_class < 1 || event_class > 3) return fail(Error::RECORD_TYPE, stored[0]);
    int header_size = header_sizes[event_class];
    if (header_size > size) std::memset(stored + size, 0, static_cast<std::size_t>(header_size - size));
    put_u16(stored + 8, static_cast<unsigned int>(tss_ivget_int(5)));
    put_u16(stored + 10, static_cast<unsigned int>(tss_ivget_int(4)));
    // The second text: the connect target, then the note.
    std::string second;
    if (connect_target != nullptr) second = connect_target;
    if (notelen > 0) second.append(note, static_cast<std::size_t>(notelen));
    iovec parts[max_data_parts];
    int part_count = 0;
    if (textlen > 0) parts[part_count++] = iovec{const_cast<char *>(text), static_cast<std::size_t>(textlen)};
    if (!second.empty()) parts[part_count++] = iovec{second.data(), second.size()};
    unsigned int offsets[max_data_parts] = {0, 0};
    if (part_count > 0) {
        int code = data_append_parts(parts, part_count, offsets);
        if (code != 0) return code;
    } else if (!log_open) {
        return fail(Error::LOG_NOT_OPEN);
    }
    put_u32(stored + 12, textlen > 0 ? offsets[0] : 0);
    put_u32(stored + 16, static_cast<unsigned int>(textlen));
    const char *id = tss_ivget_str(50);
    unsigned int second_offset = second.empty() ? 0 : offsets[part_count - 1];
    int code = log_command_blob(stored, header_size, id, !second.empty(), second_offset, second.size());
    return code != 0 ? code : succeed();
}

// A message is a "user_defined" event (type 0, class 2): its name says the
// level, its text goes into the data file and, as far as it fits, inline.
extern "C" int TSSLogMessage(const char *text, int level, int reserved) {
    (void)reserved;
    if (text == nullptr) text = "";
    static const char *const level_names[] = {"log_msg", "message", "gui_message",
                                              "message", "message", "script_message"};
    const char *name = level >= 0 && level <= 5 ? level_names[level] : "message";
    std::size_t length = std::strlen(text);
    unsigned int offset = 0;
    if (length > 0) {
        int code = data_append(text, length, &offset);
        if (code != 0) return code;
    } else if (!log_open) {
        return fail(Error::LOG_NOT_OPEN);
    }
    unsigned char blob[max_blob_length] = {};
    blob[0] = 0;
    blob[2] = 1;
    put_u32(blob + 4, static_cast<unsigned int>(level));
    put_u16(blob + 8, static_cast<unsigned int>(tss_ivget_int(5)));
    put_u16(blob + 10, static_cast<unsigned int>(tss_ivget_int(4)));
    put_u32(blob + 12, offset);
    put_u32(blob + 16, static_cast<unsigned int>(length));
    put_u32(blob + 20, now_ms());
    put_u32(blob + 24, now_ms());
    std::size_t at = EVLOG_CLASS2_HEADER_SIZE;
    std::size_t name_length = std::strlen(name);
    std::memcpy(blob + at, name, name_length);
    at += name_length + 1;
    std::size_t inline_length = length < max_blob_length - at ? length : max_blob_length - at;
    std::memcpy(blob + at, text, inline_length);
    at += inline_length;
    blob[1] = static_cast<unsigned char>(at);
    int code = log_blob(blob, at);
    return code != 0 ? code : succeed();
}

extern "C" int tss_close_log(void) {
    if (!log_open) {
        close_data_file();
        return succeed();
    }
    EvlogEvent end;
    EventInit(&end);
    end.event_class = EVLOG_CLASS_LOG;
    end.type = EVLOG_TYPE_END;
    int code = write_event(end);
    errno = 0;
    unsigned short status = LogFileClose();
    const int close_errno = errno;
    log_open = false;
    close_data_file();
    if (code != 0) return code;
    if (status != EVLOG_OK) return log_write_failure(status, close_errno);
    return succeed();
}

extern "C" int vprintf_size(const char *format, va_list args) {
    if (format == nullptr) return 0;
    return std::vsnprintf(nullptr, 0, format, args);
}

extern "C" int printf_size(const char *format, ...) {
    va_list args;
    va_start(args, format);
    int size = vprintf_size(format, args);
    va_end(args);
    return size;
}
