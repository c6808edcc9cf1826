// The loader's look at the values the code hands to the instructions that
// take strings: where it can see the value's kind, an integer handed to one
// (a corrupt code word) is refused before the script runs, instead of being
// taken for a string's address.
#pragma once

#include <cstdint>
#include <vector>

#include "vuplayer/engine/loader/loaded_script.h"

// The instructions in order: opcodes[n] is the opcode of the instruction at
// cell starts[n]; entered[cell] is true where control may arrive other than
// from the instruction before (a block, a jump target, a routine's entry,
// the entry). Program error 214 (the instruction's byte offset, its name and
// the path) for an integer an instruction before it pushed.
void check_string_operands(const LoadedScript &script, const std::vector<uint32_t> &starts,
                           const std::vector<uint32_t> &opcodes, const std::vector<bool> &entered);
