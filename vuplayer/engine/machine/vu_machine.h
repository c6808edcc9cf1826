// The threaded-code machine that runs a linked VU script: the inner loop,
// the value stack (indices, never addresses, so it may grow under a call),
// the call frames and the status word through which return, break,
// continue and exit travel. It runs on the main thread only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vuplayer/engine/machine/vu_code_cell.h"
#include "vuplayer/engine/values/vu_variable.h"

// Status bits; any non-zero status stops the inner loop.
constexpr uint32_t VU_STATUS_RETURN = 1;
constexpr uint32_t VU_STATUS_BREAK = 2;
constexpr uint32_t VU_STATUS_CONTINUE = 4;
constexpr uint32_t VU_STATUS_EXIT = 8;

constexpr int VU_FRAME_COUNT = 100;
constexpr uint32_t VU_STACK_STEP = 256;
constexpr uint32_t VU_STACK_MIN_LIMIT = 2048;

struct VuFrame {
    VuVariable *procedure;  // the routine's variable record (null at the top level)
    uint32_t return_pc;     // cell index after the call's operands
    uint32_t arg_base;      // stack index of the first argument
    uint32_t arg_count;
    bool value_args;  // a string or array argument to release at the return
};

// One 120-byte record of the process-local shared-variable store.
struct VuSharedRecord {
    int32_t value;
    int32_t second;  // -1 at load
    unsigned char reserved[112];
};
static_assert(sizeof(VuSharedRecord) == 120);

// What the machine needs of the loaded script; the loader (or whoever
// attaches the script) fills it before run_script.
struct VuScriptContext {
    const VuCodeCell *code = nullptr;
    uint32_t code_cells = 0;
    uint32_t entry = 0;  // cell index of the entry block
    const int32_t *constants = nullptr;
    uint32_t constant_count = 0;
    VuSharedRecord *shared = nullptr;
    uint32_t shared_count = 0;
    const char *const *sync_points = nullptr;  // sync_points[n - 1] names sync point n
    uint32_t sync_point_count = 0;
    bool old_format = false;              // single-word packed argument types
    bool source_positions = false;        // emulation opcodes open with a position operand
    const uint8_t *line_table = nullptr;  // S20 bytes, for the error line
    std::size_t line_table_size = 0;
    bool byte_swapped = false;
};

struct VuArray;
// An element view an array assignment pushed, freed at the next statement
// of the frame that made it.
struct VuScratchArray {
    VuArray *array;
    int frame;
};

struct VuMachine {
    // The running script.
    VuScriptContext script;
    uint32_t pc = 0;  // cell index of the next code word
    uint32_t status = 0;
    int32_t loop_count = 0;
    // Value stack.
    VuWord *stack = nullptr;
    uint32_t top = 0;  // index of the next free word
    uint32_t capacity = 0;
    uint32_t limit = 0;
    // Frames; frame 0 is the script's top level.
    VuFrame frames[VU_FRAME_COUNT] = {};
    int frame = 0;
    // Set from another thread (a time-out or a stop request); checked at
    // the start of every block (so on every loop pass and every call) and
    // after every built-in, emulation opcode and sync point (which may
    // wait), where the interrupt hook is called; the hook may set the status.
    std::atomic<int> interrupt{0};
    void (*interrupt_hook)(VuMachine &machine) = nullptr;
    // Last source file text given to TSSPositionSet.
    const char *last_position_file = nullptr;
    // A line marker only notes its line here; the services get it (as
    // _lineno and through TSSPositionSet) before anything that may read it
    // runs: a built-in, an opcode of another module, a services call of the
    // machine, the interrupt hook, an error report, the script's end.
    int32_t pending_line = 0;
    bool line_pending = false;
    // Opcode handlers of other modules now running: blocks they run hand
    // their last line over when they end, as such a handler may log it.
    int foreign_depth = 0;
    std::vector<VuScratchArray> scratch;
    // Wraps a reference variable's external storage as an array (installed
    // by the external routines module; null: program error 78).
    VuArray *(*wrap_external_array)(VuVariable *variable) = nullptr;
};

// The machine of this process (the main thread's).
VuMachine &vu_machine();

