// Turns an event into the bytes of one log record and back. Decoding checks
// every size and offset of the record against the bytes that are there, so a
// damaged or truncated log gives a status, never a read past its end.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/evlog/evlog.h"
#include "platform/evlog/record_layout.h"

namespace evlog {

struct PropertyView {
    const uint8_t *name;
    uint32_t name_length;
    const uint8_t *value;  // the value's characters (no terminator)
    uint32_t value_length;
    uint32_t length_offset;  // record offset of the u16 value length
};

// One record as found in a buffer; the header is in this computer's order.
struct RecordView {
    const uint8_t *bytes = nullptr;  // the record's first byte
    RecordHeader header{};
    uint32_t event_type = 0;  // the caller's type (suite end: 6)
    std::vector<PropertyView> properties;
    const uint8_t *text = nullptr;  // result text or inline text
    uint32_t text_length = 0;
    const uint8_t *blob = nullptr;
    uint32_t blob_size = 0;
};

// What the writer fills in itself.
struct WriterFields {
    uint16_t vt_number = 0;   // computer-log inserts
    uint32_t child_size = 0;  // suite start
};

bool is_inline_text_kind(uint16_t kind);
bool is_computer_log_insert(uint32_t event_class, uint32_t type);
uint16_t kind_of(uint32_t event_class, uint32_t type);

// Appends the record of an event (in little-endian order) to out;
// EVLOG_BAD_EVENT when a field does not fit the format.
unsigned short encode_record(const EvlogEvent &event, const WriterFields &fields, std::vector<uint8_t> &out);
// The 52-byte header record every log begins with.
void encode_header_record(uint32_t start_time, std::vector<uint8_t> &out);

// Outcome of looking for the record at a position.
enum class Step { Record, End, Damaged };

// The size of the record at pos: End when the records end there (fewer than
// four bytes left, a size of 0 or 0xDEADBEEF, or the lone end-marker byte),
// Damaged when the size is below 52 or runs past `length`.
Step record_at(const uint8_t *buffer, uint32_t length, uint32_t pos, ByteOrder order, uint32_t &size);

// Decodes the record of `size` bytes at p; false when its parts do not add up.
bool decode_record(const uint8_t *p, uint32_t size, ByteOrder order, RecordView &view);

// Finds and decodes the record at pos: EVLOG_OK with its view and size, or
// EVLOG_END_OF_LOG / EVLOG_DAMAGED (the view is then left as it was).
unsigned short read_record_at(const uint8_t *buffer, uint32_t length, uint32_t pos, ByteOrder order, RecordView &view,
                              uint32_t &size);

// True when the buffer begins with a 52-byte header record (either order).
bool begins_with_header_record(const uint8_t *buffer, uint32_t length, ByteOrder &order);

// Turns one decoded record to the other byte order in place.
void swap_record_in_place(uint8_t *p, const RecordView &view);

// Fills an event from a record, copying every text and the blob into
// storage the event owns (freed by EventClear). Blob bytes come from
// `blob` (the caller may pass a converted copy). False when out of memory.
bool fill_event(const RecordView &view, const uint8_t *blob, EvlogEvent *event);

}  // namespace evlog
