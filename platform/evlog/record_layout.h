// The 52-byte header that begins every event-log record, and the byte-order
// helpers that read and write it. Field names follow docs/formats/event-log.md;
// the struct is the file layout, converted at the boundary by byte_order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/byte_order.h"

namespace evlog {

#pragma pack(push, 1)
struct RecordHeader {
    uint32_t size;            //  0 whole record, this field included
    uint32_t start_time;      //  4 seconds
    uint16_t property_count;  //  8
    uint32_t child_size;      // 10 suite start: bytes of the computer-log inserts
    uint32_t end_time;        // 14
    uint32_t result;          // 18
    uint32_t status;          // 22
    uint32_t word32;          // 26 the event's 32-bit word (header record: format version)
    uint16_t event_class;     // 30
    uint16_t kind;            // 32 the event type, except suite end = 15
    uint16_t word16;          // 34 VT number of a computer-log insert, else the event's 16-bit word
    uint32_t blob_size;       // 36
    uint16_t text_length;     // 40 result text after the property-name lengths
    uint8_t reserved42[4];    // 42
    uint16_t inline_length;   // 46 kinds 6 and 31: text from offset 48
    uint8_t reserved48[4];    // 48
};
#pragma pack(pop)

static_assert(sizeof(RecordHeader) == 52);
static_assert(offsetof(RecordHeader, property_count) == 8 && offsetof(RecordHeader, child_size) == 10 &&
              offsetof(RecordHeader, end_time) == 14 && offsetof(RecordHeader, result) == 18 &&
              offsetof(RecordHeader, status) == 22 && offsetof(RecordHeader, word32) == 26 &&
              offsetof(RecordHeader, event_class) == 30 && offsetof(RecordHeader, kind) == 32 &&
              offsetof(RecordHeader, word16) == 34 && offsetof(RecordHeader, blob_size) == 36 &&
              offsetof(RecordHeader, text_length) == 40 && offsetof(RecordHeader, inline_length) == 46);

constexpr uint32_t kHeaderSize = sizeof(RecordHeader);
constexpr uint32_t kInlineTextOffset = 48;     // kinds 6 and 31
constexpr uint32_t kInlineMinRecordSize = 53;  // such a record is longer than 52 bytes
constexpr uint16_t kSuiteEndKind = 15;
constexpr uint16_t kHeaderKind = 2;
constexpr uint16_t kPlaybackSummaryKind = 6;
constexpr uint16_t kActiveWindowKind = 31;
constexpr uint32_t kFormatVersion = 1;             // word32 of the header record
constexpr uint32_t kDeadMarker = 0xDEADBEEFu;      // a size that ends the records
constexpr uint8_t kEndMarker = 0xFF;               // the byte after the last record
constexpr int32_t kBigEndianThreshold = 16000000;  // first u32 read LE above this: big-endian
constexpr uint32_t kMaxRecordSize = 0x7FFFFFFFu;

using zr::swap16;
using zr::swap32;

// Reads and writes numbers of one byte order at unaligned places.
struct ByteOrder {
    bool big_endian = false;

    uint16_t u16(const uint8_t *p) const {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return big_endian ? swap16(v) : v;
    }
    uint32_t u32(const uint8_t *p) const {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return big_endian ? swap32(v) : v;
    }
    void put16(uint8_t *p, uint16_t v) const {
        if (big_endian) v = swap16(v);
        std::memcpy(p, &v, 2);
    }
    void put32(uint8_t *p, uint32_t v) const {
        if (big_endian) v = swap32(v);
        std::memcpy(p, &v, 4);
    }
};

// The order of a log from its first four bytes (the header record's size).
inline ByteOrder order_of_log(const uint8_t *first4) {
    int32_t v;
    std::memcpy(&v, first4, 4);  // this computer is little-endian
    return ByteOrder{v > kBigEndianThreshold};
}

// Swaps every multi-byte field of a header in place.
inline void swap_header(RecordHeader &h) {
    h.size = swap32(h.size);
    h.start_time = swap32(h.start_time);
    h.property_count = swap16(h.property_count);
    h.child_size = swap32(h.child_size);
    h.end_time = swap32(h.end_time);
    h.result = swap32(h.result);
    h.status = swap32(h.status);
    h.word32 = swap32(h.word32);
    h.event_class = swap16(h.event_class);
    h.kind = swap16(h.kind);
    h.word16 = swap16(h.word16);
    h.blob_size = swap32(h.blob_size);
    h.text_length = swap16(h.text_length);
    h.inline_length = swap16(h.inline_length);
}

inline RecordHeader load_header(const uint8_t *p, ByteOrder order) {
    RecordHeader h;
    std::memcpy(&h, p, sizeof h);
    if (order.big_endian) swap_header(h);
    return h;
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the in-memory forms assume a little-endian host");

}  // namespace evlog