// Empties the value stack (allocating it the first time, limit from
// ZR_VULANG_STACK_LIMIT read once), frame 0, status 0.
void reset_stack(VuMachine &m);
// Attaches the script, resets the stack and runs the entry block; returns
// when the block ends or the status is non-zero (an exit ends the script).
void run_script(VuMachine &m, const VuScriptContext &script);
// Calls the interrupt hook when the flag is set.
void check_interrupt(VuMachine &m);
// The same, inline, after a call that may have waited.
inline void look_at_interrupt(VuMachine &m) {
    if (m.interrupt.load(std::memory_order_relaxed) != 0) [[unlikely]]
        check_interrupt(m);
}
// Runs the block at the cell index (re-entrant).
void execute_code(VuMachine &m, uint32_t block);
// Hands a noted line marker to the services (program error 77 when they
// refuse it).
void hand_over_line_slow(VuMachine &m);
inline void hand_over_line(VuMachine &m) {
    if (m.line_pending) [[unlikely]]
        hand_over_line_slow(m);
}
// The same, inline for the machine's own loops and calls. The interrupt
// flag is looked at when a block starts and so, through the loop and call
// handlers, on every pass of a loop and every call: all code that runs long
// passes there (calls that may wait look at it when they return), and
// straight-line code stays free of it.
bool block_interrupted(VuMachine &m);
[[noreturn]] void code_overrun(uint32_t pc);
// Runs the rest of the block from the program counter.
inline void continue_block(VuMachine &m) {
    const VuCodeCell *code = m.script.code;
    const uint32_t cells = m.script.code_cells;
    while (m.status == 0) {
        uint32_t pc = m.pc;
        if (pc >= cells) [[unlikely]]
            code_overrun(pc);
        OpcodeHandler handler = code[pc].handler;
        if (handler == nullptr) break;
        m.pc = pc + 1;
        handler(m);
    }
    if (m.foreign_depth != 0) hand_over_line(m);
}
inline void run_block(VuMachine &m, uint32_t block) {
    m.pc = block;
    if (m.interrupt.load(std::memory_order_relaxed) != 0) [[unlikely]] {
        if (block_interrupted(m)) return;
    }
    continue_block(m);
}
// Frees the stack storage (tests and the process end).
void free_stack(VuMachine &m);

void push_value_slow(VuMachine &m, VuWord w);
inline void push_value(VuMachine &m, VuWord w) {
    if (m.top >= m.capacity) [[unlikely]] {
        push_value_slow(m, w);
        return;
    }
    m.stack[m.top++] = w;
}
[[noreturn]] void stack_underflow(int program_error_number);
inline VuWord pop_value(VuMachine &m) {
    if (m.top == 0) [[unlikely]]
        stack_underflow(48);
    return m.stack[--m.top];
}
// Stack index of argument slot k (1-based) of the current frame: user error
// 54 when k exceeds its argument count. Inline, as every slot push takes it.
[[noreturn]] void bad_slot(VuMachine &m, VuWord k);
inline uint32_t slot_index(VuMachine &m, VuWord k) {
    const VuFrame &f = m.frames[m.frame];
    if (k < 1 || static_cast<uint64_t>(k) > f.arg_count) [[unlikely]]
        bad_slot(m, k);
    return f.arg_base + static_cast<uint32_t>(k) - 1;
}

// Reads the operand cell at pc and advances pc.
inline VuWord next_operand(VuMachine &m) { return m.script.code[m.pc++].word; }
template <typename T>
inline T *next_operand_ptr(VuMachine &m) {
    return static_cast<T *>(m.script.code[m.pc++].pointer);
}

// In images of the releases that carry source positions, the first
// operand of every emulation opcode is the command's position: two cells,
// the file symbol (VuString*) and the line. take_source_position reads it
// at the program counter and steps over it; in other images it takes
// nothing and returns false. An opcode handler calls it (through
// begin_command for a command) before it reads any operand of its own.
bool take_source_position(VuMachine &m, const char **file, int *line);
// The same on the main thread's machine: the command bookkeeping's
// source-position provider.
bool running_source_position(const char **file, int *line);

// Byte offset of the program counter from the code start (for the error
// line); false when it lies outside the code.
bool current_code_offset(const VuMachine &m, uint32_t *offset);
// The name of the procedure whose frame is current, for messages.
const char *current_procedure_name(const VuMachine &m);
