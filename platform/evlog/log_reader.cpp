// The reader of the report tools: one module-level log walked event by
// event. A test log's computer-log inserts expand into the user logs they
// point at (a block of "agentlogfiles/uNN" beside the log), read one block
// at a time; a bare user log or merged log is walked as it stands.
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/evlog/evlog.h"
#include "platform/evlog/file_access.h"
#include "platform/evlog/record_codec.h"

namespace evlog {
namespace {

// Where a computer-log insert's user log lies.
struct InsertedLog {
    std::string file;     // "u01", "s03": a plain name inside agentlogfiles
    uint32_t size = 0;    // _QMS1
    uint32_t offset = 0;  // _QMS5
};

// One buffer of records with its own byte order: the log itself, or one
// inserted user log.
struct RecordBuffer {
    std::vector<uint8_t> bytes;
    ByteOrder order;
    bool has_current = false;
    uint32_t at = 0;  // the current record
    uint32_t size = 0;
    RecordView view;

    uint32_t length() const { return static_cast<uint32_t>(bytes.size()); }
};

struct Reader {
    bool open = false;
    std::string agent_dir;  // "<log folder>/agentlogfiles/"
    RecordBuffer log;
    uint32_t inserts = 0;
    uint32_t user_starts = 0;
    uint64_t total_size = 0;
    uint32_t missing = 0;  // EVLOG_MISSING_* flags

    // The walk: a block is entered after its insert event has been read.
    bool pending_block = false;
    InsertedLog pending;
    bool in_block = false;
    RecordBuffer block;
    uint32_t block_size = 0;
    uint64_t blocks_before = 0;  // bytes of the user logs of earlier inserts
    bool at_end = false;

    std::vector<uint8_t> blob_copy;  // a big-endian blob in this computer's order

