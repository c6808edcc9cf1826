// Control-flow and call opcodes: loops with the status rule for break and
// continue, conditionals, short-circuit operators, VU routine calls with
// their frames, returns, and built-in calls.
#include <cstdlib>
#include <vector>

#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/machine/builtin_table.h"
#include "vuplayer/engine/machine/loop_skeleton.h"
#include "vuplayer/engine/machine/opcode_support.h"

namespace {

uint32_t routine_arg_type(const VuRoutine *r, uint32_t i) {
    return r != nullptr && r->arg_types != nullptr && i <= r->argc ? packed_arg_type(r->arg_types, i) : 0;
}

// False when none of the first n arguments is a string or an array (their
// type codes are all 0), so a call need not look at them one by one.
bool has_value_args(const VuRoutine *r, uint32_t n) {
    // Type codes take 6 bits each, five to a word. For 3 arguments the mask is 0x3ffff over one
    // word; for 7 it is 0x3fffffff on the first word and 0xfff on the second. Arguments beyond the
    // declared argc have no code and are not looked at.
    if (r == nullptr || r->arg_types == nullptr || n == 0) return false;
    uint32_t last = n <= r->argc ? n : r->argc;
    if (last < 5) return (r->arg_types[0] & ((1u << (6 * last)) - 1)) != 0;
    for (uint32_t w = 0; w * 5 < last; ++w) {
        uint32_t codes = last - w * 5 >= 5 ? 5 : last - w * 5;
        uint32_t mask = codes == 5 ? 0x3fffffffu : (1u << (6 * codes)) - 1;
        if ((r->arg_types[w] & mask) != 0) return true;
    }
    return false;
}

const VuRoutine *routine_of(const VuVariable *v) { return vu_ptr<const VuRoutine>(v->value); }

// Releases the current frame's arguments (keeping `keep`, a returned array),
// pops them and returns to the caller.
void unwind_frame(VuMachine &m, VuWord keep = 0) {
    VuFrame f = m.frames[m.frame];
    const VuRoutine *r = f.procedure ? routine_of(f.procedure) : nullptr;
    if (m.top < f.arg_base + f.arg_count) program_error(48);
    // The flag was worked out by enter_frame; when it is false the whole loop is skipped and only
    // the stack top moves.
    uint32_t cared = f.value_args ? f.arg_count : 0;
    for (uint32_t i = 1; i <= cared; ++i) {
        VuWord w = m.stack[f.arg_base + i - 1];
        uint32_t t = routine_arg_type(r, i);
        if (arg_type_is_array(t)) {
            // The returned array may be one of the arguments; it must survive, since
            // op_return_value pushes it after the unwind.
            if (w != keep && w != 0) free_temp_array(vu_ptr<VuArray>(w));
        } else if (arg_type_is_string(t) && w != 0) {
            // Balances the retain that enter_frame made for each non-null string argument.
            drop_string(vu_ptr<VuString>(w));
        }
    }
    m.top = f.arg_base;
    --m.frame;
    // m.frame is already the caller's, so this frees the scratch views of the frame just left and
    // of any deeper one.
    if (!m.scratch.empty()) release_scratch_arrays(m, m.frame + 1);
    m.pc = f.return_pc;
    // Added to the status rather than assigned, and set last; it stops the blocks still running
    // inside the routine.
    m.status |= VU_STATUS_RETURN;
}

}  // namespace

void op_while_loop(VuMachine &m) {
    uint32_t body = static_cast<uint32_t>(next_operand(m));
    uint32_t end = static_cast<uint32_t>(next_operand(m));
    // The condition is laid out right after the operands, so its address is where m.pc stands now;
    // the body and the end are given as operands.
    uint32_t condition = m.pc;
    run_loop<LoopTest::before_body>(
        m, end, [&] { return block_test(m, condition); }, [&] { run_block(m, body); }, no_step);
}

