// The copy calls: a log loaded whole (LogFileOpen mode 1), walked event by
// event with its blobs reachable in place, and turned to the other byte
// order record by record (the header record last, as it tells the order).
#include <cstring>

#include "platform/evlog/evlog.h"
#include "platform/evlog/file_access.h"
#include "platform/evlog/log_file_context.h"

namespace evlog {

unsigned short copy_load(FileSlot &slot, const char *path) {
    CopyState c;
    unsigned short s = load_log_file(path, c.image);
    if (s != EVLOG_OK) return s;
    c.size = static_cast<uint32_t>(c.image.size());
    if (!begins_with_header_record(c.image.data(), c.size, c.order)) return EVLOG_DAMAGED;
    // Where the records end tells whether the 0xFF marker follows them.
    uint32_t pos = 0, size = 0;
    while (record_at(c.image.data(), c.size, pos, c.order, size) == Step::Record) pos += size;
    c.ends_with_marker = pos + 1 == c.size && c.image[pos] == kEndMarker;
    c.image.push_back(kEndMarker);
    slot.copy = std::move(c);
    slot.kind = FileSlot::Kind::Copy;
    return EVLOG_OK;
}

void copy_close(FileSlot &slot) {
    slot.copy = CopyState{};
    slot.kind = FileSlot::Kind::None;
}

// Positions on the record at pos and fills the caller's event from it. At
// the end or at a damaged record the position stays, so a retry reports the
// same status.
static unsigned short copy_position(CopyState &c, uint32_t pos, EvlogEvent *event) {
    uint32_t size = 0;
    if (unsigned short status = read_record_at(c.image.data(), c.size, pos, c.order, c.current, size)) return status;
    c.has_current = true;
    c.current_at = pos;
    c.current_size = size;
    if (event && !fill_event(c.current, c.current.blob, event)) return EVLOG_NO_MEMORY;
    return EVLOG_OK;
}

static CopyState *loaded_copy() {
    FileSlot &slot = current_slot();
    return slot.kind == FileSlot::Kind::Copy ? &slot.copy : nullptr;
}

}  // namespace evlog

using namespace evlog;

extern "C" {

unsigned short LogFileGetStartLogFilePtr(void **image) {
    if (!image) return EVLOG_BAD_ARGUMENT;
    std::lock_guard<std::mutex> hold(slots_lock());
    CopyState *c = loaded_copy();
    if (!c) return EVLOG_NOT_OPEN;
    *image = c->image.data();
    return EVLOG_OK;
}

unsigned short LogFileGetSize(uint32_t *size) {
    if (!size) return EVLOG_BAD_ARGUMENT;
    std::lock_guard<std::mutex> hold(slots_lock());
    CopyState *c = loaded_copy();
    if (!c) return EVLOG_NOT_OPEN;
    *size = c->size;
    return EVLOG_OK;
}

unsigned short IsLastByteEOF(int *last_byte_is_end_marker) {
    if (!last_byte_is_end_marker) return EVLOG_BAD_ARGUMENT;
    std::lock_guard<std::mutex> hold(slots_lock());
    CopyState *c = loaded_copy();
    if (!c) return EVLOG_NOT_OPEN;
    *last_byte_is_end_marker = c->ends_with_marker ? 1 : 0;
    return EVLOG_OK;
}

unsigned short LogFileGetFirstEvent(EvlogEvent *event) {
    std::lock_guard<std::mutex> hold(slots_lock());
    CopyState *c = loaded_copy();
    if (!c) return EVLOG_NOT_OPEN;
    return copy_position(*c, 0, event);
}

unsigned short LogFileGetNextEvent(EvlogEvent *event) {
    std::lock_guard<std::mutex> hold(slots_lock());
    CopyState *c = loaded_copy();
    if (!c) return EVLOG_NOT_OPEN;
    if (!c->has_current) return copy_position(*c, 0, event);
    return copy_position(*c, c->current_at + c->current_size, event);
}

unsigned short LogFileGetBlobSize(uint32_t *size) {
    if (!size) return EVLOG_BAD_ARGUMENT;
    std::lock_guard<std::mutex> hold(slots_lock());
    CopyState *c = loaded_copy();
    if (!c || !c->has_current) return EVLOG_NOT_OPEN;
    *size = c->current.blob_size;
    return EVLOG_OK;
}

unsigned short LogFileGetBlobPtr(void **blob) {
    if (!blob) return EVLOG_BAD_ARGUMENT;
    std::lock_guard<std::mutex> hold(slots_lock());
    CopyState *c = loaded_copy();
    if (!c || !c->has_current) return EVLOG_NOT_OPEN;
    if (c->current.blob_size == 0) return EVLOG_NO_BLOB;
    *blob = const_cast<uint8_t *>(c->current.blob);  // the image is the caller's to change
    return EVLOG_OK;
}

unsigned short LogFileByteSwapEvent(void) {
    std::lock_guard<std::mutex> hold(slots_lock());
    CopyState *c = loaded_copy();
    if (!c || !c->has_current) return EVLOG_NOT_OPEN;
    if (c->current_at == 0) return EVLOG_OK;  // left for LogFileByteSwapFirstEvent
    swap_record_in_place(c->image.data() + c->current_at, c->current);
    return EVLOG_OK;
}

unsigned short LogFileByteSwapFirstEvent(void) {
    std::lock_guard<std::mutex> hold(slots_lock());
    CopyState *c = loaded_copy();
    if (!c) return EVLOG_NOT_OPEN;
    if (c->first_swapped) return EVLOG_OK;
    RecordView first;
    if (!decode_record(c->image.data(), kHeaderSize, c->order, first)) return EVLOG_DAMAGED;
    swap_record_in_place(c->image.data(), first);
    c->first_swapped = true;
    return EVLOG_OK;
}

}  // extern "C"
