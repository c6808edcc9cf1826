// Fused instructions: after linking, common integer sequences (a variable or
// constant operand with its operator, an operator with the assignment that
// stores its result) get one handler in their first opcode cell that does
// the work of the whole sequence. Only that cell changes, so the layout,
// every code address and every cell a jump may reach stay as linked.
#pragma once

#include <cstddef>
#include <vector>

#include "vuplayer/engine/machine/vu_code_cell.h"

// Rewrites the first cells of fusable sequences. `instruction_start` has
// one entry per cell plus one for the code's end, true where an
// instruction begins. `constants` is the constant table the code's
// push_constant operands index (its values are fixed once loaded).
void fuse_code(VuCodeCell *code, std::size_t cells, const std::vector<bool> &instruction_start,
               const int32_t *constants, std::size_t constant_count);

// The opcode number of the first instruction a fused handler stands for,
// or -1 when the handler is not a fused one.
int fused_first_opcode(OpcodeHandler handler);
