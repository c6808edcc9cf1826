// The loaded and linked VU script: the object file's code turned into
// threaded-code cells, its strings, constants, variables, routines, arrays,
// datapool configurations, sync points and line table, every index checked
// against its area when it was read. One script is loaded at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <type_traits>
#include <vector>

#include "formats/vu/object_file_layout.h"
#include "vuplayer/engine/machine/code_fusion.h"
#include "vuplayer/engine/machine/vu_code_cell.h"
#include "vuplayer/engine/machine/vu_machine.h"
#include "vuplayer/engine/values/vu_array.h"
#include "vuplayer/engine/values/vu_string.h"
#include "vuplayer/engine/values/vu_variable.h"

// Operand cells as the linker leaves them: see vu_code_cell.h. Besides:
// in images of releases 3 to 27 (source_positions) an operand of kind 21
// takes two cells, the file symbol (VuString*) and the line; in current
// images it takes none.

// Environment variables carry these type codes.
constexpr uint16_t VU_ENV_TYPE_INT = vuobj::ENV_TYPE_INT;
constexpr uint16_t VU_ENV_TYPE_TEXT = vuobj::ENV_TYPE_TEXT;
constexpr uint16_t VU_ENV_TYPE_LIST = vuobj::ENV_TYPE_LIST;
constexpr uint16_t VU_ENV_TYPE_OTHER = vuobj::ENV_TYPE_OTHER;

// One array level of an external declaration (the 32-bit record, checked).
using VuExternalDimension = VuArrayDimensionRecord;

// The value of an external_C routine variable: the routine's address and
// its argument description (none when it was declared without arguments).
struct VuExternalRoutine {
    void *address = nullptr;
    bool has_arguments = false;
    uint16_t argc = 0;
    uint16_t argm = 0;
    std::vector<uint32_t> arg_types;              // packed, five per word
    std::vector<VuExternalDimension> dimensions;  // result array levels, outermost first
    uint32_t declared = 0;                        // fixed string length, else 0
};

// An external data variable's descriptor: VuExternalData (the C storage
// and, for a character buffer, its size) plus the declaration it came from.
struct VuExternalDatum {
    VuExternalData data{};
    std::vector<VuExternalDimension> dimensions;  // array levels, outermost first
};

// The declaration behind a reference variable's VuExternalData (its value
// word points at the first member of a VuExternalDatum).
inline const VuExternalDatum *external_datum_of(const VuVariable *variable) {
    static_assert(std::is_standard_layout_v<VuExternalDatum>);
    return reinterpret_cast<const VuExternalDatum *>(variable->value);
}

// An external library of the image: its path and its handle once opened.
struct VuLibrary {
    std::string path;
    void *handle = nullptr;
};

struct VuDatapoolColumn {
    std::string name;
    bool from_variable = false;
    std::string value;               // the literal text
    VuVariable *variable = nullptr;  // the string variable that gives the value
};

struct VuDatapoolConfig {
    std::string name;
    uint32_t flags = 0;
    std::vector<VuDatapoolColumn> columns;  // newest first, as the file holds them
};

// A string of a list section; a missing string (length 0) is not present.
struct VuListString {
    bool present = false;
    std::string text;
};
// A cookie: name, value, the statement's third and fourth fields, secure.
using VuCookie = std::array<VuListString, 5>;
struct VuCookieCache {
    VuListString name;
    uint32_t word = 0;
    std::vector<VuCookie> cookies;  // newest first
};

// Compatibility releases an image asks for, by its release and header bits:
// the bit values of the player state's "-C" flags (CompatFlag).
enum VuImageCompat : unsigned {
    IMAGE_COMPAT_R1 = 0x1,
    IMAGE_COMPAT_R2 = 0x2,
    IMAGE_COMPAT_R30 = 0x4,
    IMAGE_COMPAT_R31 = 0x8,
    IMAGE_COMPAT_R32 = 0x10,
    IMAGE_COMPAT_R33_34 = 0x20,
    IMAGE_COMPAT_R35 = 0x40,
};

struct LoadedScript {
    std::string path;
    uint32_t release_word = 0;
    uint32_t release = 0;           // R: 1, 3, 5, ... 33
    unsigned image_compat = 0;      // VuImageCompat bits set by this image
    bool old_format = false;        // releases 1 and 3 to 15: single-word packed types
    bool source_positions = false;  // releases 3 to 27: kind 21 takes two cells
    uint32_t feature_flags = 0;
    uint32_t global_count = 0;  // header word 1

    std::vector<VuCodeCell> code;  // one cell per file code word
    FusedCode fused;               // what fused cells of the code refer to
    uint32_t entry = 0;            // cell index of the entry block

    std::vector<int32_t> constants;
    // String constants: strings[i] for index i >= 1 (strings[0] is null);
    // the second pool: second_strings[k - 1] for index -k.
    std::vector<VuString *> strings;
    std::vector<VuString *> second_strings;

    // The symbol records in file order: variables[j] is global symbol
    // (global_count - j). variable(n) finds symbol n.
    std::vector<VuVariable> variables;
    std::size_t bound_variables = 0;  // records bound so far (the rest hold file words)
    std::deque<VuRoutine> routines;
    std::deque<std::vector<uint32_t>> routine_types;  // storage of routines' arg_types
    std::deque<VuExternalRoutine> external_routines;
    std::deque<VuExternalDatum> external_data;
    std::vector<VuLibrary> libraries;
    std::vector<VuSharedRecord> shared;

    // Array constants: arrays[k - 1] for index -k.
    std::vector<VuArray *> arrays;
    std::vector<VuArray *> temporary_arrays;  // freed with the image

    std::vector<VuDatapoolConfig> datapools;
    std::vector<std::string> sync_points;  // sync point k: sync_points[k - 1]
    std::vector<const char *> sync_point_texts;
    std::vector<std::string> shared_names;
    std::vector<VuCookieCache> cookie_caches;
    std::vector<uint8_t> info_section;  // S12 as it stands
    std::vector<uint8_t> line_table;    // S20 bytes as in the file

    // Storage the records point into: the string areas (S2, S16), the
    // string constant values, and names made while loading.
    std::vector<char> string_area;
    std::vector<char> second_area;
    std::deque<VuString> string_values;
    std::deque<std::string> texts;

    VuVariable *variable(long n) {
        long j = static_cast<long>(global_count) - n;
        return n >= 1 && j >= 0 && static_cast<std::size_t>(j) < variables.size() ? &variables[j] : nullptr;
    }
    // Name of sync point k, null when k is not one of them.
    const char *sync_point_name(long k) const {
        return k >= 1 && static_cast<std::size_t>(k) <= sync_points.size() ? sync_points[k - 1].c_str() : nullptr;
    }
    // What the machine runs.
    VuScriptContext context();
};

// Reads, checks, relocates and links the object file; every fault is a
// fatal error of the player (phase "script initialization"). The script
// becomes the current one; load_image is the same call.
LoadedScript &load_script(const char *path);
LoadedScript &load_image(const char *path);
// The script loaded last, or null.
LoadedScript *current_script();
// After the script: persistent variables are kept for the next script,
// everything else of the image is freed and there is no current script.
void free_image();
