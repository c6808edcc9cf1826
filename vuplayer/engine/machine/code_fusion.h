// Fused instructions: after linking, common integer sequences (a variable or
// constant operand with its operator, an operator with the assignment that
// stores its result, a straight run of markers, integer expressions,
// assignments and increments) get one handler in their first opcode cell
// that does the work of the whole sequence. Only the first instruction's
// cells change, so the layout, every code address and every cell a jump may
// reach stay as linked.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "vuplayer/engine/machine/vu_code_cell.h"

// What fused code keeps beside its cells (the step lists of straight-line
// units, which their cells point at); it lives as long as the code.
class FusedCode {
public:
    FusedCode();
    ~FusedCode();
    FusedCode(FusedCode &&) noexcept;
    FusedCode &operator=(FusedCode &&) noexcept;

    struct Programs;
    std::unique_ptr<Programs> programs;
};

// Rewrites the first cells of fusable sequences. `instruction_start` has
// one entry per cell plus one for the code's end, true where an
// instruction begins. `constants` is the constant table the code's
// push_constant operands index (its values are fixed once loaded). What
// the fused cells refer to goes into `owner`.
void fuse_code(VuCodeCell *code, std::size_t cells, const std::vector<bool> &instruction_start,
               const int32_t *constants, std::size_t constant_count, FusedCode &owner);

// The opcode number of the first instruction a fused handler stands for,
// or -1 when the handler is not a fused one.
int fused_first_opcode(OpcodeHandler handler);
