// Encoding and checked decoding of one event-log record. A record is the
// 52-byte header, the properties (name, u16 length, value), one length byte
// per property name, the result text and the blob, in that order.
#include "platform/evlog/record_codec.h"

#include "platform/evlog/evlog.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace evlog {

// The kind alone decides, whatever the event class: both encode_record and decode_record branch on
// this, so they must agree on the set.
bool is_inline_text_kind(uint16_t kind) { return kind == kPlaybackSummaryKind || kind == kActiveWindowKind; }

bool is_computer_log_insert(uint32_t event_class, uint32_t type) {
    return event_class == EVLOG_CLASS_COMPUTER_LOG && type == EVLOG_TYPE_COMPUTER_LOG_INSERT;
}

// The suite end keeps its type 6 apart from the playback summary (kind 6):
// stored as kind 15 its bytes 30-33 read 03 00 0F 00.
uint16_t kind_of(uint32_t event_class, uint32_t type) {
    if (event_class == EVLOG_CLASS_SUITE && type == EVLOG_TYPE_SUITE_END) return kSuiteEndKind;
    return static_cast<uint16_t>(type);
}

// Undoes kind_of on reading: class 3 kind 15 comes back as type 6. encode_record refuses a
// caller's own class 3 type 15, which would otherwise read back as a suite end.
static uint32_t type_of(uint16_t event_class, uint16_t kind) {
    if (event_class == EVLOG_CLASS_SUITE && kind == kSuiteEndKind) return EVLOG_TYPE_SUITE_END;
    return kind;
}

// The struct is copied as it lies in memory, so its field order and padding are the file format.
static void put_header(const RecordHeader &h, uint8_t *p) { std::memcpy(p, &h, sizeof h); }

// Appends to out and keeps what is already there, as encode_record does.
void encode_header_record(uint32_t start_time, std::vector<uint8_t> &out) {
    RecordHeader h{};
    h.size = kHeaderSize;
    h.start_time = start_time;
    h.end_time = start_time;
    h.word32 = kFormatVersion;
    h.event_class = EVLOG_CLASS_LOG;
    h.kind = kHeaderKind;
    size_t at = out.size();
    out.resize(at + kHeaderSize);
    put_header(h, out.data() + at);
}

// Works in two passes: the first checks every field and adds up the size, the second writes.
// Nothing is added to out before the last check, so a refused event leaves it unchanged.
unsigned short encode_record(const EvlogEvent &ev, const WriterFields &fields, std::vector<uint8_t> &out) {
    // The header stores both in 16 bits; a larger number would be cut down to some other event.
    if (ev.event_class > 0xFFFF || ev.type > 0xFFFF) return EVLOG_BAD_EVENT;
    // Kind 2 marks the header record alone; class 3 kind 15 is the suite end.
    if (ev.type == kHeaderKind) return EVLOG_BAD_EVENT;
    if (ev.event_class == EVLOG_CLASS_SUITE && ev.type == kSuiteEndKind) return EVLOG_BAD_EVENT;
    if (ev.property_count > 0 && ev.properties == nullptr) return EVLOG_BAD_EVENT;
    if (ev.blob_size > 0 && ev.blob == nullptr) return EVLOG_BAD_EVENT;

    RecordHeader h{};
    h.start_time = ev.start_time;
    h.end_time = ev.end_time;
    h.result = ev.result;
    h.status = ev.status;
    h.word32 = ev.word32;
    h.event_class = static_cast<uint16_t>(ev.event_class);
    h.kind = kind_of(ev.event_class, ev.type);
    // An insert's own word16 is ignored in favour of the running number from LogFileWriteEvent.
    h.word16 = is_computer_log_insert(ev.event_class, ev.type) ? fields.vt_number : ev.word16;
    // For a suite start, LogFileWriteEvent later overwrites this field in the file as inserts
    // follow.
    h.child_size = fields.child_size;
    h.blob_size = ev.blob_size;

    size_t text_len = ev.result_text ? std::strlen(ev.result_text) : 0;
    if (text_len > 0xFFFF) return EVLOG_BAD_EVENT;

    // Summed in 64 bits, because 65535 properties of the greatest length alone take 4,311,744,255
    // bytes, more than 32 bits hold.
    uint64_t size = kHeaderSize;
    if (is_inline_text_kind(h.kind)) {
        // Playback summary and unexpected active window: the text alone, from 48.
        if (ev.property_count != 0 || ev.blob_size != 0) return EVLOG_BAD_EVENT;
        h.inline_length = static_cast<uint16_t>(text_len);
        // A text of 100 bytes gives 48 + 100 = 148. A record below the minimum is padded with
        // zeros, and inline_length still tells the text's true length.
        size = kInlineTextOffset + text_len;
        if (size < kInlineMinRecordSize) size = kInlineMinRecordSize;
        h.size = static_cast<uint32_t>(size);
        size_t at = out.size();
        out.resize(at + size, 0);
        // The header goes first: the text starts at 48 and so overwrites the last four of the 52
        // header bytes.
        put_header(h, out.data() + at);
        if (text_len) std::memcpy(out.data() + at + kInlineTextOffset, ev.result_text, text_len);
        return EVLOG_OK;
    }

    for (uint16_t i = 0; i < ev.property_count; ++i) {
        const EvlogProperty &p = ev.properties[i];
        if (!p.name || !p.value) return EVLOG_BAD_EVENT;
        size_t n = std::strlen(p.name), v = std::strlen(p.value);
        // A name's length must fit one byte and a value's two. An empty name is refused because
        // decode_record rejects a zero name length.
        if (n == 0 || n > 255 || v > 0xFFFF) return EVLOG_BAD_EVENT;
        // For example, "_QMS4" with value "u01" takes 5 + 2 + 3 + 1 = 11 bytes.
        size += n + 2 + v + 1;  // name, length, value, and its name-length byte
    }
    size += text_len + ev.blob_size;
    if (size > kMaxRecordSize) return EVLOG_BAD_EVENT;
    h.size = static_cast<uint32_t>(size);
    h.property_count = ev.property_count;
    h.text_length = static_cast<uint16_t>(text_len);

    size_t at = out.size();
    out.resize(at + size);
    // Taken after the resize, which may move the buffer.
    uint8_t *p = out.data() + at;
    put_header(h, p);
    uint8_t *w = p + kHeaderSize;
    ByteOrder le;
    for (uint16_t i = 0; i < ev.property_count; ++i) {
        const EvlogProperty &pr = ev.properties[i];
        size_t n = std::strlen(pr.name), v = std::strlen(pr.value);
        std::memcpy(w, pr.name, n);
        w += n;
        le.put16(w, static_cast<uint16_t>(v));
        w += 2;
        std::memcpy(w, pr.value, v);
        w += v;
    }
    // The name lengths follow the last value as one table, which decode_record finds by counting
    // back from the record's end.
    for (uint16_t i = 0; i < ev.property_count; ++i) *w++ = static_cast<uint8_t>(std::strlen(ev.properties[i].name));
    if (text_len) std::memcpy(w, ev.result_text, text_len);
    w += text_len;
    if (ev.blob_size) std::memcpy(w, ev.blob, ev.blob_size);
    return EVLOG_OK;
}