void op_for_loop(VuMachine &m) {
    uint32_t condition = static_cast<uint32_t>(next_operand(m));
    uint32_t increment = static_cast<uint32_t>(next_operand(m));
    uint32_t body = static_cast<uint32_t>(next_operand(m));
    uint32_t end = static_cast<uint32_t>(next_operand(m));
    // The initialiser follows the operands and runs once. If it leaves a status behind, the loop
    // is never started.
    run_block(m, m.pc);
    if (m.status != 0) return;
    run_loop<LoopTest::before_body>(
        m, end, [&] { return block_test(m, condition); }, [&] { run_block(m, body); },
        [&] {
            // A status raised by the increment ends the loop at once, before the condition is
            // tested again.
            run_block(m, increment);
            return m.status != 0 ? LoopStep::leave_now : LoopStep::go_on;
        });
}

void op_do_while(VuMachine &m) {
    uint32_t condition = static_cast<uint32_t>(next_operand(m));
    uint32_t end = static_cast<uint32_t>(next_operand(m));
    // Here the body is the inline part and the condition is an operand, the reverse of the while
    // loop.
    uint32_t body = m.pc;
    run_loop<LoopTest::after_body>(
        m, end, [&] { return block_test(m, condition); }, [&] { run_block(m, body); }, no_step);
}

void op_if_else(VuMachine &m) {
    uint32_t then_block = static_cast<uint32_t>(next_operand(m));
    uint32_t else_block = static_cast<uint32_t>(next_operand(m));
    uint32_t end = static_cast<uint32_t>(next_operand(m));
    // The condition is the inline block; it leaves its value on the stack for the pop below. An
    // else address of 0 means there is no else block.
    run_block(m, m.pc);
    if (m.status != 0) return;
    if (pop_value(m) != 0)
        run_block(m, then_block);
    else if (else_block != 0)
        run_block(m, else_block);
    // After a return inside a block, unwind_frame has already put the caller's address in m.pc,
    // and writing end over it would lose that address.
    if (m.status == 0) m.pc = end;
}

void op_cond_expr(VuMachine &m) {
    uint32_t else_part = static_cast<uint32_t>(next_operand(m));
    uint32_t end = static_cast<uint32_t>(next_operand(m));
    if (pop_value(m) != 0) {
        // The first choice is run as a block because its code is followed by the other choice,
        // which must be jumped over. The else part needs no block: execution simply goes on from
        // there.
        run_block(m, m.pc);
        if (m.status == 0) m.pc = end;
    } else {
        m.pc = else_part;
    }
}

void op_and_then(VuMachine &m) {
    uint32_t target = static_cast<uint32_t>(next_operand(m));
    // A zero left side is the result: 0 is pushed back and the right side is jumped over.
    // Otherwise the left value is gone and the right side runs next. op_or_else mirrors this, and
    // there a left side of 7 yields 1.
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
    // The operand goes to loop_count for the loop code; the status is what makes enclosing blocks
    // stop.
    m.loop_count = vu_int(next_operand(m));
    m.status = VU_STATUS_BREAK;
}

void op_continue(VuMachine &m) {
    m.loop_count = vu_int(next_operand(m));
    m.status = VU_STATUS_CONTINUE;
}

const VuRoutine *enter_frame(VuMachine &m, VuVariable *procedure, uint32_t n) {
    if (m.frame >= VU_FRAME_COUNT - 1) user_error(57, procedure->name);
    if (n > m.top) program_error(48);
    const VuRoutine *r = routine_of(procedure);
    int called = m.frame + 1;
    bool value_args = has_value_args(r, n);
    m.frames[called] = VuFrame{procedure, m.pc, m.top - n, n, value_args};
    if (value_args) [[unlikely]] {
        // The frame holds its own count on each string argument, so the string stays alive while
        // the routine uses it.
        for (uint32_t i = 1; i <= n; ++i)
            if (arg_type_is_string(routine_arg_type(r, i)) && m.stack[m.top - n + i - 1] != 0)
                retain_string(vu_ptr<VuString>(m.stack[m.top - n + i - 1]));
    }
    m.frame = called;
    return r;
}

void unwind_current_frame(VuMachine &m) { unwind_frame(m); }

bool routine_has_value_args(const VuRoutine *r, uint32_t n) { return has_value_args(r, n); }

