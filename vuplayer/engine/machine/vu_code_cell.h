// One cell of linked VU code: the loader turns every 32-bit file word into
// one cell, so a byte offset in the file is a cell index times 4. An opcode
// cell holds its handler (null for opcode 0, `end`); an operand cell holds
// the relocated operand.
#pragma once

#include <cstdint>

#include "vuplayer/engine/values/vu_word.h"

struct VuMachine;
using OpcodeHandler = void (*)(VuMachine &machine);

// Operand cells by kind, as the loader leaves them:
//   1 global symbol       VuVariable*
//   2 string index        VuString* (the image's string value)
//   3 code offset         absolute cell index (byte offset / 4)
//   4 code offset or 0    cell index, 0 when the part is missing
//   5 constant index      index into the constant table (checked by the loader)
//   12, 13 read-only      the services' number
//   17 array              VuArray* (constant, or the variable's array)
//   others                the file word, sign-extended
union VuCodeCell {
    OpcodeHandler handler;
    VuWord word;
    void *pointer;
};
static_assert(sizeof(VuCodeCell) == 8);
