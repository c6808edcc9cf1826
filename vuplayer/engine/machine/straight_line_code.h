// Straight-line units of fused code: a run of line markers, integer pushes
// (variables, constants, words, argument slots), integer operators,
// assignments and increments whose values stay inside the run. The run
// becomes one handler that works on a local stack and hands the machine
// only what the run leaves behind: one dispatch in place of one per
// instruction, and no value-stack traffic between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vuplayer/engine/machine/code_fusion.h"
#include "vuplayer/engine/machine/vu_machine.h"

// The linked code as the fusion pass sees it: instruction n begins at cell
// starts[n] (one entry more: the code's end) and was linked to linked[n].
struct LinkedInstructions {
    VuCodeCell *code;
    const std::vector<uint32_t> &starts;
    const std::vector<OpcodeHandler> &linked;
    const int32_t *constants;
    std::size_t constant_count;
};

// Fuses the straight-line unit that begins at instruction n when it holds
// at least two instructions; returns how many it took (0: none). The unit's
// first cell gets the handler and its operand cell the unit's steps, kept
// in `owner`.
std::size_t fuse_straight_line(const LinkedInstructions &in, std::size_t n, FusedCode &owner);

// The handler of a unit, by the opcode its first instruction had:
// source_line, source_file_line, push_int_var, push_constant, push_word,
// push_slot, or one of the four increments of a variable.
template <uint32_t First>
void straight_line(VuMachine &m);

// What a loop or call that runs a unit directly needs of it.
struct StraightLineUnit {
    uint32_t end = 0;          // the cell after the unit
    uint32_t max_depth = 0;    // the most values it stacks at once
    bool whole_block = false;  // the rest of its block (an end or a return follows)
    bool may_stop = false;     // a call or return: it may end elsewhere, with a status
};
// A block that is one straight-line unit: its unit, else null.
const StraightLineUnit *whole_block_unit(const VuCodeCell *code, std::size_t cells, uint32_t block);
// Runs the unit's steps, the program counter at its first operand cell.
void run_unit_steps(VuMachine &m, const StraightLineUnit &unit);
// Runs a block that is one unit as run_block would, without the pass
// through the inner loop.
[[gnu::always_inline]] inline void run_unit_block(VuMachine &m, uint32_t block, const StraightLineUnit &unit) {
    if (m.top + unit.max_depth > m.capacity || m.interrupt.load(std::memory_order_relaxed) != 0 || m.status != 0)
        [[unlikely]] {
        run_block(m, block);
        return;
    }
    m.pc = block + 1;
    run_unit_steps(m, unit);
    if (m.status == 0 && m.pc != unit.end) [[unlikely]] {
        continue_block(m);  // the unit ended early: the rest runs as linked
        return;
    }
    if (m.foreign_depth != 0) hand_over_line(m);
}
// A counted loop "while (V cmp C)" whose body block is one unit that calls
// only leaf functions: the loop can run as one unit, its condition and body steps in one
// handler. What the loop's cells say:
struct CountedLoopShape {
    uint32_t condition;  // the condition block's cell
    uint32_t body;       // the body block's cell
    uint32_t end;        // the cell after the loop
    bool marked;         // the condition block starts with a marker
    int32_t line;        // its line
    VuVariable *var;     // V
    uint32_t var_end;    // the cell after V's push
    int32_t constant;    // C
    int comparison;      // gt, ge, lt, le, eq, ne: 10 to 15
};
// Makes the loop's unit (kept by the body's unit); false when the body is
// not such a block.
bool fuse_counted_loop(const VuCodeCell *code, std::size_t cells, const CountedLoopShape &shape, FusedCode &owner);
// The loop unit of a body block fused so.
const StraightLineUnit *loop_unit_of(const VuCodeCell *code, uint32_t body);
// Runs a loop unit, the value stack having room for it: 0 when the loop
// ended (program counter at its end); 1 when the interrupt flag was seen
// where the condition block starts, 2 where the body block starts, 3 when
// a call in the body left a status or could not go on in the unit (the
// body runs on at the program counter): the line and program counter are
// as the separate blocks leave them there, and the caller goes on with the
// loop's blocks from that point.
int run_loop_unit(VuMachine &m, const StraightLineUnit &loop);

// After all units are made: each call in a unit learns whether its
// routine's body is one unit, which it then runs directly.
void link_straight_line_calls(const VuCodeCell *code, std::size_t cells, FusedCode &owner);
// True for the cell of a unit that holds a call or a return: it may set the
// status or end elsewhere, so it is never chained to the next instruction.
bool unit_may_stop(const VuCodeCell *code, std::size_t cells, uint32_t cell);