// Looks at the size field only. Since a Record is at least kHeaderSize long, a walk that adds size
// to pos moves forward each time; for End and Damaged size is 0.
Step record_at(const uint8_t *buffer, uint32_t length, uint32_t pos, ByteOrder order, uint32_t &size) {
    size = 0;
    // A closing 0xFF marker leaves one byte here, fewer than a size field needs, and so ends the
    // walk. Testing pos first keeps the subtraction from wrapping.
    if (pos > length || length - pos < 4) return Step::End;
    uint32_t s = order.u32(buffer + pos);
    if (s == 0 || s == kDeadMarker) return Step::End;
    if (s < kHeaderSize || s > length - pos) return Step::Damaged;
    size = s;
    return Step::Record;
}

bool begins_with_header_record(const uint8_t *buffer, uint32_t length, ByteOrder &order) {
    if (length < kHeaderSize) return false;
    // The byte order must be known before the header can be loaded. It is set even if the check
    // below then fails.
    order = order_of_log(buffer);
    RecordHeader h = load_header(buffer, order);
    return h.size == kHeaderSize && h.kind == kHeaderKind;
}

// Needs size readable bytes at p. The view points into them, so it is valid only while that buffer
// lives and stays in place. A false return can leave the view partly overwritten.
bool decode_record(const uint8_t *p, uint32_t size, ByteOrder order, RecordView &view) {
    if (size < kHeaderSize) return false;
    view.bytes = p;
    view.header = load_header(p, order);
    const RecordHeader &h = view.header;
    if (h.size != size) return false;
    view.event_type = type_of(h.event_class, h.kind);
    view.properties.clear();
    view.text = nullptr;
    view.text_length = 0;
    view.blob = nullptr;
    view.blob_size = 0;

    if (size == kHeaderSize && h.kind == kHeaderKind) return true;  // the header record
    if (is_inline_text_kind(h.kind)) {
        // size is at least 52 here, so the subtraction can't wrap. A shorter text is accepted, as
        // padding may follow it.
        if (h.inline_length > size - kInlineTextOffset) return false;
        view.text = p + kInlineTextOffset;
        view.text_length = h.inline_length;
        return true;
    }
    // From the end: blob, result text, one name-length byte per property.
    uint64_t tail = uint64_t(h.blob_size) + h.text_length + h.property_count;
    // The 64-bit sum can't wrap even with a huge blob_size, so this check protects the 32-bit
    // offsets below.
    if (tail > size - kHeaderSize) return false;
    // With size 120, a 40-byte blob, 10 bytes of text and 2 properties, tail is 52: the length
    // table is at 68, the text at 70, the blob at 80, and the properties must fill 52 to 67.
    uint32_t lengths_at = size - static_cast<uint32_t>(tail);
    uint32_t text_at = lengths_at + h.property_count;
    uint32_t blob_at = text_at + h.text_length;
    uint32_t pos = kHeaderSize;
    view.properties.reserve(h.property_count);
    for (uint16_t i = 0; i < h.property_count; ++i) {
        uint32_t n = p[lengths_at + i];
        // pos never passes lengths_at, so the difference can't wrap; the name and its two-byte
        // value length must fit before the table.
        if (n == 0 || lengths_at - pos < n + 2u) return false;
        // The last field is the value length's offset from the record's start, which
        // swap_record_in_place uses.
        PropertyView pv{p + pos, n, nullptr, 0, pos + n};
        pos += n;
        pv.value_length = order.u16(p + pos);
        pos += 2;
        if (lengths_at - pos < pv.value_length) return false;
        pv.value = p + pos;
        pos += pv.value_length;
        view.properties.push_back(pv);
    }
    // A gap before the table means the lengths disagree, so the record is refused.
    if (pos != lengths_at) return false;
    view.text = p + text_at;
    view.text_length = h.text_length;
    view.blob = h.blob_size ? p + blob_at : nullptr;
    view.blob_size = h.blob_size;
    return true;
}