void op_call_proc(VuMachine &m) {
    VuVariable *procedure = next_operand_ptr<VuVariable>(m);
    uint32_t n = static_cast<uint32_t>(next_operand(m));
    const VuRoutine *r = enter_frame(m, procedure, n);
    // Noted before the body runs, because a return inside it lowers m.frame.
    int called = m.frame;
    run_block(m, r->code);
    leave_frame(m, called);
}

void op_return(VuMachine &m) {
    // Frame 0 has no caller and no arguments, so there is nothing to unwind; the status alone ends
    // the run.
    if (m.frame == 0) {
        m.status |= VU_STATUS_RETURN;  // a return at the top level ends the script
        return;
    }
    const VuVariable *p = m.frames[m.frame].procedure;
    if (p->flags != VU_VAR_PROCEDURE) user_error(59, p->name);
    unwind_frame(m);
}

void op_return_value(VuMachine &m) {
    if (m.frame == 0) {
        pop_value(m);
        m.status |= VU_STATUS_RETURN;
        return;
    }
    const VuVariable *p = m.frames[m.frame].procedure;
    if ((p->flags & VU_VAR_PROCEDURE) != 0) user_error(58, p->name);
    // Popped before unwinding, which cuts the stack back to the start of the arguments.
    VuWord value = pop_value(m);
    if (vu_type_levels(p->type) > 0) {
        // A scratch view returned as the result now belongs to the caller.
        for (VuScratchArray &s : m.scratch)
            if (vu_word_of(s.array) == value) s.frame = m.frame - 1;
        unwind_frame(m, value);
    } else if (p->type == VU_TYPE_STRING) {
        VuString *s = vu_ptr<VuString>(value);
        if (s != nullptr) retain_string(s);  // survives the release of an argument it came from
        unwind_frame(m);
        // Undoes the retain above without releasing: a count of 0 is allowed here, as the string
        // is about to be pushed as the result.
        if (s != nullptr && !string_is_constant(s) && s->ref_count > 0) --s->ref_count;
    } else if (p->type == VU_TYPE_INT) {
        unwind_frame(m);
    } else {
        program_error(64, p->name, static_cast<int>(p->type));
    }
    push_value(m, value);
}

VuWord VuBuiltinCall::arg(uint32_t i) const { return machine.stack[arg_base + i]; }

// The arguments stay on the stack while the handler runs, and this opcode frees none of them
// itself. With m.top at 12 and n = 3, arg(0) is stack[9]; afterwards the top is cut back to 9 and
// the result takes that place.
void op_call_builtin(VuMachine &m) {
    VuVariable *symbol = next_operand_ptr<VuVariable>(m);
    uint32_t n = static_cast<uint32_t>(next_operand(m));
    const VuRoutine *r = routine_of(symbol);
    if (n != r->argc) program_error(25, symbol->name, static_cast<int>(n), static_cast<int>(r->argc));
    if (n > 9) program_error(26, symbol->name);
    if (n > m.top) program_error(48);
    hand_over_line(m);
    VuBuiltinCall call{m, symbol, m.top - n, n, nullptr};
    ++m.foreign_depth;
    VuWord result = r->builtin(call);
    --m.foreign_depth;
    m.top = call.arg_base;
    push_value(m, result);
    // Comes after the push, so the stack is complete when an interrupt is looked at.
    look_at_interrupt(m);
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
    // The local buffer holds 16 words, enough for 80 arguments; the vector takes over from 81.
    if (words > 16) {
        large.resize(words);
        types = large.data();
    }
    for (uint32_t i = 0; i < words; ++i) types[i] = static_cast<uint32_t>(next_operand(m));
    const VuRoutine *r = routine_of(symbol);
    // Unlike the fixed form, the declared count is only a minimum here.
    if (n < r->argc) program_error(27, symbol->name, static_cast<int>(n), static_cast<int>(r->argc));
    if (n > m.top) program_error(48);
    hand_over_line(m);
    VuBuiltinCall call{m, symbol, m.top - n, n, types};
    ++m.foreign_depth;
    VuWord result = r->builtin(call);
    --m.foreign_depth;
    m.top = call.arg_base;
    push_value(m, result);
    look_at_interrupt(m);
}
