// The in-memory variable record of a loaded script and the routine
// descriptor a routine variable points at. The loader converts the file's
// symbol records and routine descriptors into these; the machine, the
// built-ins and the external routines read and change them.
#pragma once

#include <cstdint>

#include "vuplayer/engine/values/vu_word.h"

// Variable flags.
constexpr uint32_t VU_VAR_PERSISTENT = 0x01;
constexpr uint32_t VU_VAR_SHARED = 0x02;
constexpr uint32_t VU_VAR_ELEMENT_POINTER = 0x04;  // element reference: value is the element's address
constexpr uint32_t VU_VAR_REFERENCE = 0x20;        // bound to external storage (VuExternalData)
constexpr uint32_t VU_VAR_NOT_ASSIGNED = 0xc0;     // 0x40 and 0x80, cleared by any assignment
constexpr uint32_t VU_VAR_FUNCTION = 0x100;        // VU function, or external routine with a result
constexpr uint32_t VU_VAR_PROCEDURE = 0x200;
constexpr uint32_t VU_VAR_BUILTIN = 0x400;
constexpr uint32_t VU_VAR_BUILTIN_VARARGS = 0x800;
constexpr uint32_t VU_VAR_ENVIRONMENT = 0x1000;
constexpr uint32_t VU_VAR_OWNED_INITIAL = 0x2000;
constexpr uint32_t VU_VAR_TEMPORARY_RECORD = 0x4000;

struct VuVariable {
    const char *name;
    uint16_t type;  // VU_TYPE_INT, VU_TYPE_STRING, plus 0x10 per array level
    uint32_t flags;
    VuWord value;  // integer, VuString*, VuArray*, VuRoutine*, VuExternalData*,
                   // a shared index, an environment number
};

struct VuMachine;
struct VuBuiltinCall;
// A built-in: reads its arguments from the call, returns the result word
// (0 when it has none).
using BuiltinHandler = VuWord (*)(VuBuiltinCall &call);

// What a routine variable (flags 0x100, 0x200, 0x400, 0x800) points at.
struct VuRoutine {
    uint32_t code;              // VU routine: entry cell index in the code
    int32_t builtin_number;     // built-in: 1 to 197
    BuiltinHandler builtin;     // built-in: its handler
    uint16_t argc;              // declared arguments
    uint16_t argm;              // capacity of the packed types, a multiple of 5
    const uint32_t *arg_types;  // packed 6-bit codes, five per word
};

// Packed argument type i (1-based): six bits, five per word.
inline uint32_t packed_arg_type(const uint32_t *types, uint32_t i) {
    return (types[(i - 1) / 5] >> (6 * ((i - 1) % 5))) & 0x3f;
}
constexpr bool arg_type_is_array(uint32_t t) { return (t & 0x30) != 0; }
constexpr bool arg_type_is_string(uint32_t t) { return t == 1; }

// The storage of an external library a reference variable is bound to.
struct VuExternalData {
    void *address;        // the integer, the character buffer or the C array
    int32_t buffer_size;  // character buffers: bytes, 0 when unknown
};