// The view must describe the record at p. Text and the one-byte name lengths need no swap, and the
// blob is left as it is.
void swap_record_in_place(uint8_t *p, const RecordView &view) {
    // Property lengths first, while the view's offsets still hold.
    for (const PropertyView &pv : view.properties) {
        uint16_t v;
        // Copied with memcpy because the length follows a name of any size and may lie at an odd
        // address.
        std::memcpy(&v, p + pv.length_offset, 2);
        v = swap16(v);
        std::memcpy(p + pv.length_offset, &v, 2);
    }
    RecordHeader h;
    std::memcpy(&h, p, sizeof h);
    swap_header(h);
    std::memcpy(p, &h, sizeof h);
}

// Puts everything in one allocation, kept in owned_storage: the property array, the strings, then
// the blob. The array comes first so that malloc's alignment serves its pointers. The blob is a
// separate argument so that LogGetCurrentEvent can pass a byte-swapped copy.
bool fill_event(const RecordView &view, const uint8_t *blob, EvlogEvent *ev) {
    EventClear(ev);
    const RecordHeader &h = view.header;
    // The 1 is for the result text's terminator, which is written even when the text is empty.
    size_t need = sizeof(EvlogProperty) * view.properties.size() + view.text_length + 1 + view.blob_size;
    for (const PropertyView &pv : view.properties) need += pv.name_length + 1 + pv.value_length + 1;
    auto *store = static_cast<uint8_t *>(std::malloc(need ? need : 1));
    if (!store) return false;
    auto *props = reinterpret_cast<EvlogProperty *>(store);
    uint8_t *w = store + sizeof(EvlogProperty) * view.properties.size();
    // Stored strings have no terminator, so one is added. Each call advances w, so the calls must
    // match the sizes summed above.
    auto copy_text = [&w](const uint8_t *src, uint32_t n) {
        char *s = reinterpret_cast<char *>(w);
        if (n) std::memcpy(w, src, n);
        w[n] = 0;
        w += n + 1;
        return s;
    };
    for (size_t i = 0; i < view.properties.size(); ++i) {
        props[i].name = copy_text(view.properties[i].name, view.properties[i].name_length);
        props[i].value = copy_text(view.properties[i].value, view.properties[i].value_length);
    }
    // An empty result text is returned as a null pointer, the same as none.
    bool has_text = view.text_length > 0;
    char *text = copy_text(view.text, view.text_length);
    if (view.blob_size) std::memcpy(w, blob, view.blob_size);

    ev->owned_storage = store;
    ev->start_time = h.start_time;
    ev->end_time = h.end_time;
    ev->event_class = h.event_class;
    ev->type = view.event_type;
    ev->result = h.result;
    ev->status = h.status;
    ev->result_text = has_text ? text : nullptr;
    ev->property_count = static_cast<uint16_t>(view.properties.size());
    ev->properties = view.properties.empty() ? nullptr : props;
    ev->word16 = h.word16;
    ev->word32 = h.word32;
    // w still points at the blob's first byte, as the copy above didn't advance it.
    ev->blob = view.blob_size ? w : nullptr;
    ev->blob_size = view.blob_size;
    return true;
}

// Turns a Step into a status code. Use size only after EVLOG_OK: it is already set when decoding
// fails.
unsigned short read_record_at(const uint8_t *buffer, uint32_t length, uint32_t pos, ByteOrder order, RecordView &view,
                              uint32_t &size) {
    switch (record_at(buffer, length, pos, order, size)) {
    case Step::End: return EVLOG_END_OF_LOG;
    case Step::Damaged: return EVLOG_DAMAGED;
    case Step::Record: break;
    }
    // Decoded into a scratch view, so that a damaged record leaves the
    // caller's view as it was; the two swap on success, and each keeps its
    // property list's memory for the next record of the walk.
    thread_local RecordView decoded;
    if (!decode_record(buffer + pos, size, order, decoded)) return EVLOG_DAMAGED;
    // The scratch view now holds the caller's old pointers; decode_record resets them before the
    // next use.
    std::swap(view, decoded);
    return EVLOG_OK;
}

}  // namespace evlog
