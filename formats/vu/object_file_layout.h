// The fixed records of the VU object file: the 48-byte header, the six
// descriptor blocks behind it and the records of its sections, with the
// width of every field. The native file is little-endian; its swapped twin
// swaps every field by its own width (docs/formats/vu-object-file.md).
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/vu/vu_value_layout.h"

namespace vuobj {

// Release word of header word 0, and the "-C" compatibility bits or-ed into
// it (at most one of them).
constexpr uint32_t RELEASE_WORD = 0xa0000021u;
constexpr uint32_t COMPAT_RELEASE_1 = 0x10000u;
constexpr uint32_t COMPAT_RELEASE_2 = 0x20000u;
constexpr uint32_t COMPAT_RELEASE_3_1 = 0x40000u;
constexpr uint32_t COMPAT_RELEASE_3_2 = 0x80000u;
constexpr uint32_t COMPAT_RELEASE_3_0 = 0x100000u;
constexpr uint32_t COMPAT_RELEASE_3_3 = 0x200000u;  // 3.3 and 3.4

// Feature flags (block D word 6).
constexpr uint32_t FEATURE_ALWAYS = 0x1;
constexpr uint32_t FEATURE_HTTP = 0x2;
constexpr uint32_t FEATURE_SQL = 0x4;
constexpr uint32_t FEATURE_TUXEDO = 0x8;
constexpr uint32_t FEATURE_VUERP = 0x10;
constexpr uint32_t FEATURE_SOCKET = 0x40;
constexpr uint32_t FEATURE_CO_INITIALIZE = 0x100;
constexpr uint32_t FEATURE_IIOP = 0x200;

// Type codes of VU environment variables in symbol records (S7): int, text
// and list settings. The file format fixes them, whatever numbers the
// compiler's tokens carry; 359 is a further code the player accepts as is.
constexpr uint16_t ENV_TYPE_INT = 282;
constexpr uint16_t ENV_TYPE_TEXT = 283;
constexpr uint16_t ENV_TYPE_LIST = 305;
constexpr uint16_t ENV_TYPE_OTHER = 359;

// Datapool configuration flags (S10).
constexpr uint32_t DATAPOOL_RANDOM = 0x1;
constexpr uint32_t DATAPOOL_WRAP = 0x2;
constexpr uint32_t DATAPOOL_SHARED = 0x4;
constexpr uint32_t DATAPOOL_PERSISTENT = 0x8;
constexpr uint32_t DATAPOOL_SEQUENTIAL = 0x10;
constexpr uint32_t DATAPOOL_NOWRAP = 0x20;
constexpr uint32_t DATAPOOL_PRIVATE = 0x40;
constexpr uint32_t DATAPOOL_SHUFFLE = 0x100;
constexpr uint32_t DATAPOOL_OVERRIDE_EXCLUDE = 0x1000;
// In place of a column's string value: the value comes from a variable
// whose symbol index follows.
constexpr uint32_t DATAPOOL_VALUE_FROM_VARIABLE = 0x80000001u;

// List kinds of the info section (S12).
constexpr uint32_t INFO_SERVER_LIST = 1;
constexpr uint32_t INFO_IDL_LIST = 2;

// Declaration record words 1 and 2, and a dimension record's inner word in
// S9, when there is nothing to point at.
constexpr uint32_t NO_OFFSET = 0xffffffffu;

// Width of one field for the swapped twin: 4 and 2 are swapped by their
// width, 1 stands for bytes kept as they are.
struct FieldWidth {
    uint8_t offset;
    uint8_t width;
};

// True when the fields follow each other from offset 0 and end at `size`.
template <std::size_t N>
constexpr bool fields_cover(const FieldWidth (&fields)[N], std::size_t size) {
    std::size_t at = 0;
    for (const FieldWidth &field : fields) {
        if (field.offset != at || (field.width != 1 && field.width != 2 && field.width != 4)) return false;
        at += field.width;
    }
    return at == size;
}

// ---- The header and the descriptor blocks (offsets 0 to 131) ----

struct FileHeader {
    uint32_t release;       // RELEASE_WORD | compatibility bit
    uint32_t global_count;  // highest global symbol index
    uint32_t entry_offset;  // code offset after the last routine; 0 without routines
    uint32_t s1_size;       // string descriptors
    uint32_t s2_size;       // string area
    uint32_t s5_size;       // constant table
    uint32_t s6_size;       // routine descriptors
    uint32_t s7_size;       // symbol table
    uint32_t s14_size;      // code
    uint32_t s15_size;      // second string pool descriptors
    uint32_t s16_size;      // second string pool texts
    uint32_t s20_size;      // line table; 0 with "-s"
};
static_assert(sizeof(FileHeader) == 48);
static_assert(offsetof(FileHeader, global_count) == 4);
static_assert(offsetof(FileHeader, entry_offset) == 8);
static_assert(offsetof(FileHeader, s1_size) == 12);
static_assert(offsetof(FileHeader, s2_size) == 16);
static_assert(offsetof(FileHeader, s5_size) == 20);
static_assert(offsetof(FileHeader, s6_size) == 24);
static_assert(offsetof(FileHeader, s7_size) == 28);
static_assert(offsetof(FileHeader, s14_size) == 32);
static_assert(offsetof(FileHeader, s15_size) == 36);
static_assert(offsetof(FileHeader, s16_size) == 40);
static_assert(offsetof(FileHeader, s20_size) == 44);

// Block A: shared variables.
struct SharedBlock {
    uint32_t shared_count;
    uint32_t s19_offset;
    uint32_t s19_size;
};
static_assert(sizeof(SharedBlock) == 12);
static_assert(offsetof(SharedBlock, s19_offset) == 4);
static_assert(offsetof(SharedBlock, s19_size) == 8);

// Block B: arrays.
struct ArrayBlock {
    uint32_t s3_size;   // always 0
    uint32_t s4_size;   // always 0
    uint32_t s17_size;  // 44 bytes per array constant
    uint32_t s18_size;
};
static_assert(sizeof(ArrayBlock) == 16);
static_assert(offsetof(ArrayBlock, s4_size) == 4);
static_assert(offsetof(ArrayBlock, s17_size) == 8);
static_assert(offsetof(ArrayBlock, s18_size) == 12);

// Block C: libraries and declarations.
struct LibraryBlock {
    uint32_t s8_size;
    uint32_t s9_size;
};
static_assert(sizeof(LibraryBlock) == 8);
static_assert(offsetof(LibraryBlock, s9_size) == 4);

// Block D: datapool configurations, sync points, feature flags.
struct DatapoolBlock {
    uint32_t s10_offset;
    uint32_t s10_size;
    uint32_t datapool_count;
    uint32_t s11_offset;
    uint32_t s11_size;
    uint32_t sync_point_count;
    uint32_t feature_flags;
};
static_assert(sizeof(DatapoolBlock) == 28);
static_assert(offsetof(DatapoolBlock, s10_size) == 4);
static_assert(offsetof(DatapoolBlock, datapool_count) == 8);
static_assert(offsetof(DatapoolBlock, s11_offset) == 12);
static_assert(offsetof(DatapoolBlock, s11_size) == 16);
static_assert(offsetof(DatapoolBlock, sync_point_count) == 20);
static_assert(offsetof(DatapoolBlock, feature_flags) == 24);

// Block E: info section.
struct InfoBlock {
    uint32_t s12_offset;
    uint32_t s12_size;
};
static_assert(sizeof(InfoBlock) == 8);
static_assert(offsetof(InfoBlock, s12_size) == 4);

// Block F: cookie caches.
struct CookieBlock {
    uint32_t s13_offset;
    uint32_t cookie_cache_count;
    uint32_t s13_size;
};
static_assert(sizeof(CookieBlock) == 12);
static_assert(offsetof(CookieBlock, cookie_cache_count) == 4);
static_assert(offsetof(CookieBlock, s13_size) == 8);

// Everything before S1, as it lies in the file.
struct FilePrefix {
    FileHeader header;
    SharedBlock shared;       // A, offset 48
    ArrayBlock arrays;        // B, offset 60
    LibraryBlock libraries;   // C, offset 76
    DatapoolBlock datapools;  // D, offset 84
    InfoBlock info;           // E, offset 112
    CookieBlock cookies;      // F, offset 120
};
static_assert(sizeof(FilePrefix) == 132);
static_assert(offsetof(FilePrefix, shared) == 48);
static_assert(offsetof(FilePrefix, arrays) == 60);
static_assert(offsetof(FilePrefix, libraries) == 76);
static_assert(offsetof(FilePrefix, datapools) == 84);
static_assert(offsetof(FilePrefix, info) == 112);
static_assert(offsetof(FilePrefix, cookies) == 120);
constexpr uint32_t FIRST_SECTION_OFFSET = sizeof(FilePrefix);

// The prefix is 33 plain words, each swapped as a word.
constexpr std::size_t PREFIX_WORDS = sizeof(FilePrefix) / 4;
static_assert(PREFIX_WORDS == 33);

// ---- Section records ----

// S1 and S15: one string of a pool. S1 holds the text's offset in S2, S15
// the text's length with its NUL.
struct StringDescriptor {
    int16_t kind;  // 1 literal outside a routine, 2 inside, 3 empty string and file names
    int16_t zero;
    uint32_t offset;
};
static_assert(sizeof(StringDescriptor) == 8);
static_assert(offsetof(StringDescriptor, zero) == 2);
static_assert(offsetof(StringDescriptor, offset) == 4);
constexpr FieldWidth STRING_DESCRIPTOR_FIELDS[] = {{0, 2}, {2, 2}, {4, 4}};
static_assert(fields_cover(STRING_DESCRIPTOR_FIELDS, sizeof(StringDescriptor)));

// String kinds of the first pool.
constexpr int16_t STRING_OUTSIDE_ROUTINE = 1;
constexpr int16_t STRING_INSIDE_ROUTINE = 2;
constexpr int16_t STRING_FILE_NAME = 3;

// S6: the head of a routine descriptor; (argc + 4) / 5 packed code words
// follow it.
struct RoutineDescriptorHead {
    uint32_t entry;  // built-in number, or entry offset of a VU routine
    uint16_t argc;
    uint16_t argm;  // a multiple of 5
    uint32_t zero;
};
static_assert(sizeof(RoutineDescriptorHead) == 12);
static_assert(offsetof(RoutineDescriptorHead, argc) == 4);
static_assert(offsetof(RoutineDescriptorHead, argm) == 6);
static_assert(offsetof(RoutineDescriptorHead, zero) == 8);
constexpr FieldWidth ROUTINE_DESCRIPTOR_FIELDS[] = {{0, 4}, {4, 2}, {6, 2}, {8, 4}};
static_assert(fields_cover(ROUTINE_DESCRIPTOR_FIELDS, sizeof(RoutineDescriptorHead)));

// S9: the head of an external routine's argument descriptor; its packed
// code words follow it.
struct ArgumentDescriptorHead {
    uint16_t argc;
    uint16_t argm;
    uint32_t zero;
};
static_assert(sizeof(ArgumentDescriptorHead) == 8);
static_assert(offsetof(ArgumentDescriptorHead, argm) == 2);
static_assert(offsetof(ArgumentDescriptorHead, zero) == 4);
constexpr FieldWidth ARGUMENT_DESCRIPTOR_FIELDS[] = {{0, 2}, {2, 2}, {4, 4}};
static_assert(fields_cover(ARGUMENT_DESCRIPTOR_FIELDS, sizeof(ArgumentDescriptorHead)));

// Packed argument codes needed for argc arguments, five to a word.
constexpr uint32_t packed_code_words(uint32_t argc) { return (argc + 4) / 5; }

// S7: one global symbol.
struct SymbolRecord {
    uint32_t name_offset;  // in S2
    uint16_t type;         // bits 0-1 base type, bits 4-5 dimensions
    uint16_t zero;
    uint32_t value;
    uint32_t flags;
};
static_assert(sizeof(SymbolRecord) == 16);
static_assert(offsetof(SymbolRecord, type) == 4);
static_assert(offsetof(SymbolRecord, zero) == 6);
static_assert(offsetof(SymbolRecord, value) == 8);
static_assert(offsetof(SymbolRecord, flags) == 12);
// The zero half is kept as it is (it is zero either way).
constexpr FieldWidth SYMBOL_RECORD_FIELDS[] = {{0, 4}, {4, 2}, {6, 1}, {7, 1}, {8, 4}, {12, 4}};
static_assert(fields_cover(SYMBOL_RECORD_FIELDS, sizeof(SymbolRecord)));

// S9: the declaration record of an external_C name.
struct DeclarationRecord {
    uint32_t library_index;
    uint32_t arguments_offset;   // S9 offset of the argument descriptor, or NO_OFFSET
    uint32_t dimensions_offset;  // S9 offset of the outermost dimension record, 0 when none
    uint32_t declared;           // fixed string length of "string:N", else 0
};
static_assert(sizeof(DeclarationRecord) == 16);
static_assert(offsetof(DeclarationRecord, arguments_offset) == 4);
static_assert(offsetof(DeclarationRecord, dimensions_offset) == 8);
static_assert(offsetof(DeclarationRecord, declared) == 12);
constexpr FieldWidth DECLARATION_RECORD_FIELDS[] = {{0, 4}, {4, 4}, {8, 4}, {12, 4}};
static_assert(fields_cover(DECLARATION_RECORD_FIELDS, sizeof(DeclarationRecord)));

// S9 and S18: one array dimension, and S17 and S18: one VU array object,
// in the run time's 32-bit record forms.
using DimensionRecord = VuArrayDimensionRecord;
using ArrayObjectRecord = VuArrayObjectRecord;
constexpr FieldWidth DIMENSION_RECORD_FIELDS[] = {{0, 4},  {4, 4},  {8, 4},  {12, 4}, {16, 4},
                                                  {20, 2}, {22, 2}, {24, 4}, {28, 4}};
static_assert(fields_cover(DIMENSION_RECORD_FIELDS, sizeof(DimensionRecord)));
// The last two bytes of an object are kept as they are.
constexpr FieldWidth ARRAY_OBJECT_FIELDS[] = {{0, 4},  {4, 4},  {8, 4},  {12, 4}, {16, 4}, {20, 4}, {24, 4},
                                              {28, 4}, {32, 4}, {36, 4}, {40, 2}, {42, 1}, {43, 1}};
static_assert(fields_cover(ARRAY_OBJECT_FIELDS, sizeof(ArrayObjectRecord)));

// S12: the head of one info list; N bytes of strings follow it.
struct InfoListHead {
    uint32_t kind;    // INFO_SERVER_LIST or INFO_IDL_LIST
    uint32_t length;  // N
};
static_assert(sizeof(InfoListHead) == 8);
static_assert(offsetof(InfoListHead, length) == 4);

// S20: a line record; a file record is a zero word and the file name with
// its NUL, unpadded, so records need not be 4-byte aligned.
struct LineRecord {
    uint32_t line;
    uint32_t code_offset;
};
static_assert(sizeof(LineRecord) == 8);
static_assert(offsetof(LineRecord, code_offset) == 4);
constexpr uint32_t LINE_TABLE_FILE_MARK = 0;

}  // namespace vuobj
