// The handler table of the VU machine, indexed by opcode number (the order
// of VU_OPCODE_LIST). The loader fills each opcode cell with the handler of
// its number; modules outside the machine (external routines, environment
// statements, emulation commands) install theirs before the first load.
#pragma once

#include <cstdint>

#include "vuplayer/engine/machine/vu_code_cell.h"

// The handler for an opcode number 0 to 220 (null for 0, `end`, and for a
// number outside the table, which the loader rejects first).
OpcodeHandler opcode_handler(uint32_t number);
// Replaces the handler of one opcode (not `end`).
void set_opcode_handler(uint32_t number, OpcodeHandler handler);
// The number whose handler this is (for a fused cell, the number of its
// first instruction), or -1 (for listings and tests).
int opcode_of_handler(OpcodeHandler handler);
