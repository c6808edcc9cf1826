// The fused instructions and the pass that places them. A fused handler
// leaves the program counter where the separate instructions would have
// left it at each point that can fail, so diagnostics and their source
// lines are those of the unfused code; on success it skips the sequence.
#include <array>
#include <cstring>
#include <iterator>
#include <utility>

#include "common/memory.h"
#include "formats/vu/vu_opcodes.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/machine/code_fusion.h"
#include "vuplayer/engine/machine/integer_operators.h"
#include "vuplayer/engine/machine/loop_skeleton.h"
#include "vuplayer/engine/machine/opcode_support.h"
#include "vuplayer/engine/machine/straight_line_code.h"

namespace {

// Runs one instruction as the inner loop would: the program counter is at
// its opcode cell.
inline void run_separately(VuMachine &m, OpcodeHandler h) {
    ++m.pc;
    h(m);
}

// A fused instruction that would push more than the stack holds now runs
// its instructions one by one, so that growth and its limit (user error 53)
// come at the same push as without fusion.
inline bool stack_has_room(const VuMachine &m, uint32_t words) { return m.top + words <= m.capacity; }

// Reads integer variable v whose operand cell is at `operand`; on an error
// the program counter is the one the separate push would have had.
[[gnu::always_inline]] inline int32_t fused_read(VuMachine &m, const VuVariable *v, uint32_t operand) {
    if (!int_plainly_readable(v)) [[unlikely]] {
        m.pc = operand + 1;
        check_int_read_slow(v);
    }
    return read_int(v);
}

inline int32_t constant_at(const VuMachine &m, uint32_t operand) {
    return m.script.constants[m.script.code[operand].word];
}

inline int32_t pop_at(VuMachine &m, uint32_t pc_after) {
    if (m.top == 0) [[unlikely]] {
        m.pc = pc_after;
        stack_underflow(48);
    }
    return vu_int(m.stack[--m.top]);
}

// push_int_var A; push_constant C; OP            -> push A op C
template <BinaryOp K>
void var_const(VuMachine &m) {
    uint32_t pc = m.pc;
    if (!stack_has_room(m, 2)) [[unlikely]] {
        m.pc = pc - 1;
        run_separately(m, &op_push_int_var);
        run_separately(m, &op_push_constant);
        run_separately(m, BINARY_OPERATORS[int(K)].handler);
        return;
    }
    const VuCodeCell *code = m.script.code;
    int32_t a = fused_read(m, static_cast<const VuVariable *>(code[pc].pointer), pc);
    m.pc = pc + 4;
    push_int(m, apply_binary<K>(a, constant_at(m, pc + 2)));
}

// push_int_var A; push_int_var B; OP             -> push A op B
template <BinaryOp K>
void var_var(VuMachine &m) {
    uint32_t pc = m.pc;
    if (!stack_has_room(m, 2)) [[unlikely]] {
        m.pc = pc - 1;
        run_separately(m, &op_push_int_var);
        run_separately(m, &op_push_int_var);
        run_separately(m, BINARY_OPERATORS[int(K)].handler);
        return;
    }
    const VuCodeCell *code = m.script.code;
    int32_t a = fused_read(m, static_cast<const VuVariable *>(code[pc].pointer), pc);
    int32_t b = fused_read(m, static_cast<const VuVariable *>(code[pc + 2].pointer), pc + 2);
    m.pc = pc + 4;
    push_int(m, apply_binary<K>(a, b));
}

// push_constant C; OP                            -> top = top op C
template <BinaryOp K>
void const_operand(VuMachine &m) {
    uint32_t pc = m.pc;
    if (!stack_has_room(m, 1)) [[unlikely]] {
        m.pc = pc - 1;
        run_separately(m, &op_push_constant);
        run_separately(m, BINARY_OPERATORS[int(K)].handler);
        return;
    }
    int32_t b = constant_at(m, pc);
    m.pc = pc + 2;
    int32_t a = pop_at(m, pc + 2);
    push_int(m, apply_binary<K>(a, b));
}

// The divisors of "/" and "%" that fused code knows when it is compiled:
// by such a constant the compiler divides by a multiply and a shift, off
// the hardware divide's long latency. Other divisors take the run-time
// constant.
constexpr int32_t KNOWN_DIVISORS[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 24, 32, 60, 64, 100, 1000, 10000};
constexpr std::size_t DIVISOR_COUNT = std::size(KNOWN_DIVISORS);

int known_divisor_index(int32_t d) {
    for (std::size_t j = 0; j < DIVISOR_COUNT; ++j)
        if (KNOWN_DIVISORS[j] == d) return static_cast<int>(j);
    return -1;
}

// push_int_var A; push_constant D; div or mod    -> push A op D
template <BinaryOp K, int32_t D>
void var_by_divisor(VuMachine &m) {
    static_assert(K == BinaryOp::div || K == BinaryOp::mod);
    uint32_t pc = m.pc;
    if (!stack_has_room(m, 2)) [[unlikely]] {
        var_const<K>(m);
        return;
    }
    int32_t a = fused_read(m, static_cast<const VuVariable *>(m.script.code[pc].pointer), pc);
    m.pc = pc + 4;
    push_int(m, apply_binary<K>(a, D));
}

// push_constant D; div or mod                    -> top = top op D
template <BinaryOp K, int32_t D>
void by_divisor(VuMachine &m) {
    static_assert(K == BinaryOp::div || K == BinaryOp::mod);
    uint32_t pc = m.pc;
    if (!stack_has_room(m, 1)) [[unlikely]] {
        const_operand<K>(m);
        return;
    }
    m.pc = pc + 2;
    int32_t a = pop_at(m, pc + 2);
    push_int(m, apply_binary<K>(a, D));
}

// push_int_var B; OP                             -> top = top op B
template <BinaryOp K>
void var_operand(VuMachine &m) {
    uint32_t pc = m.pc;
    if (!stack_has_room(m, 1)) [[unlikely]] {
        m.pc = pc - 1;
        run_separately(m, &op_push_int_var);
        run_separately(m, BINARY_OPERATORS[int(K)].handler);
        return;
    }
    int32_t b = fused_read(m, static_cast<const VuVariable *>(m.script.code[pc].pointer), pc);
    m.pc = pc + 2;
    int32_t a = pop_at(m, pc + 2);
    push_int(m, apply_binary<K>(a, b));
}

// OP; assign_int_var X; pop                      -> X = a op b
template <BinaryOp K>
void assign_result(VuMachine &m) {
    uint32_t pc = m.pc;  // the assignment's opcode cell
    int32_t b = pop_at(m, pc);
    int32_t a = pop_at(m, pc);
    int32_t r = apply_binary<K>(a, b);
    VuVariable *x = static_cast<VuVariable *>(m.script.code[pc + 1].pointer);
    if (x->type != VU_TYPE_INT || is_reference(x)) [[unlikely]] {
        // The separate assignment does the checks and the external store.
        push_int(m, r);
        m.pc = pc + 1;
        op_assign_int_var(m);
        return;
    }
    x->flags &= ~VU_VAR_NOT_ASSIGNED;
    x->value = vu_word(r);
    m.pc = pc + 3;
}

// push_slot a; push_slot b; OP                  -> push a op b
template <BinaryOp K>
void slot_slot_op(VuMachine &m) {
    uint32_t pc = m.pc;
    if (!stack_has_room(m, 2)) [[unlikely]] {
        m.pc = pc - 1;
        run_separately(m, &op_push_slot);
        run_separately(m, &op_push_slot);
        run_separately(m, BINARY_OPERATORS[int(K)].handler);
        return;
    }
    m.pc = pc + 1;
    int32_t a = vu_int(m.stack[slot_index(m, m.script.code[pc].word)]);
    m.pc = pc + 3;
    int32_t b = vu_int(m.stack[slot_index(m, m.script.code[pc + 2].word)]);
    m.pc = pc + 4;
    push_int(m, apply_binary<K>(a, b));
}

// push_slot a; push_slot b                       -> both slots
void slot_slot(VuMachine &m) {
    uint32_t pc = m.pc;
    if (!stack_has_room(m, 2)) [[unlikely]] {
        m.pc = pc - 1;
        run_separately(m, &op_push_slot);
        run_separately(m, &op_push_slot);
        return;
    }
    m.pc = pc + 1;
    VuWord a = m.stack[slot_index(m, m.script.code[pc].word)];
    m.pc = pc + 3;
    VuWord b = m.stack[slot_index(m, m.script.code[pc + 2].word)];
    push_value(m, a);
    push_value(m, b);
}

// push_int_var A; push_int_var B                -> both values
void var_pair(VuMachine &m) {
    uint32_t pc = m.pc;
    if (!stack_has_room(m, 2)) [[unlikely]] {
        m.pc = pc - 1;
        run_separately(m, &op_push_int_var);
        run_separately(m, &op_push_int_var);
        return;
    }
    const VuCodeCell *code = m.script.code;
    int32_t a = fused_read(m, static_cast<const VuVariable *>(code[pc].pointer), pc);
    int32_t b = fused_read(m, static_cast<const VuVariable *>(code[pc + 2].pointer), pc + 2);
    m.pc = pc + 3;
    push_int(m, a);
    push_int(m, b);
}

// assign_int_var X; pop, and X++; pop (and the other steps): the handler
// itself skips the pop (see value_discarded_next); fused, the cell says
// so and the check is not made again on every run.
template <int32_t Delta>
void step_statement(VuMachine &m) {
    uint32_t pc = m.pc;
    VuVariable *x = static_cast<VuVariable *>(m.script.code[pc].pointer);
    if (!int_plainly_readable(x)) [[unlikely]] {
        m.pc = pc - 1;
        run_separately(m, Delta > 0 ? &op_preinc_var : &op_predec_var);
        return;
    }
    x->value = vu_word(wrap_add(vu_int(x->value), Delta));
    m.pc = pc + 2;
}

void assign_statement(VuMachine &m) {
    uint32_t pc = m.pc;
    VuVariable *x = static_cast<VuVariable *>(m.script.code[pc].pointer);
    if (x->type != VU_TYPE_INT || is_reference(x) || m.top == 0) [[unlikely]] {
        m.pc = pc - 1;
        run_separately(m, &op_assign_int_var);
        return;
    }
    x->flags &= ~VU_VAR_NOT_ASSIGNED;
    x->value = vu_word(vu_int(m.stack[--m.top]));
    m.pc = pc + 2;
}

// while (A cmp C) with the condition block "[source_line L;] push_int_var
// A; push_constant C; cmp; end": the loop takes the condition itself in
// place of running its block, with the block's interrupt look and marker.
// Near the end of the stack's storage the block runs as it stands.
template <BinaryOp K, bool Marked, bool UnitBody = false>
void while_var_const(VuMachine &m) {
    uint32_t pc = m.pc;
    const VuCodeCell *code = m.script.code;
    uint32_t body = static_cast<uint32_t>(code[pc].word);
    uint32_t end = static_cast<uint32_t>(code[pc + 1].word);
    uint32_t condition = pc + 2;
    uint32_t push = condition + (Marked ? 2 : 0);  // the push_int_var cell
    const VuVariable *v = static_cast<const VuVariable *>(code[push + 1].pointer);
    int32_t c = constant_at(m, push + 3);
    auto test = [&] {
        if (!stack_has_room(m, 2)) [[unlikely]]
            return block_test(m, condition);
        m.pc = condition;
        if (m.interrupt.load(std::memory_order_relaxed) != 0) [[unlikely]] {
            if (block_interrupted(m)) return LoopStep::leave_now;
        }
        if constexpr (Marked) {
            m.pc = condition + 2;
            note_line(m, vu_int(code[condition + 1].word));
        }
        bool go = apply_binary<K>(fused_read(m, v, push + 1), c) != 0;
        m.pc = push + 5;  // at the block's end, as the inner loop leaves it
        if (m.foreign_depth != 0) hand_over_line(m);
        return go ? LoopStep::go_on : LoopStep::leave_loop;
    };
    auto body_block = [&] {
        if constexpr (UnitBody)
            run_unit_block(m, body, *static_cast<const StraightLineUnit *>(code[body + 1].pointer));
        else
            run_block(m, body);
    };
    run_loop<LoopTest::before_body>(m, end, test, body_block, no_step);
}

// The same loop whose condition and body run as one unit (see
// fuse_counted_loop). Where the unit meets the interrupt flag, the loop goes
// on through its blocks from there.
template <BinaryOp K, bool Marked>
void while_var_const_loop(VuMachine &m) {
    uint32_t pc = m.pc;
    const VuCodeCell *code = m.script.code;
    uint32_t body = static_cast<uint32_t>(code[pc].word);
    const StraightLineUnit *loop = loop_unit_of(code, body);
    if (m.foreign_depth == 0 && m.top + loop->max_depth <= m.capacity) [[likely]] {
        int stop = run_loop_unit(m, *loop);
        if (stop == 0) return;
        if (stop == 2 || stop == 3) {
            if (stop == 2)
                run_block(m, body);
            else
                continue_block(m);
            LoopStep step = after_body(m);
            if (step == LoopStep::leave_now) return;
            if (step == LoopStep::leave_loop) {
                m.pc = static_cast<uint32_t>(code[pc + 1].word);
                return;
            }
        }
    }
    m.pc = pc;
    while_var_const<K, Marked, true>(m);
}

// push_string_var X; push_symbol K; concat; assign_string_var X; pop, the
// statement X = X + K: when X's value is a heap text that only X holds,
// the text grows in place by K's. The separate instructions would make the
// same text in a new value and free the old one, which nothing else holds.
// Any other case runs the instructions one by one.
void append_statement(VuMachine &m) {
    uint32_t pc = m.pc;
    const VuCodeCell *code = m.script.code;
    VuVariable *x = static_cast<VuVariable *>(code[pc].pointer);
    const VuString *k = static_cast<const VuString *>(code[pc + 2].pointer);
    VuString *old = vu_ptr<VuString>(x->value);
    if ((x->flags & (VU_VAR_NOT_ASSIGNED | VU_VAR_REFERENCE)) != 0 || x->type != VU_TYPE_STRING || old == nullptr ||
        old == k || old->flags != VU_STRING_HEAP_TEXT || old->ref_count != 1 || old->text == nullptr ||
        !stack_has_room(m, 2)) [[unlikely]] {
        m.pc = pc - 1;
        run_separately(m, &op_push_string_var);
        return;
    }
    const char *tail = string_text(k);
    std::size_t head_length = std::strlen(old->text);
    std::size_t tail_length = std::strlen(tail);
    old->text = static_cast<char *>(safe_realloc(old->text, head_length + tail_length + 1));
    std::memcpy(old->text + head_length, tail, tail_length + 1);
    m.pc = pc + 7;  // after the pop
}

// A line marker (as op_source_line, inline here).
void noted_line(VuMachine &m) {
    uint32_t pc = m.pc;
    m.pc = pc + 1;
    note_line(m, vu_int(m.script.code[pc].word));
}

// Chaining: an instruction that never sets the status and always ends at
// its own last cell runs the instruction after it itself, without a pass
// through the inner loop (whose checks this repeats). Runs of chained
// instructions are kept short, so that the calls nest only a few deep
// where the compiler does not turn them into jumps.
constexpr int CHAIN_RUN_LIMIT = 8;

template <OpcodeHandler H>
void then_next(VuMachine &m) {
    H(m);
    uint32_t pc = m.pc;
    if (pc >= m.script.code_cells) [[unlikely]]
        return;
    OpcodeHandler next = m.script.code[pc].handler;
    if (next == nullptr) return;
    m.pc = pc + 1;
    next(m);
}

struct FusedForm {
    OpcodeHandler plain;
    OpcodeHandler chained;
    int first_opcode;
};

template <OpcodeHandler Plain, OpcodeHandler Work = Plain>
FusedForm form(uint32_t first) {
    return FusedForm{Plain, &then_next<Work>, static_cast<int>(first)};
}

struct FusedForms {
    std::array<OpcodeHandler, BINARY_OPERATOR_COUNT> var_const, var_var, const_operand, var_operand, assign_result,
        slot_slot_op;
    std::array<OpcodeHandler, BINARY_OPERATOR_COUNT> while_var_const, while_marked_var_const;
    // The same whose body block is one straight-line unit.
    std::array<OpcodeHandler, BINARY_OPERATOR_COUNT> while_var_const_unit, while_marked_var_const_unit;
    // The same run as one unit with their condition.
    std::array<OpcodeHandler, BINARY_OPERATOR_COUNT> while_var_const_loop, while_marked_var_const_loop;
    // By a known divisor, in the order of KNOWN_DIVISORS.
    std::array<OpcodeHandler, DIVISOR_COUNT> var_div_by, var_mod_by, div_by, mod_by;
    std::vector<FusedForm> all;  // every fused and every chainable handler
};

template <std::size_t... J>
void add_divisor_forms(FusedForms &f, std::index_sequence<J...>) {
    f.var_div_by = {&var_by_divisor<BinaryOp::div, KNOWN_DIVISORS[J]>...};
    f.var_mod_by = {&var_by_divisor<BinaryOp::mod, KNOWN_DIVISORS[J]>...};
    f.div_by = {&by_divisor<BinaryOp::div, KNOWN_DIVISORS[J]>...};
    f.mod_by = {&by_divisor<BinaryOp::mod, KNOWN_DIVISORS[J]>...};
    f.all.insert(f.all.end(), {form<&var_by_divisor<BinaryOp::div, KNOWN_DIVISORS[J]>>(OP_push_int_var)...,
                               form<&var_by_divisor<BinaryOp::mod, KNOWN_DIVISORS[J]>>(OP_push_int_var)...,
                               form<&by_divisor<BinaryOp::div, KNOWN_DIVISORS[J]>>(OP_push_constant)...,
                               form<&by_divisor<BinaryOp::mod, KNOWN_DIVISORS[J]>>(OP_push_constant)...});
}

template <std::size_t... K>
FusedForms make_forms(std::index_sequence<K...>) {
    FusedForms f{{&var_const<BinaryOp(K)>...},
                 {&var_var<BinaryOp(K)>...},
                 {&const_operand<BinaryOp(K)>...},
                 {&var_operand<BinaryOp(K)>...},
                 {&assign_result<BinaryOp(K)>...},
                 {&slot_slot_op<BinaryOp(K)>...},
                 {&while_var_const<BinaryOp(K), false>...},
                 {&while_var_const<BinaryOp(K), true>...},
                 {&while_var_const<BinaryOp(K), false, true>...},
                 {&while_var_const<BinaryOp(K), true, true>...},
                 {&while_var_const_loop<BinaryOp(K), false>...},
                 {&while_var_const_loop<BinaryOp(K), true>...},
                 {},
                 {},
                 {},
                 {},
                 {}};
    f.all = {form<&op_push_int_var>(OP_push_int_var), form<&op_push_constant>(OP_push_constant),
             form<&op_push_slot>(OP_push_slot), form<&op_source_line, &noted_line>(OP_source_line),
             form<&op_source_file_line>(OP_source_file_line), form<&slot_slot>(OP_push_slot),
             form<&var_pair>(OP_push_int_var), form<&assign_statement>(OP_assign_int_var),
             form<&step_statement<1>>(OP_preinc_var), form<&step_statement<-1>>(OP_predec_var),
             form<&var_const<BinaryOp(K)>>(OP_push_int_var)..., form<&var_var<BinaryOp(K)>>(OP_push_int_var)...,
             form<&const_operand<BinaryOp(K)>>(OP_push_constant)...,
             form<&var_operand<BinaryOp(K)>>(OP_push_int_var)...,
             form<&assign_result<BinaryOp(K)>>(BINARY_OPERATORS[K].opcode)...,
             form<&slot_slot_op<BinaryOp(K)>>(OP_push_slot)..., form<&append_statement>(OP_push_string_var),
             form<&straight_line<OP_source_line>>(OP_source_line),
             form<&straight_line<OP_source_file_line>>(OP_source_file_line),
             form<&straight_line<OP_push_int_var>>(OP_push_int_var),
             form<&straight_line<OP_push_constant>>(OP_push_constant), form<&straight_line<OP_push_word>>(OP_push_word),
             form<&straight_line<OP_push_slot>>(OP_push_slot), form<&straight_line<OP_preinc_var>>(OP_preinc_var),
             form<&straight_line<OP_predec_var>>(OP_predec_var), form<&straight_line<OP_postinc_var>>(OP_postinc_var),
             form<&straight_line<OP_postdec_var>>(OP_postdec_var),
             // loops: never chained
             FusedForm{&while_var_const<BinaryOp(K), false>, nullptr, OP_while_loop}...,
             FusedForm{&while_var_const<BinaryOp(K), true>, nullptr, OP_while_loop}...,
             FusedForm{&while_var_const<BinaryOp(K), false, true>, nullptr, OP_while_loop}...,
             FusedForm{&while_var_const<BinaryOp(K), true, true>, nullptr, OP_while_loop}...,
             FusedForm{&while_var_const_loop<BinaryOp(K), false>, nullptr, OP_while_loop}...,
             FusedForm{&while_var_const_loop<BinaryOp(K), true>, nullptr, OP_while_loop}...};
    add_divisor_forms(f, std::make_index_sequence<DIVISOR_COUNT>{});
    return f;
}

const FusedForms &forms() {
    static const FusedForms f = make_forms(std::make_index_sequence<BINARY_OPERATOR_COUNT>{});
    return f;
}

const FusedForm *form_of(OpcodeHandler h, bool chained) {
    for (const FusedForm &f : forms().all)
        if ((chained ? f.chained : f.plain) == h) return &f;
    return nullptr;
}

int operator_index(OpcodeHandler h) {
    for (std::size_t k = 0; k < BINARY_OPERATOR_COUNT; ++k)
        if (BINARY_OPERATORS[k].handler == h) return static_cast<int>(k);
    return -1;
}

}  // namespace

