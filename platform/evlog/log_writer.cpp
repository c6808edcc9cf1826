// The writer: creates or continues a log, appends one record per event, keeps
// the computer-log inserts' VT numbers and the suite start's VT-information
// size current, and ends the log with its 0xFF marker on close.
#include <cstring>
#include <ctime>
#include <string_view>
#include <unistd.h>

#include "platform/evlog/evlog.h"
#include "platform/evlog/file_access.h"
#include "platform/evlog/log_file_context.h"

namespace evlog {

static bool is_suite_start(const RecordView &v) {
    return v.header.event_class == EVLOG_CLASS_SUITE && v.event_type == EVLOG_TYPE_SUITE_START;
}

// Takes up an existing log: finds the end of its last whole record and
// recovers the insert count and the suite start. A record cut short by a
// crash and the old end marker are dropped; a whole record that does not
// decode refuses the append, so nothing readable is cut away.
static unsigned short resume_log(FileSlot &slot, const std::vector<uint8_t> &bytes) {
    WriterState &w = slot.writer;
    ByteOrder order;
    if (!begins_with_header_record(bytes.data(), static_cast<uint32_t>(bytes.size()), order) || order.big_endian)
        return EVLOG_DAMAGED;  // only our own little-endian logs are continued
    uint32_t pos = 0, size = 0;
    RecordView view;
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    while (record_at(bytes.data(), length, pos, order, size) == Step::Record) {
        if (!decode_record(bytes.data() + pos, size, order, view)) return EVLOG_DAMAGED;
        if (is_suite_start(view) && !w.has_suite_start) {
            w.has_suite_start = true;
            w.suite_start_at = pos;
            w.child_total = view.header.child_size;
        } else if (is_computer_log_insert(view.header.event_class, view.event_type)) {
            ++w.inserts;
        }
        pos += size;
    }
    w.end = pos;
    return ftruncate(w.fd, static_cast<off_t>(pos)) == 0 ? EVLOG_OK : EVLOG_IO_ERROR;
}

unsigned short writer_open(FileSlot &slot, const char *path, bool append) {
    int fd;
    unsigned short s = open_for_writing(path, true, fd);
    if (s != EVLOG_OK) return s;
    slot.writer = WriterState{};
    slot.writer.fd = fd;
    off_t existing = lseek(fd, 0, SEEK_END);
    if (existing < 0) s = EVLOG_IO_ERROR;
    if (s == EVLOG_OK && append && existing > 0) {
        std::vector<uint8_t> bytes;
        if (existing > 0x7FFFFFFF) s = EVLOG_DAMAGED;
        if (s == EVLOG_OK) s = read_exactly(fd, 0, static_cast<uint32_t>(existing), bytes);
        if (s == EVLOG_OK) s = resume_log(slot, bytes);
    } else if (s == EVLOG_OK) {
        // A new log (or one replaced, now that no writer holds it).
        std::vector<uint8_t> header;
        encode_header_record(static_cast<uint32_t>(std::time(nullptr)), header);
        if (ftruncate(fd, 0) != 0) s = EVLOG_IO_ERROR;
        if (s == EVLOG_OK) s = write_all_at(fd, 0, header.data(), header.size());
        slot.writer.end = header.size();
    }
    if (s != EVLOG_OK) {
        close(fd);
        slot.writer = WriterState{};
        return s;
    }
    slot.kind = FileSlot::Kind::Writer;
    return EVLOG_OK;
}

unsigned short writer_close(FileSlot &slot) {
    WriterState &w = slot.writer;
    const uint8_t marker = kEndMarker;
    unsigned short s = write_all_at(w.fd, w.end, &marker, 1);
    // Nothing of a failed write may linger after the marker.
    if (s == EVLOG_OK && ftruncate(w.fd, static_cast<off_t>(w.end + 1)) != 0) s = EVLOG_IO_ERROR;
    if (close(w.fd) != 0 && s == EVLOG_OK) s = EVLOG_IO_ERROR;
    slot.writer = WriterState{};
    slot.kind = FileSlot::Kind::None;
    return s;
}

// A computer-log insert must name its user log first: "_QMS4" and a value.
static bool insert_names_its_log(const EvlogEvent &ev) {
    return ev.property_count > 0 && ev.properties && ev.properties[0].name && ev.properties[0].value &&
           std::string_view(ev.properties[0].name) == "_QMS4" && ev.properties[0].value[0] != 0;
}

}  // namespace evlog

using namespace evlog;

extern "C" unsigned short LogFileWriteEvent(const EvlogEvent *event) {
    if (!event) return EVLOG_BAD_ARGUMENT;
    std::lock_guard<std::mutex> hold(slots_lock());
    FileSlot &slot = current_slot();
    if (slot.kind != FileSlot::Kind::Writer) return EVLOG_NOT_OPEN;
    WriterState &w = slot.writer;

    const bool insert = is_computer_log_insert(event->event_class, event->type);
    const bool suite_start = event->event_class == EVLOG_CLASS_SUITE && event->type == EVLOG_TYPE_SUITE_START;
    WriterFields fields;
    if (insert) {
        if (!insert_names_its_log(*event)) return EVLOG_BAD_EVENT;
        if (w.inserts >= 32768) return EVLOG_BAD_EVENT;  // VT numbers run 1..32768
        fields.vt_number = static_cast<uint16_t>(w.inserts + 1);
    }
    std::vector<uint8_t> record;
    unsigned short s = encode_record(*event, fields, record);
    if (s != EVLOG_OK) return s;
    if (w.end + record.size() > 0xFFFFFFFEu) return EVLOG_BAD_EVENT;  // sizes and offsets are 32-bit
    s = write_all_at(w.fd, w.end, record.data(), record.size());
    if (s != EVLOG_OK) return s;

    if (suite_start && !w.has_suite_start) {
        w.has_suite_start = true;
        w.suite_start_at = w.end;
        w.child_total = 0;
    }
    w.end += record.size();
    if (insert) {
        ++w.inserts;
        if (w.has_suite_start) {
            // The suite start's offset 10 counts the bytes of every insert.
            w.child_total += static_cast<uint32_t>(record.size());
            uint8_t le[4];
            ByteOrder{}.put32(le, w.child_total);
            s = write_all_at(w.fd, w.suite_start_at + offsetof(RecordHeader, child_size), le, 4);
        }
    }
    return s;
}
