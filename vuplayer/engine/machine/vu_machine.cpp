// The machine's inner loop, value stack and frame bookkeeping. The stack
// holds indices in its frames, never addresses, so it may move when it grows.
#include "vuplayer/engine/machine/vu_machine.h"

#include <cstdlib>

#include "common/memory.h"
#include "platform/vusvc/vusvc.h"
#include "vuplayer/engine/diagnostics/readonly_numbers.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/values/vu_string.h"

namespace {

// run_script copies the script context into the one machine of the process, registers the position
// provider for error reports, resets the stack and runs the entry block. From then on the stack
// grows in push_value_slow, and noted lines reach the services through hand_over_line_slow. The
// stack limit comes from the environment: unset, non-numeric or small values give 2048 words, and
// large ones are cut to 67108864.
uint32_t stack_limit_setting() {
    const char *text = std::getenv("ZR_VULANG_STACK_LIMIT");
    long limit = text != nullptr ? std::atol(text) : 0;
    if (limit < static_cast<long>(VU_STACK_MIN_LIMIT)) return VU_STACK_MIN_LIMIT;
    if (limit > (1L << 26)) return 1u << 26;
    return static_cast<uint32_t>(limit);
}

// Returns true even when the program counter lies outside the code; inside_code carries that
// answer, and code_offset is then not set.
bool machine_code_position(CodePosition *position) {
    VuMachine &m = vu_machine();
    hand_over_line(m);
    position->line_table = m.script.line_table;
    position->line_table_size = m.script.line_table_size;
    position->byte_swapped = m.script.byte_swapped;
    position->inside_code = current_code_offset(m, &position->code_offset);
    return true;
}

}  // namespace

VuMachine &vu_machine() {
    static VuMachine machine;
    return machine;
}

void reset_stack(VuMachine &m) {
    // The limit is read only when there is no stack, so a changed setting takes effect after
    // free_stack.
    if (m.stack == nullptr) {
        m.limit = stack_limit_setting();
        m.capacity = VU_STACK_STEP;
        m.stack = static_cast<VuWord *>(safe_malloc(m.capacity * sizeof(VuWord)));
    }
    m.top = 0;
    m.frame = 0;
    m.frames[0] = VuFrame{nullptr, 0, 0, 0, false};
    m.status = 0;
    m.loop_count = 0;
}

void free_stack(VuMachine &m) {
    std::free(m.stack);
    m.stack = nullptr;
    // With capacity 0, the next push takes the slow path, which allocates the stack again.
    m.top = m.capacity = m.limit = 0;
}

void push_value_slow(VuMachine &m, VuWord w) {
    if (m.stack == nullptr) reset_stack(m);
    if (m.top >= m.capacity) {
        // The limit is tested before a whole step is added, so capacity can pass it: with a limit
        // of 2100, 2048 words still grow to 2304.
        if (m.capacity >= m.limit) user_error(53, static_cast<int>(m.limit));
        m.capacity += VU_STACK_STEP;
        m.stack = static_cast<VuWord *>(safe_realloc(m.stack, m.capacity * sizeof(VuWord)));
    }
    m.stack[m.top++] = w;
}

void stack_underflow(int number) { program_error(number); }

void bad_slot(VuMachine &m, VuWord k) { user_error(54, current_procedure_name(m), static_cast<int>(k)); }

void hand_over_line_slow(VuMachine &m) {
    // Cleared first, because an error raised below may ask for the code position, which calls
    // hand_over_line again and would otherwise repeat this call.
    m.line_pending = false;
    tss_ivset_int(iv::lineno, m.pending_line);
    if (TSSPositionSet(nullptr, m.pending_line) == -4) program_error(77, static_cast<int>(m.pending_line));
}

void check_interrupt(VuMachine &m) {
    if (m.interrupt.load(std::memory_order_relaxed) != 0 && m.interrupt_hook != nullptr) {
        hand_over_line(m);
        // While the depth is above zero, blocks run by the hook hand over their last line when
        // they end.
        ++m.foreign_depth;
        m.interrupt_hook(m);
        --m.foreign_depth;
    }
}

void execute_code(VuMachine &m, uint32_t block) { run_block(m, block); }

bool take_source_position(VuMachine &m, const char **file, int *line) {
    if (!m.script.source_positions) return false;
    // The linker gave every position operand its two cells, so they are
    // there unless the code was not linked from a file.
    if (m.script.code == nullptr || m.pc + 2 > m.script.code_cells) [[unlikely]]
        code_overrun(m.pc);
    const VuCodeCell *cells = m.script.code + m.pc;
    *file = string_text(static_cast<const VuString *>(cells[0].pointer));
    *line = static_cast<int>(static_cast<int32_t>(cells[1].word));
    m.pc += 2;
    return true;
}

bool running_source_position(const char **file, int *line) { return take_source_position(vu_machine(), file, line); }

bool block_interrupted(VuMachine &m) {
    check_interrupt(m);
    // A hook that leaves the status at 0 lets the block run on.
    return m.status != 0;
}

void code_overrun(uint32_t pc) { program_error(5, static_cast<long>(pc) * 4); }

void run_script(VuMachine &m, const VuScriptContext &script) {
    m.script = script;
    // A text pointer from an earlier script must not count as the last file given.
    m.last_position_file = nullptr;
    m.line_pending = false;
    m.foreign_depth = 0;
    set_code_position_provider(machine_code_position);
    reset_stack(m);
    execute_code(m, script.entry);
    // A line marker at the very end has no later opcode to hand it over.
    hand_over_line(m);
}

bool current_code_offset(const VuMachine &m, uint32_t *offset) {
    // Inside a handler, pc has already passed the opcode and any operands read so far, so the
    // offset points after them.
    if (m.script.code == nullptr || m.pc >= m.script.code_cells) return false;
    *offset = m.pc * 4;
    return true;
}

const char *current_procedure_name(const VuMachine &m) {
    const VuVariable *p = m.frames[m.frame].procedure;
    return p != nullptr && p->name != nullptr ? p->name : "main";
}