    std::string data_name;  // the open agentlogfiles file
    int data_fd = -1;
    uint64_t data_size = 0;
};

Reader g_reader;

bool parse_decimal(const PropertyView &p, uint32_t &out) {
    if (p.value_length == 0 || p.value_length > 10) return false;
    uint64_t v = 0;
    for (uint32_t i = 0; i < p.value_length; ++i) {
        uint8_t c = p.value[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > 0xFFFFFFFFu) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

const PropertyView *find_property(const RecordView &v, std::string_view name) {
    for (const PropertyView &p : v.properties)
        if (std::string_view(reinterpret_cast<const char *>(p.name), p.name_length) == name) return &p;
    return nullptr;
}

bool is_insert(const RecordView &v) { return is_computer_log_insert(v.header.event_class, v.event_type); }

// The user log an insert names: a three-character file name of a letter and
// two digits (so the path stays inside agentlogfiles), its size and offset.
bool read_insert(const RecordView &v, InsertedLog &out) {
    const PropertyView *name = find_property(v, "_QMS4");
    const PropertyView *size = find_property(v, "_QMS1");
    const PropertyView *offset = find_property(v, "_QMS5");
    if (!name || !size || !offset || name->value_length != 3) return false;
    const uint8_t *n = name->value;
    if ((n[0] != 'u' && n[0] != 's') || n[1] < '0' || n[1] > '9' || n[2] < '0' || n[2] > '9') return false;
    out.file.assign(reinterpret_cast<const char *>(n), 3);
    return parse_decimal(*size, out.size) && parse_decimal(*offset, out.offset) &&
           uint64_t(out.offset) + out.size <= 0xFFFFFFFFu;
}

bool is_user_start_blob(const RecordView &v) {
    return v.blob_size >= EVLOG_USER_RECORD_SIZE && (v.blob[0] == 43 || v.blob[0] == 20);
}

void close_data_file(Reader &r) {
    if (r.data_fd >= 0) close(r.data_fd);
    r.data_fd = -1;
    r.data_name.clear();
}

// True when the buffer is whole records from its start to its last byte.
bool records_fill(const RecordBuffer &b) {
    uint32_t pos = 0, size = 0;
    while (record_at(b.bytes.data(), b.length(), pos, b.order, size) == Step::Record) pos += size;
    return pos == b.length();
}

// Reads the pending insert's user log into the block buffer. A block one
// byte longer than what is left of its file is a user log that lacks only
// its end marker (its size counted the marker): it is read as it stands
// when its records end exactly where the file does.
unsigned short load_block(Reader &r) {
    const InsertedLog &ins = r.pending;
    if (r.data_name != ins.file) {
        close_data_file(r);
        std::string path = r.agent_dir + ins.file;
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return EVLOG_CANNOT_OPEN;
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return EVLOG_CANNOT_OPEN;
        }
        r.data_fd = fd;
        r.data_name = ins.file;
        r.data_size = static_cast<uint64_t>(st.st_size);
    }
    const uint64_t end = uint64_t(ins.offset) + ins.size;
    const bool without_marker = end == r.data_size + 1;
    if (end > r.data_size && !without_marker) return EVLOG_DAMAGED;
    unsigned short s = read_exactly(r.data_fd, ins.offset, without_marker ? ins.size - 1 : ins.size, r.block.bytes);
    if (s != EVLOG_OK) return s;
    if (!begins_with_header_record(r.block.bytes.data(), r.block.length(), r.block.order)) return EVLOG_DAMAGED;
    if (without_marker) {
        if (!records_fill(r.block)) return EVLOG_DAMAGED;  // the missing byte belonged to a record
        r.missing |= EVLOG_MISSING_USER_LOG_MARKER;
    }
    r.block.has_current = false;
    r.block_size = ins.size;
    return EVLOG_OK;
}

// Moves a buffer to the record at pos.
unsigned short position(RecordBuffer &b, uint32_t pos) {
    uint32_t size = 0;
    // A record that fails to decode leaves the current one as it was.
    if (unsigned short status = read_record_at(b.bytes.data(), b.length(), pos, b.order, b.view, size)) return status;
    b.has_current = true;
    b.at = pos;
    b.size = size;
    return EVLOG_OK;
}

void leave_block(Reader &r) {
    r.in_block = false;
    r.blocks_before += r.block_size;
    r.block = RecordBuffer{};
    r.block_size = 0;
}

unsigned short next_top(Reader &r) {
    uint32_t pos = r.log.has_current ? r.log.at + r.log.size : 0;
    unsigned short s = position(r.log, pos);
    if (s == EVLOG_END_OF_LOG) r.at_end = true;
    if (s != EVLOG_OK) return s;
    if (is_insert(r.log.view)) {
        if (!read_insert(r.log.view, r.pending)) return EVLOG_DAMAGED;
        r.pending_block = r.pending.size > 0;
    }
    return EVLOG_OK;
}

unsigned short next_event(Reader &r) {
    if (r.at_end) return EVLOG_END_OF_LOG;
    if (r.pending_block) {
        unsigned short s = load_block(r);
        if (s != EVLOG_OK) return s;  // the walk stays at the insert: every retry reports it
        r.pending_block = false;
        r.in_block = true;
        r.block_size = r.pending.size;
        return position(r.block, 0);
    }
    if (r.in_block) {
        unsigned short s = position(r.block, r.block.at + r.block.size);
        if (s != EVLOG_END_OF_LOG) return s;
        leave_block(r);
    }
    return next_top(r);
}

const RecordBuffer *current(const Reader &r) {
    if (!r.open || r.at_end) return nullptr;
    if (r.in_block) return r.block.has_current ? &r.block : nullptr;
    return r.log.has_current ? &r.log : nullptr;
}

// The last record at or after the current one before the next header
// record (a bare log's next user) or the end of the buffer.
unsigned short to_last_of_user(RecordBuffer &b) {
    for (;;) {
        uint32_t next = b.at + b.size, size = 0;
        if (record_at(b.bytes.data(), b.length(), next, b.order, size) != Step::Record) return EVLOG_OK;
        RecordHeader h = load_header(b.bytes.data() + next, b.order);
        if (h.size == kHeaderSize && h.kind == kHeaderKind) return EVLOG_OK;
        unsigned short s = position(b, next);
        if (s != EVLOG_OK) return s;
    }
}

// Counts inserts and user starts, sums the inserted sizes, and tells a test
// log that was cut short. A damaged record or insert ends the count; the
// walk reports it when it gets there, so the events before it can still be
// read.
void survey(Reader &r) {
    uint32_t pos = 0, size = 0;
    RecordView view;
    uint64_t blocks = 0;
    bool suite_start = false, suite_end = false, damaged = false;
    for (;;) {
        const Step step = record_at(r.log.bytes.data(), r.log.length(), pos, r.log.order, size);
        if (step != Step::Record) {
            damaged = step == Step::Damaged;
            break;
        }
        if (!decode_record(r.log.bytes.data() + pos, size, r.log.order, view)) {
            damaged = true;
            break;
        }
        if (is_insert(view)) {
            InsertedLog ins;
            if (!read_insert(view, ins)) {
                damaged = true;
                break;
            }
            ++r.inserts;
            blocks += ins.size;
        } else if (is_user_start_blob(view)) {
            ++r.user_starts;
        } else if (view.header.event_class == EVLOG_CLASS_SUITE) {
            suite_start = suite_start || view.event_type == EVLOG_TYPE_SUITE_START;
            suite_end = suite_end || view.event_type == EVLOG_TYPE_SUITE_END;
        }
        pos += size;
    }
    r.total_size = r.log.length() + blocks;
    // The run master writes the suite end last and closes the log with the
    // end marker.
    const bool marker = pos + 1 == r.log.length() && r.log.bytes[pos] == kEndMarker;
    if (suite_start && !damaged && !(suite_end && marker)) r.missing |= EVLOG_MISSING_TEST_LOG_END;
}

}  // namespace
}  // namespace evlog

using namespace evlog;

extern "C" {

unsigned short LogOpen(const char *path, int mode) {
    if (!path || !*path || mode != EVLOG_MODE_READ) return EVLOG_BAD_ARGUMENT;
    Reader &r = g_reader;
    if (r.open) return EVLOG_ALREADY_OPEN;
    Reader fresh;
    unsigned short s = load_log_file(path, fresh.log.bytes);
    if (s != EVLOG_OK) return s;
    if (!begins_with_header_record(fresh.log.bytes.data(), fresh.log.length(), fresh.log.order)) return EVLOG_DAMAGED;
    survey(fresh);
    std::string_view p(path);
    size_t slash = p.find_last_of("/\\");  // the folder of the log, either separator
    fresh.agent_dir =
        (slash == std::string_view::npos ? std::string(".") : std::string(p.substr(0, slash))) + "/agentlogfiles/";
    fresh.open = true;
    r = std::move(fresh);
    return EVLOG_OK;
}

unsigned short LogClose(void) {
    Reader &r = g_reader;
    if (!r.open) return EVLOG_NOT_OPEN;
    close_data_file(r);
    r = Reader{};
    return EVLOG_OK;
}

unsigned short LogGetSize(uint32_t *size) {
    if (!size) return EVLOG_BAD_ARGUMENT;
    if (!g_reader.open) return EVLOG_NOT_OPEN;
    *size = static_cast<uint32_t>(std::min<uint64_t>(g_reader.total_size, 0xFFFFFFFFu));
    return EVLOG_OK;
}

// Bytes before the current event, over the log and its inserted user logs.
unsigned short LogGetCurrentLocation(uint32_t *location) {
    if (!location) return EVLOG_BAD_ARGUMENT;
    const Reader &r = g_reader;
    if (!r.open) return EVLOG_NOT_OPEN;
    uint64_t at;
    if (r.at_end)
        at = r.total_size;
    else if (!r.log.has_current)
        at = 0;
    else if (r.in_block)
        at = uint64_t(r.log.at) + r.log.size + r.blocks_before + r.block.at;
    else
        at = uint64_t(r.log.at) + r.blocks_before;
    *location = static_cast<uint32_t>(std::min<uint64_t>(at, 0xFFFFFFFFu));
    return EVLOG_OK;
}

unsigned short LogGetTotalUsers(uint32_t *users) {
    if (!users) return EVLOG_BAD_ARGUMENT;
    if (!g_reader.open) return EVLOG_NOT_OPEN;
    *users = g_reader.inserts > 0 ? g_reader.inserts : g_reader.user_starts;
    return EVLOG_OK;
}

unsigned short LogGetMissingParts(uint32_t *missing) {
    if (!missing) return EVLOG_BAD_ARGUMENT;
    if (!g_reader.open) return EVLOG_NOT_OPEN;
    *missing = g_reader.missing;
    return EVLOG_OK;
}

unsigned short LogGetFirstEvent(void) {
    Reader &r = g_reader;
    if (!r.open) return EVLOG_NOT_OPEN;
    r.log.has_current = false;
    r.pending_block = false;
    r.in_block = false;
    r.block = RecordBuffer{};
    r.block_size = 0;
    r.blocks_before = 0;
    r.at_end = false;
    return next_top(r);
}

unsigned short LogGetNextEvent(void) {
    Reader &r = g_reader;
    if (!r.open) return EVLOG_NOT_OPEN;
    if (!r.log.has_current && !r.at_end) return LogGetFirstEvent();
    return next_event(r);
}

unsigned short LogGetLastChildEvent(void) {
    Reader &r = g_reader;
    if (!current(r)) return EVLOG_NOT_OPEN;
    if (r.in_block) return to_last_of_user(r.block);
    if (r.pending_block) {
        // At an insert: its whole user log is passed over.
        r.pending_block = false;
        r.blocks_before += r.pending.size;
        return EVLOG_OK;
    }
    // In a test log the records outside the inserts belong to no user.
    if (r.inserts > 0) return EVLOG_OK;
    return to_last_of_user(r.log);
}

unsigned short LogGetBlobSize(uint32_t *size) {
    if (!size) return EVLOG_BAD_ARGUMENT;
    const RecordBuffer *b = current(g_reader);
    if (!b) return EVLOG_NOT_OPEN;
    *size = b->view.blob_size;
    return EVLOG_OK;
}

unsigned short LogGetBlobPtr(void **blob) {
    if (!blob) return EVLOG_BAD_ARGUMENT;
    Reader &r = g_reader;
    const RecordBuffer *b = current(r);
    if (!b) return EVLOG_NOT_OPEN;
    if (b->view.blob_size == 0) return EVLOG_NO_BLOB;
    if (!b->order.big_endian) {
        *blob = const_cast<uint8_t *>(b->view.blob);
        return EVLOG_OK;
    }
    // A big-endian log's blob is turned to this computer's order in a copy;
    // one of a type without a record layout is handed over as stored.
    r.blob_copy.assign(b->view.blob, b->view.blob + b->view.blob_size);
    (void)EvlogByteSwapBlob(r.blob_copy.data(), b->view.blob_size);
    *blob = r.blob_copy.data();
    return EVLOG_OK;
}

unsigned short LogGetCurrentEvent(EvlogEvent *event) {
    if (!event) return EVLOG_BAD_ARGUMENT;
    const RecordBuffer *b = current(g_reader);
    if (!b) return EVLOG_NOT_OPEN;
    std::vector<uint8_t> blob(b->view.blob, b->view.blob + b->view.blob_size);
    if (b->order.big_endian && !blob.empty()) (void)EvlogByteSwapBlob(blob.data(), b->view.blob_size);
    return fill_event(b->view, blob.data(), event) ? EVLOG_OK : EVLOG_NO_MEMORY;
}

}  // extern "C"
