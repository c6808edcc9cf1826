// The event-type table (record class, group and name of types 0..137) and
// the byte swap of an EventBlob by its record class, both data-driven.
#include <cstring>

#include "platform/evlog/evlog.h"
#include "platform/evlog/record_layout.h"

namespace {

struct EventTypeRow {
    unsigned type;
    unsigned group;
    unsigned record_class;
    const char *name;
};

// A row's position is its lookup index: the functions below read kEventTypes[type] without
// searching.
constexpr EventTypeRow kEventTypes[] = {
#define EVLOG_EVENT_TYPE(type, group, cls, name) {type, group, cls, name},
#include "formats/events/event_type_table.def"
#undef EVLOG_EVENT_TYPE
};
constexpr unsigned kEventTypeCount = sizeof kEventTypes / sizeof kEventTypes[0];
static_assert(kEventTypeCount == 138);

// Checked at compile time. The class limit of 6 also keeps every lookup in the seven rows of
// kBlobLayouts in range.
constexpr bool rows_in_type_order() {
    for (unsigned i = 0; i < kEventTypeCount; ++i)
        if (kEventTypes[i].type != i || kEventTypes[i].record_class > 6) return false;
    return true;
}
static_assert(rows_in_type_order(), "event_type_table.def rows must be types 0..137 in order");

// The fields an EventBlob holds in each record class: its size and the
// offsets of its 32-bit and 16-bit numbers (0 ends a list).
struct BlobLayout {
    uint32_t size;
    // Offset 0 can end a list because byte 0 of a blob holds its type, never a number to swap. The
    // longest list, class 3, has eight offsets and needs the ninth element for its 0.
    uint8_t u32_at[9];
    uint8_t u16_at[3];
};
// Indexed by record class. Each size covers its last field: in class 3 the number at 36 ends at
// byte 40, the header size.
constexpr BlobLayout kBlobLayouts[7] = {
    {0, {0}, {0}},
    {EVLOG_CLASS1_HEADER_SIZE, {4, 12, 16, 20}, {8, 10}},
    {EVLOG_CLASS2_HEADER_SIZE, {4, 12, 16, 20, 24}, {8, 10}},
    {EVLOG_CLASS3_HEADER_SIZE, {4, 12, 16, 20, 24, 28, 32, 36}, {8, 10}},
    {EVLOG_USER_RECORD_SIZE, {4, 8, 12, 16, 20, 24}, {28}},
    {EVLOG_ENVIRONMENT_RECORD_SIZE, {4}, {0}},
    {EVLOG_SCRIPT_RECORD_SIZE, {4, 8}, {0}},
};

}  // namespace

extern "C" {

int EvlogEventTypeClass(unsigned type) {
    return type < kEventTypeCount ? static_cast<int>(kEventTypes[type].record_class) : -1;
}

int EvlogEventTypeGroup(unsigned type) {
    return type < kEventTypeCount ? static_cast<int>(kEventTypes[type].group) : -1;
}

const char *EvlogEventTypeName(unsigned type) { return type < kEventTypeCount ? kEventTypes[type].name : nullptr; }

unsigned short EvlogByteSwapBlob(void *blob, uint32_t size) {
    if (!blob || size == 0) return EVLOG_BAD_ARGUMENT;
    auto *p = static_cast<uint8_t *>(blob);
    // The type is a single byte, so it reads the same in either byte order. Values 138 to 255 give
    // -1 and are refused below together with class 0.
    int cls = EvlogEventTypeClass(p[0]);
    if (cls <= 0) return EVLOG_BAD_EVENT;
    const BlobLayout &layout = kBlobLayouts[cls];
    // Checked before the first swap, so a refused blob is left unchanged; bytes past the header
    // are never touched.
    if (size < layout.size) return EVLOG_BAD_EVENT;
    for (uint8_t at : layout.u32_at) {
        if (at == 0) break;
        uint32_t v;
        // Copying through a local keeps the access valid when the blob starts at an unaligned
        // address.
        std::memcpy(&v, p + at, 4);
        v = evlog::swap32(v);
        std::memcpy(p + at, &v, 4);
    }
    for (uint8_t at : layout.u16_at) {
        if (at == 0) break;
        uint16_t v;
        std::memcpy(&v, p + at, 2);
        v = evlog::swap16(v);
        std::memcpy(p + at, &v, 2);
    }
    return EVLOG_OK;
}

}  // extern "C"
