// Control-flow and call opcodes: loops with the status rule for break and
// continue, conditionals, short-circuit operators, VU routine calls with
// their frames, returns, and built-in calls.
#include <cstdlib>
#include <vector>

#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/machine/builtin_table.h"
#include "vuplayer/engine/machine/opcode_support.h"

namespace {

// What a loop does after its body by the status word.
enum class LoopStep { go_on, leave_now, leave_loop };

LoopStep after_body(VuMachine &m) {
    uint32_t s = m.status;
    if (s == 0)
        return LoopStep::go_on;
    if ((s & (VU_STATUS_RETURN | VU_STATUS_EXIT)) != 0)
        return LoopStep::leave_now;
    int32_t levels = m.loop_count--;
    if (levels != 1)
        return LoopStep::leave_now;  // the next outer loop handles the rest
    m.status = 0;
    return (s & VU_STATUS_BREAK) != 0 ? LoopStep::leave_loop : LoopStep::go_on;
}

// Runs a condition block; true when it left a non-zero value. A block that
// leaves nothing (a missing for condition) counts as true.
bool condition_holds(VuMachine &m, uint32_t block) {
    uint32_t depth = m.top;
    execute_code(m, block);
    if (m.top == depth)
        return true;
    return pop_value(m) != 0;
}

uint32_t routine_arg_type(const VuRoutine *r, uint32_t i) {
    return r != nullptr && r->arg_types != nullptr && i <= r->argc ? packed_arg_type(r->arg_types, i) : 0;
}

const VuRoutine *routine_of(const VuVariable *v) { return vu_ptr<const VuRoutine>(v->value); }

// Releases the current frame's arguments (keeping `keep`, a returned array),
// pops them and returns to the caller.
void unwind_frame(VuMachine &m, VuWord keep = 0) {
    VuFrame f = m.frames[m.frame];
    const VuRoutine *r = f.procedure ? routine_of(f.procedure) : nullptr;
    if (m.top < f.arg_base + f.arg_count)
        program_error(48);
    for (uint32_t i = 1; i <= f.arg_count; ++i) {
        VuWord w = m.stack[f.arg_base + i - 1];
        uint32_t t = routine_arg_type(r, i);
        if (arg_type_is_array(t)) {
            if (w != keep && w != 0)
                free_temp_array(vu_ptr<VuArray>(w));
        } else if (arg_type_is_string(t) && w != 0) {
            drop_string(vu_ptr<VuString>(w));
        }
    }
    m.top = f.arg_base;
    --m.frame;
    release_scratch_arrays(m, m.frame + 1);
    m.pc = f.return_pc;
    m.status |= VU_STATUS_RETURN;
}

}  // namespace

void op_while_loop(VuMachine &m) {
    uint32_t body = static_cast<uint32_t>(next_operand(m));
    uint32_t end = static_cast<uint32_t>(next_operand(m));
    uint32_t condition = m.pc;
    for (;;) {
        bool go = condition_holds(m, condition);
        if (m.status != 0)
            return;
        if (!go)
            break;
        execute_code(m, body);
        LoopStep step = after_body(m);
        if (step == LoopStep::leave_now)
            return;
        if (step == LoopStep::leave_loop)
            break;
    }
    m.pc = end;
}

void op_for_loop(VuMachine &m) {
    uint32_t condition = static_cast<uint32_t>(next_operand(m));
    uint32_t increment = static_cast<uint32_t>(next_operand(m));
    uint32_t body = static_cast<uint32_t>(next_operand(m));
    uint32_t end = static_cast<uint32_t>(next_operand(m));
    execute_code(m, m.pc);
    if (m.status != 0)
        return;
    for (;;) {
        bool go = condition_holds(m, condition);
        if (m.status != 0)
            return;
        if (!go)
            break;
        execute_code(m, body);
        LoopStep step = after_body(m);
        if (step == LoopStep::leave_now)
            return;
        if (step == LoopStep::leave_loop)
            break;
        execute_code(m, increment);
        if (m.status != 0)
            return;
    }
    m.pc = end;
}

void op_do_while(VuMachine &m) {
    uint32_t condition = static_cast<uint32_t>(next_operand(m));
    uint32_t end = static_cast<uint32_t>(next_operand(m));
    uint32_t body = m.pc;
    for (;;) {
        execute_code(m, body);
        LoopStep step = after_body(m);
        if (step == LoopStep::leave_now)
            return;
        if (step == LoopStep::leave_loop)
            break;
        bool again = condition_holds(m, condition);
        if (m.status != 0)
            return;
        if (!again)
            break;
    }
    m.pc = end;
}

void op_if_else(VuMachine &m) {
    uint32_t then_block = static_cast<uint32_t>(next_operand(m));
    uint32_t else_block = static_cast<uint32_t>(next_operand(m));
    uint32_t end = static_cast<uint32_t>(next_operand(m));
    execute_code(m, m.pc);
    if (m.status != 0)
        return;
    if (pop_value(m) != 0)
        execute_code(m, then_block);
    else if (else_block != 0)
        execute_code(m, else_block);
    if (m.status == 0)
        m.pc = end;
}