void fuse_code(VuCodeCell *code, std::size_t cells, const std::vector<bool> &instruction_start,
               const int32_t *constants, std::size_t constant_count, FusedCode &owner) {
    if (instruction_start.size() < cells + 1) return;
    // The instructions in order, with their handlers as linked (a fused cell
    // must not hide the instruction it starts from a sequence before it).
    std::vector<uint32_t> starts;
    std::vector<OpcodeHandler> linked;
    for (std::size_t i = 0; i < cells; ++i)
        if (instruction_start[i]) {
            starts.push_back(static_cast<uint32_t>(i));
            linked.push_back(code[i].handler);
        }
    starts.push_back(static_cast<uint32_t>(cells));
    linked.push_back(nullptr);
    // Length in cells of instruction n, and whether it has the given shape.
    auto length = [&](std::size_t n) { return starts[n + 1] - starts[n]; };
    auto is = [&](std::size_t n, OpcodeHandler h, uint32_t cells_expected) {
        return n + 1 < starts.size() && linked[n] == h && length(n) == cells_expected;
    };
    auto bin_at = [&](std::size_t n) {
        return n + 1 < starts.size() && length(n) == 1 ? operator_index(linked[n]) : -1;
    };
    const FusedForms &f = forms();
    // The handler for "by constant" when the constant of the push_constant
    // at instruction n is a known divisor and the operator k divides.
    auto by_known = [&](std::size_t n, int k, const std::array<OpcodeHandler, DIVISOR_COUNT> &div,
                        const std::array<OpcodeHandler, DIVISOR_COUNT> &mod) -> OpcodeHandler {
        if (k != static_cast<int>(BinaryOp::div) && k != static_cast<int>(BinaryOp::mod)) return nullptr;
        uint64_t index = code[starts[n] + 1].word;
        if (constants == nullptr || index >= constant_count) return nullptr;
        int j = known_divisor_index(constants[index]);
        if (j < 0) return nullptr;
        return k == static_cast<int>(BinaryOp::div) ? div[j] : mod[j];
    };
    const LinkedInstructions linked_code{code, starts, linked, constants, constant_count};
    struct CountedLoop {
        std::size_t n;
        int k;
        bool marked;
    };
    std::vector<CountedLoop> counted_loops;
    // The units that run: fused sequences and single instructions.
    std::vector<std::size_t> units;
    for (std::size_t n = 0; n + 1 < starts.size(); ++n) {
        units.push_back(n);
        VuCodeCell &first = code[starts[n]];
        int k;
        std::size_t straight;
        if (is(n, &op_while_loop, 3)) {
            // The condition block follows the loop's operands. The fused
            // loop reads its cells, so they stay as linked.
            bool marked = is(n + 1, &op_source_line, 2);
            std::size_t c = n + 1 + (marked ? 1 : 0);
            if (is(c, &op_push_int_var, 2) && is(c + 1, &op_push_constant, 2) &&
                (k = bin_at(c + 2)) >= static_cast<int>(BinaryOp::gt) && c + 3 + 1 < starts.size() &&
                linked[c + 3] == nullptr && length(c + 3) == 1) {
                first.handler = marked ? f.while_marked_var_const[k] : f.while_var_const[k];
                counted_loops.push_back({n, k, marked});
                n = c + 2;
            }
        } else if ((straight = fuse_straight_line(linked_code, n, owner)) != 0) {
            n += straight - 1;
        } else if (is(n, &op_push_string_var, 2) && is(n + 1, &op_push_symbol, 2) && is(n + 2, &op_concat, 1) &&
                   is(n + 3, &op_assign_string_var, 2) && is(n + 4, &op_pop, 1) &&
                   code[starts[n] + 1].pointer == code[starts[n + 3] + 1].pointer) {
            first.handler = &append_statement;
            n += 4;
        } else if (is(n, &op_push_int_var, 2) && is(n + 1, &op_push_constant, 2) && (k = bin_at(n + 2)) >= 0) {
            OpcodeHandler known = by_known(n + 1, k, f.var_div_by, f.var_mod_by);
            first.handler = known != nullptr ? known : f.var_const[k];
            n += 2;
        } else if (is(n, &op_push_int_var, 2) && is(n + 1, &op_push_int_var, 2) && (k = bin_at(n + 2)) >= 0) {
            first.handler = f.var_var[k];
            n += 2;
        } else if ((k = bin_at(n)) >= 0 && is(n + 1, &op_assign_int_var, 2) && is(n + 2, &op_pop, 1)) {
            first.handler = f.assign_result[k];
            n += 2;
        } else if (is(n, &op_push_constant, 2) && (k = bin_at(n + 1)) >= 0) {
            OpcodeHandler known = by_known(n, k, f.div_by, f.mod_by);
            first.handler = known != nullptr ? known : f.const_operand[k];
            n += 1;
        } else if (is(n, &op_push_int_var, 2) && (k = bin_at(n + 1)) >= 0) {
            first.handler = f.var_operand[k];
            n += 1;
        } else if (is(n, &op_push_slot, 2) && is(n + 1, &op_push_slot, 2) && (k = bin_at(n + 2)) >= 0) {
            first.handler = f.slot_slot_op[k];
            n += 2;
        } else if (is(n, &op_push_slot, 2) && is(n + 1, &op_push_slot, 2)) {
            first.handler = &slot_slot;
            n += 1;
        } else if (is(n, &op_push_int_var, 2) && is(n + 1, &op_push_int_var, 2)) {
            first.handler = &var_pair;
            n += 1;
        } else if (is(n, &op_assign_int_var, 2) && is(n + 1, &op_pop, 1)) {
            first.handler = &assign_statement;
            n += 1;
        } else if ((is(n, &op_preinc_var, 2) || is(n, &op_postinc_var, 2)) && is(n + 1, &op_pop, 1)) {
            first.handler = &step_statement<1>;
            n += 1;
        } else if ((is(n, &op_predec_var, 2) || is(n, &op_postdec_var, 2)) && is(n + 1, &op_pop, 1)) {
            first.handler = &step_statement<-1>;
            n += 1;
        }
    }
    // Chain from the back, so that each run's length is known.
    int run = 0;
    for (std::size_t u = units.size(); u-- > 0;) {
        std::size_t n = units[u];
        VuCodeCell &first = code[starts[n]];
        // The shapes checked above; markers and pushes keep their operands.
        bool shaped = first.handler != linked[n] || is(n, &op_push_int_var, 2) || is(n, &op_push_constant, 2) ||
                      is(n, &op_push_slot, 2) || is(n, &op_source_line, 2) || is(n, &op_source_file_line, 3);
        const FusedForm *chainable =
            shaped && !unit_may_stop(code, cells, starts[n]) ? form_of(first.handler, false) : nullptr;
        bool next_runs = u + 1 < units.size() && code[starts[units[u + 1]]].handler != nullptr;
        if (chainable != nullptr && chainable->chained != nullptr && next_runs && run < CHAIN_RUN_LIMIT) {
            first.handler = chainable->chained;
            ++run;
        } else {
            run = 0;
        }
    }
    link_straight_line_calls(code, cells, owner);
    // Counted loops whose body is one straight-line unit (known once the
    // body is fused) run it without the inner loop.
    for (const CountedLoop &loop : counted_loops) {
        uint32_t at = starts[loop.n];
        uint32_t body = static_cast<uint32_t>(code[at + 1].word);
        if (whole_block_unit(code, cells, body) == nullptr) continue;
        CountedLoopShape shape{};
        shape.condition = at + 3;
        shape.body = body;
        shape.end = static_cast<uint32_t>(code[at + 2].word);
        shape.marked = loop.marked;
        shape.line = loop.marked ? vu_int(code[shape.condition + 1].word) : 0;
        uint32_t push = shape.condition + (loop.marked ? 2 : 0);
        shape.var = static_cast<VuVariable *>(code[push + 1].pointer);
        shape.var_end = push + 2;
        uint64_t index = static_cast<uint64_t>(code[push + 3].word);
        shape.comparison = loop.k;
        bool known = constants != nullptr && index < constant_count && shape.line >= 0;
        if (known) {
            shape.constant = constants[index];
            if (fuse_counted_loop(code, cells, shape, owner)) {
                code[at].handler = loop.marked ? f.while_marked_var_const_loop[loop.k] : f.while_var_const_loop[loop.k];
                continue;
            }
        }
        code[at].handler = loop.marked ? f.while_marked_var_const_unit[loop.k] : f.while_var_const_unit[loop.k];
    }
}

int fused_first_opcode(OpcodeHandler handler) {
    if (handler == nullptr) return -1;
    if (const FusedForm *f = form_of(handler, true)) return f->first_opcode;
    if (const FusedForm *f = form_of(handler, false)) return f->first_opcode;
    return -1;
}