void op_cond_expr(VuMachine &m) {
    uint32_t else_part = static_cast<uint32_t>(next_operand(m));
    uint32_t end = static_cast<uint32_t>(next_operand(m));
    if (pop_value(m) != 0) {
        execute_code(m, m.pc);
        if (m.status == 0)
            m.pc = end;
    } else {
        m.pc = else_part;
    }
}

void op_and_then(VuMachine &m) {
    uint32_t target = static_cast<uint32_t>(next_operand(m));
    if (pop_value(m) == 0) {
        push_int(m, 0);
        m.pc = target;
    }
}

void op_or_else(VuMachine &m) {
    uint32_t target = static_cast<uint32_t>(next_operand(m));
    if (pop_value(m) != 0) {
        push_int(m, 1);
        m.pc = target;
    }
}

void op_break(VuMachine &m) {
    m.loop_count = vu_int(next_operand(m));
    m.status = VU_STATUS_BREAK;
}

void op_continue(VuMachine &m) {
    m.loop_count = vu_int(next_operand(m));
    m.status = VU_STATUS_CONTINUE;
}

void op_call_proc(VuMachine &m) {
    VuVariable *procedure = next_operand_ptr<VuVariable>(m);
    uint32_t n = static_cast<uint32_t>(next_operand(m));
    if (m.frame >= VU_FRAME_COUNT - 1)
        user_error(57, procedure->name);
    if (n > m.top)
        program_error(48);
    const VuRoutine *r = routine_of(procedure);
    int called = m.frame + 1;
    m.frames[called] = VuFrame{procedure, m.pc, m.top - n, n};
    for (uint32_t i = 1; i <= n; ++i)
        if (arg_type_is_string(routine_arg_type(r, i)) && m.stack[m.top - n + i - 1] != 0)
            retain_string(vu_ptr<VuString>(m.stack[m.top - n + i - 1]));
    m.frame = called;
    execute_code(m, r->code);
    // A body that ended without a return (or an exit inside it) still
    // leaves through the frame.
    if (m.frame == called)
        unwind_frame(m);
    m.status &= ~VU_STATUS_RETURN;
}

void op_return(VuMachine &m) {
    if (m.frame == 0) {
        m.status |= VU_STATUS_RETURN;  // a return at the top level ends the script
        return;
    }
    const VuVariable *p = m.frames[m.frame].procedure;
    if (p->flags != VU_VAR_PROCEDURE)
        user_error(59, p->name);
    unwind_frame(m);
}

void op_return_value(VuMachine &m) {
    if (m.frame == 0) {
        pop_value(m);
        m.status |= VU_STATUS_RETURN;
        return;
    }
    const VuVariable *p = m.frames[m.frame].procedure;
    if ((p->flags & VU_VAR_PROCEDURE) != 0)
        user_error(58, p->name);
    VuWord value = pop_value(m);
    if (vu_type_levels(p->type) > 0) {
        // A scratch view returned as the result now belongs to the caller.
        for (VuScratchArray &s : m.scratch)
            if (vu_word_of(s.array) == value)
                s.frame = m.frame - 1;
        unwind_frame(m, value);
    } else if (p->type == VU_TYPE_STRING) {
        VuString *s = vu_ptr<VuString>(value);
        if (s != nullptr)
            retain_string(s);  // survives the release of an argument it came from
        unwind_frame(m);
        if (s != nullptr && !string_is_constant(s) && s->ref_count > 0)
            --s->ref_count;
    } else if (p->type == VU_TYPE_INT) {
        unwind_frame(m);
    } else {
        program_error(64, p->name, static_cast<int>(p->type));
    }
    push_value(m, value);
}

VuWord VuBuiltinCall::arg(uint32_t i) const { return machine.stack[arg_base + i]; }

void op_call_builtin(VuMachine &m) {
    VuVariable *symbol = next_operand_ptr<VuVariable>(m);
    uint32_t n = static_cast<uint32_t>(next_operand(m));
    const VuRoutine *r = routine_of(symbol);
    if (n != r->argc)
        program_error(25, symbol->name, static_cast<int>(n), static_cast<int>(r->argc));
    if (n > 9)
        program_error(26, symbol->name);
    if (n > m.top)
        program_error(48);
    VuBuiltinCall call{m, symbol, m.top - n, n, nullptr};
    VuWord result = r->builtin(call);
    m.top = call.arg_base;
    push_value(m, result);
}

void op_call_builtin_varargs(VuMachine &m) {
    VuVariable *symbol = next_operand_ptr<VuVariable>(m);
    uint32_t n = static_cast<uint32_t>(next_operand(m));
    // The packed types follow inline: one word in old-format images (five
    // codes, as the first word of the current form), else (n + 4) / 5.
    uint32_t words = m.script.old_format ? 1 : (n + 4) / 5;
    uint32_t local[16];
    std::vector<uint32_t> large;
    uint32_t *types = local;
    if (words > 16) {
        large.resize(words);
        types = large.data();
    }
    for (uint32_t i = 0; i < words; ++i)
        types[i] = static_cast<uint32_t>(next_operand(m));
    const VuRoutine *r = routine_of(symbol);
    if (n < r->argc)
        program_error(27, symbol->name, static_cast<int>(n), static_cast<int>(r->argc));
    if (n > m.top)
        program_error(48);
    VuBuiltinCall call{m, symbol, m.top - n, n, types};
    VuWord result = r->builtin(call);
    m.top = call.arg_base;
    push_value(m, result);
}
