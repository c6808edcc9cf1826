// Straight-line units: the pass that finds them in linked code and turns
// each into a list of steps, and the handler that runs the steps. A step is
// one instruction (or a push folded into the operator after it); each names
// the place in the handler that runs it, and each place goes straight on to
// the next step's. The handler runs when the value stack has room for all
// the unit pushes; otherwise the unit's first instruction runs as it stands
// and the others follow as linked, so growth and its limit come at the same
// push as without fusion. Where a step fails, the program counter and the
// noted line are those the separate instructions would have had, so the
// error and its source line are theirs. Calls of leaf functions, and counted
// loops, run inside the handler too (see the call and loop steps).
#include "vuplayer/engine/machine/straight_line_code.h"

#include <deque>
#include <iterator>

#include "formats/vu/vu_opcodes.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/machine/integer_operators.h"
#include "vuplayer/engine/machine/opcode_support.h"

namespace {

// Step codes; the operator steps add the operator's index (ORDER
// BinaryOp).
enum StepCode : uint8_t {
    STEP_END,          // the unit's end
    STEP_MARKER,       // source_line L
    STEP_FILE_MARKER,  // source_file_line F L
    STEP_VAR,          // push_int_var V
    STEP_VALUE,        // push_constant, push_word: the value
    STEP_SLOT,         // push_slot k
    STEP_NEG,
    STEP_BIT_NOT,
    STEP_NOT,
    STEP_TO_BOOL,
    STEP_ASSIGN,             // assign_int_var X; pop
    STEP_INCREMENT,          // ++X, X++; pop
    STEP_DECREMENT,          // --X, X--; pop
    STEP_DROP,               // pop
    STEP_BINARY = 16,        // a op b, both stacked
    STEP_BINARY_VALUE = 32,  // push value; op
    STEP_BINARY_VAR = 48,    // push_int_var V; op
    STEP_DIVIDE_BY = 64,     // push value; div, the value neither 0, 1 nor -1
    STEP_REMAINDER_BY,       // push value; mod, likewise
    STEP_CALL,               // call_proc P n
    STEP_RETURN_VALUE,       // return_value (the unit's last step)
    // A counted loop run as one unit: the look at the interrupt flag where
    // the condition block starts (with its marker), the test with the look
    // where the body block starts, and the way back after the body's steps.
    STEP_LOOP_CONDITION,
    STEP_LOOP_TEST,                       // + the comparison's index less gt's
    STEP_LOOP_BACK = STEP_LOOP_TEST + 6,  // COMPARISON_COUNT
    STEP_CODES
};

// The operator steps' indices are BinaryOp's (integer_operators.h): one
// place in the handler for each, and for each comparison a loop test.
constexpr int DIV = static_cast<int>(BinaryOp::div), MOD = static_cast<int>(BinaryOp::mod);
static_assert(BINARY_OPERATOR_COUNT == 16, "one place per operator in run_steps (VU_OPERATOR_STEPS)");
static_assert(FIRST_COMPARISON == 10 && COMPARISON_COUNT == 6, "the loop tests in run_steps (VU_LOOP_TEST)");
static_assert(STEP_BINARY_VALUE - STEP_BINARY >= 16 && STEP_DIVIDE_BY - STEP_BINARY_VAR >= 16);

struct Step {
    const void *run;  // where the handler runs the step (its code's entry in the step table)
    uint8_t code;
    uint16_t depth;   // calls: the values stacked after the call returns
    int32_t line;     // markers; the divisor of a division by a constant; a call's argument count
    uint32_t pc_end;  // the cell after the instruction (after the operator of a folded push)
    uint32_t block;   // a loop's test: the body block's cell
    union {
        VuVariable *var;
        VuWord value;  // a value, or a slot number
        VuString *file;
        uint64_t reciprocal;  // division by a constant: 2^64 / |divisor|, rounded up
    };
    // Calls: the routine the call was fused for and its body when that is
    // one straight-line unit.
    const VuRoutine *routine;
    const StraightLineUnit *callee;
    bool plain_arguments;  // no string or array argument: nothing to retain or release
    bool inline_leaf;      // the callee is a leaf function the call runs in place
};

// Division of a 32-bit magnitude by a constant of at least 2 through its
// rounded-up reciprocal (exact for every 32-bit dividend and divisor): a
// multiply in place of the divide's long latency.
inline uint32_t reciprocal_quotient(uint32_t n, uint64_t reciprocal) {
    return static_cast<uint32_t>((static_cast<unsigned __int128>(reciprocal) * n) >> 64);
}
inline uint32_t reciprocal_remainder(uint32_t n, uint64_t reciprocal, uint32_t divisor) {
    uint64_t fraction = reciprocal * n;
    return static_cast<uint32_t>((static_cast<unsigned __int128>(fraction) * divisor) >> 64);
}
// Signed, truncating toward zero as the hardware divides.
inline int32_t divide_by_constant(int32_t a, int32_t d, uint64_t reciprocal) {
    uint32_t magnitude = a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
    uint32_t q = reciprocal_quotient(magnitude, reciprocal);
    return static_cast<int32_t>((a < 0) != (d < 0) ? 0u - q : q);
}
inline int32_t remainder_by_constant(int32_t a, int32_t d, uint64_t reciprocal) {
    uint32_t magnitude = a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
    uint32_t divisor = d < 0 ? 0u - static_cast<uint32_t>(d) : static_cast<uint32_t>(d);
    uint32_t r = reciprocal_remainder(magnitude, reciprocal, divisor);
    return static_cast<int32_t>(a < 0 ? 0u - r : r);
}

// How a loop unit ended (see run_loop_unit).
constexpr int LOOP_AT_CONDITION = 1, LOOP_AT_BODY = 2, LOOP_IN_BODY = 3;

// A unit stacks at most this many values at once (a deeper expression
// ends the unit there).
constexpr uint32_t MAX_DEPTH = 16;

}  // namespace

struct StraightLineProgram : StraightLineUnit {
    std::vector<Step> steps;
    const StraightLineProgram *as_loop = nullptr;  // a body unit: its loop's unit
    bool is_loop = false;
};

struct FusedCode::Programs {
    std::deque<StraightLineProgram> list;
};

FusedCode::FusedCode() = default;
FusedCode::~FusedCode() = default;
FusedCode::FusedCode(FusedCode &&) noexcept = default;
FusedCode &FusedCode::operator=(FusedCode &&) noexcept = default;

namespace {

// Where a step fails: the program counter of its instruction and the line
// its last marker noted.
[[gnu::cold]] void fail_at(VuMachine &m, uint32_t pc, bool marked, int32_t line) {
    m.pc = pc;
    if (marked) {
        m.pending_line = line;
        m.line_pending = true;
    }
}

// An integer variable that is not plainly readable: its error, or the
// external word of a reference.
[[gnu::cold]] [[gnu::noinline]] int32_t read_checked(VuMachine &m, const VuVariable *v, uint32_t pc, bool marked,
                                                     int32_t line) {
    fail_at(m, pc, marked, line);
    check_int_read_slow(v);
    return read_int(v);
}

inline void write_var(VuVariable *x, int32_t value) {
    if ((x->flags & (VU_VAR_NOT_ASSIGNED | VU_VAR_REFERENCE)) != 0) [[unlikely]] {
        x->flags &= ~VU_VAR_NOT_ASSIGNED;
        if (is_reference(x)) {
            *static_cast<int32_t *>(external_of(x)->address) = value;
            return;
        }
    }
    x->value = vu_word(value);
}

inline void release_scratch(VuMachine &m) {
    if (!m.scratch.empty()) [[unlikely]]
        release_scratch_arrays(m, m.frame);
}

inline void run_body(VuMachine &m, uint32_t block, const StraightLineUnit *unit);

// Runs the steps when the value stack has room for all the unit stacks:
// the values go straight to the storage above the top, which moves once,
// at the end, to what the unit leaves. Each step names the place here that
// runs it, and each such place goes on to the next step's. With a null
// program it hands out those places, by step code.
int run_steps(VuMachine &m, const StraightLineProgram *program, const void *const **places) {
#define VU_BINARY_PLACES(kind)                                                                                    \
    &&kind##0, &&kind##1, &&kind##2, &&kind##3, &&kind##4, &&kind##5, &&kind##6, &&kind##7, &&kind##8, &&kind##9, \
        &&kind##10, &&kind##11, &&kind##12, &&kind##13, &&kind##14, &&kind##15
    static const void *const table[STEP_CODES] = {&&end,
                                                  &&marker,
                                                  &&file_marker,
                                                  &&var,
                                                  &&value,
                                                  &&slot,
                                                  &&neg,
                                                  &&bit_not,
                                                  &&logical_not,
                                                  &&to_bool,
                                                  &&assign,
                                                  &&increment,
                                                  &&decrement,
                                                  &&drop,
                                                  &&end,
                                                  &&end,
                                                  VU_BINARY_PLACES(binary_),
                                                  VU_BINARY_PLACES(binary_value_),
                                                  VU_BINARY_PLACES(binary_var_),
                                                  &&divide_by,
                                                  &&remainder_by,
                                                  &&call,
                                                  &&return_value,
                                                  &&loop_condition,
                                                  &&loop_test_10,
                                                  &&loop_test_11,
                                                  &&loop_test_12,
                                                  &&loop_test_13,
                                                  &&loop_test_14,
                                                  &&loop_test_15,
                                                  &&loop_back};
#undef VU_BINARY_PLACES
    if (program == nullptr) {
        *places = table;
        return 0;
    }
    const StraightLineProgram &p = *program;
    VuWord *sp = m.stack + m.top;  // the next free word
    const uint32_t base = m.top;
    const Step *resume = nullptr;  // the call whose leaf function runs here
    int32_t line = 0;
    bool marked = false;  // a marker's line not yet noted in the machine
    const Step *s = p.steps.data();
#define VU_NEXT()      \
    do {               \
        ++s;           \
        goto * s->run; \
    } while (0)
#define VU_READ(v, pc) (int_plainly_readable(v) ? vu_int((v)->value) : read_checked(m, (v), (pc), marked, line))
#define VU_OPERATE(K, b)                                                  \
    do {                                                                  \
        if constexpr (K == DIV || K == MOD) {                             \
            if ((b) == 0) [[unlikely]]                                    \
                fail_at(m, s->pc_end, marked, line);                      \
        }                                                                 \
        sp[-1] = vu_word(apply_binary<BinaryOp(K)>(vu_int(sp[-1]), (b))); \
    } while (0)
    goto * s->run;
marker:
    release_scratch(m);
    line = s->line;
    marked = true;
    VU_NEXT();
file_marker:
    if (s->line >= 0 && same_position_file(m, s->file)) [[likely]] {
        release_scratch(m);
        line = s->line;
        marked = true;
    } else {
        fail_at(m, s->pc_end, marked, line);
        marked = false;  // the marker hands over or notes its own line
        source_position(m, s->file, s->line);
    }
    VU_NEXT();
var:
    *sp++ = vu_word(VU_READ(s->var, s->pc_end));
    VU_NEXT();
value:
    *sp++ = s->value;
    VU_NEXT();
slot : {
    const VuFrame &f = m.frames[m.frame];
    VuWord k = s->value;
    if (k < 1 || static_cast<uint64_t>(k) > f.arg_count) [[unlikely]] {
        fail_at(m, s->pc_end, marked, line);
        bad_slot(m, k);
    }
    *sp++ = m.stack[f.arg_base + static_cast<uint32_t>(k) - 1];
    VU_NEXT();
}
neg:
    sp[-1] = vu_word(apply_neg(vu_int(sp[-1])));
    VU_NEXT();
bit_not:
    sp[-1] = vu_word(apply_bit_not(vu_int(sp[-1])));
    VU_NEXT();
logical_not:
    sp[-1] = vu_word(apply_not(vu_int(sp[-1])));
    VU_NEXT();
to_bool:
    sp[-1] = vu_word(apply_to_bool(vu_int(sp[-1])));
    VU_NEXT();
assign : {
    VuVariable *x = s->var;
    if (x->type != VU_TYPE_INT) [[unlikely]] {
        fail_at(m, s->pc_end, marked, line);
        program_error(72, x->name);
    }
    write_var(x, vu_int(*--sp));
    VU_NEXT();
}
increment:
    write_var(s->var, wrap_add(VU_READ(s->var, s->pc_end), 1));
    VU_NEXT();
decrement:
    write_var(s->var, wrap_add(VU_READ(s->var, s->pc_end), -1));
    VU_NEXT();
drop:
    --sp;
    VU_NEXT();
divide_by:
    sp[-1] = vu_word(divide_by_constant(vu_int(sp[-1]), s->line, s->reciprocal));
    VU_NEXT();
call : {
    // A leaf function (its body one unit that returns an integer and calls
    // nothing) runs its steps here, in its own frame, and its return comes
    // back to the step after the call.
    if (s->inline_leaf && vu_ptr<const VuRoutine>(s->var->value) == s->routine && m.frame < VU_FRAME_COUNT - 1 &&
        m.interrupt.load(std::memory_order_relaxed) == 0 && m.foreign_depth == 0 &&
        static_cast<uint32_t>(sp - m.stack) + s->callee->max_depth <= m.capacity) [[likely]] {
        uint32_t n = static_cast<uint32_t>(s->line);
        int called = m.frame + 1;
        m.frames[called] = VuFrame{s->var, s->pc_end, static_cast<uint32_t>(sp - m.stack) - n, n, false};
        m.frame = called;
        resume = s;
        s = static_cast<const StraightLineProgram *>(s->callee)->steps.data();
        goto * s->run;
    }
    // As call_proc, with the machine's state what the separate
    // instructions would have left. A result the unit did not expect (a
    // function that ended without a return) or a status (an exit) ends the
    // unit there, and the inner loop runs the rest as linked.
    m.top = static_cast<uint32_t>(sp - m.stack);
    fail_at(m, s->pc_end, marked, line);
    marked = false;
    VuVariable *procedure = s->var;
    const VuRoutine *r = vu_ptr<const VuRoutine>(procedure->value);
    uint32_t n = static_cast<uint32_t>(s->line);
    if (r == s->routine && s->plain_arguments && m.frame < VU_FRAME_COUNT - 1) [[likely]] {
        // The frame as enter_frame makes it, for arguments it need not look at.
        int called = m.frame + 1;
        m.frames[called] = VuFrame{procedure, s->pc_end, m.top - n, n, false};
        m.frame = called;
        run_body(m, r->code, s->callee);
        leave_frame(m, called);
    } else {
        r = enter_frame(m, procedure, n);
        int called = m.frame;
        run_block(m, r->code);
        leave_frame(m, called);
    }
    if (m.status != 0 || m.top != base + s->depth) [[unlikely]]
        return p.is_loop ? LOOP_IN_BODY : 0;
    sp = m.stack + m.top;  // the storage may have moved
    VU_NEXT();
}
return_value : {
    if (resume != nullptr) {
        // The return of a leaf function run here (its frame needs no
        // release): the result replaces the arguments.
        const VuFrame &f = m.frames[m.frame];
        VuWord result = sp[-1];
        sp = m.stack + f.arg_base;
        *sp++ = result;
        --m.frame;
        if (!m.scratch.empty()) [[unlikely]]
            release_scratch_arrays(m, m.frame + 1);
        s = resume;
        resume = nullptr;
        VU_NEXT();
    }
    // As return_value; an integer function whose arguments need no release
    // leaves its frame here.
    m.top = static_cast<uint32_t>(sp - m.stack);
    fail_at(m, s->pc_end, marked, line);
    const VuFrame &f = m.frames[m.frame];
    if (m.frame == 0 || f.value_args || f.procedure->type != VU_TYPE_INT ||
        (f.procedure->flags & VU_VAR_PROCEDURE) != 0 || m.top < f.arg_base + f.arg_count + 1) [[unlikely]] {
        op_return_value(m);
        return 0;
    }
    VuWord result = m.stack[m.top - 1];
    m.top = f.arg_base;
    m.pc = f.return_pc;
    --m.frame;
    if (!m.scratch.empty()) [[unlikely]]
        release_scratch_arrays(m, m.frame + 1);
    m.status |= VU_STATUS_RETURN;
    m.stack[m.top++] = result;
    return 0;
}
loop_condition:
    if (m.interrupt.load(std::memory_order_relaxed) != 0) [[unlikely]] {
        fail_at(m, s->pc_end, marked, line);
        return LOOP_AT_CONDITION;
    }
    if (s->line >= 0) {
        release_scratch(m);
        line = s->line;
        marked = true;
    }
    VU_NEXT();
    // The test, then the look where the body block starts.
#define VU_LOOP_TEST(K)                                                                                \
    loop_test_##K : if (apply_binary<BinaryOp(K)>(VU_READ(s->var, s->pc_end), s->line) == 0) goto end; \
    if (m.interrupt.load(std::memory_order_relaxed) != 0) [[unlikely]] {                               \
        fail_at(m, s->block, marked, line);                                                            \
        return LOOP_AT_BODY;                                                                           \
    }                                                                                                  \
    VU_NEXT();
    VU_LOOP_TEST(10)
    VU_LOOP_TEST(11) VU_LOOP_TEST(12) VU_LOOP_TEST(13) VU_LOOP_TEST(14) VU_LOOP_TEST(15)
#undef VU_LOOP_TEST
        loop_back : s = p.steps.data();
    goto loop_condition;
remainder_by:
    sp[-1] = vu_word(remainder_by_constant(vu_int(sp[-1]), s->line, s->reciprocal));
    VU_NEXT();
#define VU_OPERATOR_STEPS(K)                        \
    binary_##K : {                                  \
        int32_t b = vu_int(*--sp);                  \
        VU_OPERATE(K, b);                           \
        VU_NEXT();                                  \
    }                                               \
    binary_value_##K : {                            \
        int32_t b = vu_int(s->value);               \
        VU_OPERATE(K, b);                           \
        VU_NEXT();                                  \
    }                                               \
    binary_var_##K : {                              \
        int32_t b = VU_READ(s->var, s->pc_end - 1); \
        VU_OPERATE(K, b);                           \
        VU_NEXT();                                  \
    }
    VU_OPERATOR_STEPS(0)
    VU_OPERATOR_STEPS(1) VU_OPERATOR_STEPS(2) VU_OPERATOR_STEPS(3) VU_OPERATOR_STEPS(4) VU_OPERATOR_STEPS(5)
        VU_OPERATOR_STEPS(6) VU_OPERATOR_STEPS(7) VU_OPERATOR_STEPS(8) VU_OPERATOR_STEPS(9) VU_OPERATOR_STEPS(10)
            VU_OPERATOR_STEPS(11) VU_OPERATOR_STEPS(12) VU_OPERATOR_STEPS(13) VU_OPERATOR_STEPS(14)
                VU_OPERATOR_STEPS(15)
#undef VU_OPERATOR_STEPS
#undef VU_OPERATE
#undef VU_READ
#undef VU_NEXT
                    end : m.top = static_cast<uint32_t>(sp - m.stack);
    if (marked) {
        m.pending_line = line;
        m.line_pending = true;
    }
    m.pc = p.end;
    return 0;
}

inline void run_steps(VuMachine &m, const StraightLineProgram &p) { run_steps(m, &p, nullptr); }

// The body of a call: a unit run directly, or a block.
[[gnu::always_inline]] inline void run_body(VuMachine &m, uint32_t block, const StraightLineUnit *unit) {
    if (unit != nullptr && m.top + unit->max_depth <= m.capacity && m.interrupt.load(std::memory_order_relaxed) == 0)
        [[likely]] {
        m.pc = block + 1;
        run_steps(m, static_cast<const StraightLineProgram *>(unit), nullptr);
        if (m.status == 0 && m.pc != unit->end) [[unlikely]] {
            continue_block(m);
            return;
        }
        if (m.foreign_depth != 0) hand_over_line(m);
        return;
    }
    run_block(m, block);
}

// Near the end of the stack's storage the unit's first instruction runs as
// it stands and the inner loop goes on with the others, which are linked as
// they were.
[[gnu::noinline]] void run_first_separately(VuMachine &m, const StraightLineProgram &p) {
    const Step &s = p.steps.front();
    m.pc = s.pc_end;
    switch (s.code) {
    case STEP_MARKER: note_line(m, s.line); break;
    case STEP_FILE_MARKER: source_position(m, s.file, s.line); break;
    case STEP_VAR:
        check_int_read(s.var);
        push_int(m, read_int(s.var));
        break;
    case STEP_VALUE: push_value(m, s.value); break;
    case STEP_SLOT: push_value(m, m.stack[slot_index(m, s.value)]); break;
    case STEP_INCREMENT:
    case STEP_DECREMENT:
        check_int_read(s.var);
        write_var(s.var, wrap_add(read_int(s.var), s.code == STEP_INCREMENT ? 1 : -1));
        m.pc = s.pc_end + 1;  // past the pop the separate handler skips
        break;
    default: break;
    }
}

int binary_index(OpcodeHandler h) {
    for (std::size_t k = 0; k < BINARY_OPERATOR_COUNT; ++k)
        if (BINARY_OPERATORS[k].handler == h) return static_cast<int>(k);
    return -1;
}

}  // namespace

template <uint32_t First>
void straight_line(VuMachine &m) {
    const auto *p = static_cast<const StraightLineProgram *>(m.script.code[m.pc].pointer);
    if (m.top + p->max_depth <= m.capacity) [[likely]]
        run_steps(m, *p);
    else
        run_first_separately(m, *p);
}

template void straight_line<OP_source_line>(VuMachine &);
template void straight_line<OP_source_file_line>(VuMachine &);
template void straight_line<OP_push_int_var>(VuMachine &);
template void straight_line<OP_push_constant>(VuMachine &);
template void straight_line<OP_push_word>(VuMachine &);
template void straight_line<OP_push_slot>(VuMachine &);
template void straight_line<OP_preinc_var>(VuMachine &);
template void straight_line<OP_predec_var>(VuMachine &);
template void straight_line<OP_postinc_var>(VuMachine &);
template void straight_line<OP_postdec_var>(VuMachine &);

namespace {

constexpr OpcodeHandler UNIT_HANDLERS[] = {&straight_line<OP_source_line>,  &straight_line<OP_source_file_line>,
                                           &straight_line<OP_push_int_var>, &straight_line<OP_push_constant>,
                                           &straight_line<OP_push_word>,    &straight_line<OP_push_slot>,
                                           &straight_line<OP_preinc_var>,   &straight_line<OP_predec_var>,
                                           &straight_line<OP_postinc_var>,  &straight_line<OP_postdec_var>};

OpcodeHandler handler_for_first(OpcodeHandler linked) {
    if (linked == &op_source_line) return &straight_line<OP_source_line>;
    if (linked == &op_source_file_line) return &straight_line<OP_source_file_line>;
    if (linked == &op_push_int_var) return &straight_line<OP_push_int_var>;
    if (linked == &op_push_constant) return &straight_line<OP_push_constant>;
    if (linked == &op_push_word) return &straight_line<OP_push_word>;
    if (linked == &op_push_slot) return &straight_line<OP_push_slot>;
    if (linked == &op_preinc_var) return &straight_line<OP_preinc_var>;
    if (linked == &op_predec_var) return &straight_line<OP_predec_var>;
    if (linked == &op_postinc_var) return &straight_line<OP_postinc_var>;
    if (linked == &op_postdec_var) return &straight_line<OP_postdec_var>;
    return nullptr;
}

}  // namespace

int run_loop_unit(VuMachine &m, const StraightLineUnit &loop) {
    return run_steps(m, static_cast<const StraightLineProgram *>(&loop), nullptr);
}

const StraightLineUnit *loop_unit_of(const VuCodeCell *code, uint32_t body) {
    return static_cast<const StraightLineProgram *>(code[body + 1].pointer)->as_loop;
}

bool fuse_counted_loop(const VuCodeCell *code, std::size_t cells, const CountedLoopShape &shape, FusedCode &owner) {
    auto *body = const_cast<StraightLineProgram *>(
        static_cast<const StraightLineProgram *>(whole_block_unit(code, cells, shape.body)));
    if (body == nullptr || body->steps.empty() || body->steps.back().code != STEP_END ||
        shape.comparison < FIRST_COMPARISON || shape.comparison >= FIRST_COMPARISON + COMPARISON_COUNT)
        return false;
    // Calls only of leaf functions, which run in place (or, where they
    // cannot, leave the rest of the body to the blocks).
    for (const Step &st : body->steps)
        if (st.code == STEP_RETURN_VALUE || (st.code == STEP_CALL && !st.inline_leaf)) return false;
    // The body must leave the stack as it found it.
    int depth = 0;
    for (const Step &st : body->steps) {
        if (st.code == STEP_VAR || st.code == STEP_VALUE || st.code == STEP_SLOT)
            ++depth;
        else if ((st.code >= STEP_BINARY && st.code < STEP_BINARY_VALUE) || st.code == STEP_ASSIGN ||
                 st.code == STEP_DROP)
            --depth;
        else if (st.code == STEP_CALL)
            depth += 1 - st.line;
    }
    if (depth != 0) return false;
    StraightLineProgram loop;
    loop.is_loop = true;
    loop.may_stop = body->may_stop;
    Step head{};
    head.code = STEP_LOOP_CONDITION;
    head.line = shape.marked ? shape.line : -1;
    head.pc_end = shape.condition;
    Step test{};
    test.code = static_cast<uint8_t>(STEP_LOOP_TEST + shape.comparison - FIRST_COMPARISON);
    test.var = shape.var;
    test.line = shape.constant;
    test.pc_end = shape.var_end;
    test.block = shape.body;
    loop.steps.push_back(head);
    loop.steps.push_back(test);
    loop.steps.insert(loop.steps.end(), body->steps.begin(), body->steps.end() - 1);
    Step back{};
    back.code = STEP_LOOP_BACK;
    loop.steps.push_back(back);
    loop.steps.push_back(Step{});  // STEP_END: the test's way out
    const void *const *places = nullptr;
    run_steps(vu_machine(), nullptr, &places);
    for (Step &step : loop.steps) step.run = places[step.code];
    loop.end = shape.end;
    loop.max_depth = body->max_depth > 2 ? body->max_depth : 2;  // the condition's two pushes
    owner.programs->list.push_back(std::move(loop));
    body->as_loop = &owner.programs->list.back();
    return true;
}

void run_unit_steps(VuMachine &m, const StraightLineUnit &unit) {
    run_steps(m, static_cast<const StraightLineProgram *>(&unit), nullptr);
}

const StraightLineUnit *whole_block_unit(const VuCodeCell *code, std::size_t cells, uint32_t block) {
    if (block + 1 >= cells) return nullptr;
    for (OpcodeHandler h : UNIT_HANDLERS)
        if (code[block].handler == h) {
            const auto *p = static_cast<const StraightLineProgram *>(code[block + 1].pointer);
            return p->whole_block ? p : nullptr;
        }
    return nullptr;
}

namespace {
// A unit that calls nothing and ends in a return with a value.
bool is_leaf_function(const StraightLineUnit &unit) {
    const auto &steps = static_cast<const StraightLineProgram &>(unit).steps;
    for (const Step &s : steps)
        if (s.code == STEP_CALL) return false;
    return steps.size() >= 2 && steps[steps.size() - 2].code == STEP_RETURN_VALUE;
}
}  // namespace

void link_straight_line_calls(const VuCodeCell *code, std::size_t cells, FusedCode &owner) {
    if (!owner.programs) return;
    for (StraightLineProgram &p : owner.programs->list)
        for (Step &s : p.steps)
            if (s.code == STEP_CALL && s.routine != nullptr && s.routine->builtin_number == 0) {
                s.callee = whole_block_unit(code, cells, s.routine->code);
                s.inline_leaf = s.callee != nullptr && s.plain_arguments && is_leaf_function(*s.callee) &&
                                (s.var->flags & VU_VAR_PROCEDURE) == 0 && s.var->type == VU_TYPE_INT;
            }
}

bool unit_may_stop(const VuCodeCell *code, std::size_t cells, uint32_t cell) {
    if (cell + 1 >= cells) return false;
    for (OpcodeHandler h : UNIT_HANDLERS)
        if (code[cell].handler == h) return static_cast<const StraightLineProgram *>(code[cell + 1].pointer)->may_stop;
    return false;
}

std::size_t fuse_straight_line(const LinkedInstructions &in, std::size_t n, FusedCode &owner) {
    const std::size_t count = in.starts.size() - 1;  // instructions
    auto length = [&](std::size_t j) { return in.starts[j + 1] - in.starts[j]; };
    auto is = [&](std::size_t j, OpcodeHandler h, uint32_t cells) {
        return j < count && in.linked[j] == h && length(j) == cells;
    };
    auto operand = [&](std::size_t j, uint32_t i) -> VuCodeCell & { return in.code[in.starts[j] + i]; };
    auto end_of = [&](std::size_t j) { return in.starts[j + 1]; };
    // A push of a known value at j: push_constant (a checked index) or push_word.
    auto value_at = [&](std::size_t j, VuWord *value) {
        if (is(j, &op_push_word, 2)) {
            *value = operand(j, 1).word;
            return true;
        }
        if (is(j, &op_push_constant, 2)) {
            uint64_t index = static_cast<uint64_t>(operand(j, 1).word);
            if (in.constants == nullptr || index >= in.constant_count) return false;
            *value = vu_word(in.constants[index]);
            return true;
        }
        return false;
    };

    StraightLineProgram p;
    uint32_t depth = 0;
    std::size_t j = n;
    while (j < count) {
        Step s{};
        std::size_t taken = 1;
        int delta = 0;  // values the step leaves on the stack
        int k;
        VuWord value = 0;
        if (is(j, &op_source_line, 2) && vu_int(operand(j, 1).word) >= 0) {
            s.code = STEP_MARKER;
            s.line = vu_int(operand(j, 1).word);
        } else if (is(j, &op_source_file_line, 3) && operand(j, 1).pointer != nullptr) {
            s.code = STEP_FILE_MARKER;
            s.file = static_cast<VuString *>(operand(j, 1).pointer);
            s.line = vu_int(operand(j, 2).word);
        } else if (depth >= 1 && is(j, &op_push_int_var, 2) && j + 1 < count &&
                   (k = binary_index(in.linked[j + 1])) >= 0 && length(j + 1) == 1) {
            s.code = static_cast<uint8_t>(STEP_BINARY_VAR + k);
            s.var = static_cast<VuVariable *>(operand(j, 1).pointer);
            taken = 2;
        } else if (depth >= 1 && value_at(j, &value) && j + 1 < count && (k = binary_index(in.linked[j + 1])) >= 0 &&
                   length(j + 1) == 1) {
            s.code = static_cast<uint8_t>(STEP_BINARY_VALUE + k);
            s.value = value;
            taken = 2;
            int32_t d = vu_int(value);
            if ((k == DIV || k == MOD) && d != 0 && d != 1 && d != -1) {
                s.code = k == DIV ? STEP_DIVIDE_BY : STEP_REMAINDER_BY;
                s.line = d;
                uint32_t magnitude = d < 0 ? 0u - static_cast<uint32_t>(d) : static_cast<uint32_t>(d);
                s.reciprocal = UINT64_MAX / magnitude + 1;
            }
        } else if (is(j, &op_push_int_var, 2)) {
            s.code = STEP_VAR;
            s.var = static_cast<VuVariable *>(operand(j, 1).pointer);
            delta = 1;
        } else if (value_at(j, &value)) {
            s.code = STEP_VALUE;
            s.value = value;
            delta = 1;
        } else if (is(j, &op_push_slot, 2)) {
            s.code = STEP_SLOT;
            s.value = operand(j, 1).word;
            delta = 1;
        } else if (depth >= 2 && j < count && length(j) == 1 && (k = binary_index(in.linked[j])) >= 0) {
            s.code = static_cast<uint8_t>(STEP_BINARY + k);
            delta = -1;
        } else if (depth >= 1 && is(j, &op_neg, 1)) {
            s.code = STEP_NEG;
        } else if (depth >= 1 && is(j, &op_bit_not, 1)) {
            s.code = STEP_BIT_NOT;
        } else if (depth >= 1 && is(j, &op_not, 1)) {
            s.code = STEP_NOT;
        } else if (depth >= 1 && is(j, &op_to_bool, 1)) {
            s.code = STEP_TO_BOOL;
        } else if (depth >= 1 && is(j, &op_assign_int_var, 2) && is(j + 1, &op_pop, 1)) {
            s.code = STEP_ASSIGN;
            s.var = static_cast<VuVariable *>(operand(j, 1).pointer);
            taken = 2;
            delta = -1;
        } else if ((is(j, &op_preinc_var, 2) || is(j, &op_postinc_var, 2)) && is(j + 1, &op_pop, 1)) {
            s.code = STEP_INCREMENT;
            s.var = static_cast<VuVariable *>(operand(j, 1).pointer);
            taken = 2;
        } else if ((is(j, &op_predec_var, 2) || is(j, &op_postdec_var, 2)) && is(j + 1, &op_pop, 1)) {
            s.code = STEP_DECREMENT;
            s.var = static_cast<VuVariable *>(operand(j, 1).pointer);
            taken = 2;
        } else if (depth >= 1 && is(j, &op_pop, 1)) {
            s.code = STEP_DROP;
            delta = -1;
        } else if (is(j, &op_call_proc, 3) && operand(j, 1).pointer != nullptr && operand(j, 2).word >= 0 &&
                   static_cast<uint64_t>(operand(j, 2).word) <= depth) {
            s.code = STEP_CALL;
            s.var = static_cast<VuVariable *>(operand(j, 1).pointer);
            s.line = static_cast<int32_t>(operand(j, 2).word);
            bool result = (s.var->flags & VU_VAR_PROCEDURE) == 0;
            delta = (result ? 1 : 0) - s.line;
            // A VU routine's variable holds its descriptor (the value of
            // any other, or of one whose value a persistent or initial
            // value replaced, is not looked at here).
            constexpr uint32_t NOT_A_DESCRIPTOR =
                VU_VAR_BUILTIN | VU_VAR_BUILTIN_VARARGS | VU_VAR_REFERENCE | VU_VAR_OWNED_INITIAL | VU_VAR_PERSISTENT;
            if ((s.var->flags & (VU_VAR_FUNCTION | VU_VAR_PROCEDURE)) != 0 && (s.var->flags & NOT_A_DESCRIPTOR) == 0)
                s.routine = vu_ptr<const VuRoutine>(s.var->value);
            s.plain_arguments =
                s.routine != nullptr && !routine_has_value_args(s.routine, static_cast<uint32_t>(s.line));
            p.may_stop = true;
        } else if (depth >= 1 && is(j, &op_return_value, 1)) {
            s.code = STEP_RETURN_VALUE;
            delta = -1;
            p.may_stop = true;
            p.whole_block = true;
        } else {
            break;
        }
        // A folded push stacks its value for the operator.
        bool folded = s.code >= STEP_BINARY_VALUE;
        uint32_t reach = folded ? depth + 1 : static_cast<uint32_t>(static_cast<int>(depth) + delta);
        if (reach > MAX_DEPTH) break;
        depth = static_cast<uint32_t>(static_cast<int>(depth) + delta);
        // An assignment or increment ends where the separate handler fails
        // (after its operand, before the pop it skips).
        s.pc_end = (s.code == STEP_ASSIGN || s.code == STEP_INCREMENT || s.code == STEP_DECREMENT)
                       ? end_of(j)
                       : end_of(j + taken - 1);
        if (reach > p.max_depth) p.max_depth = reach;
        s.depth = static_cast<uint16_t>(depth);
        p.steps.push_back(s);
        j += taken;
        if (s.code == STEP_RETURN_VALUE) break;  // what follows runs only when jumped to
    }
    std::size_t instructions = j - n;
    p.steps.push_back(Step{});  // STEP_END
    const void *const *places = nullptr;
    run_steps(vu_machine(), nullptr, &places);
    for (Step &step : p.steps) step.run = places[step.code];
    OpcodeHandler handler = instructions >= 2 ? handler_for_first(in.linked[n]) : nullptr;
    if (handler == nullptr) return 0;
    p.end = in.starts[j];
    if (j < count && in.linked[j] == nullptr) p.whole_block = true;  // an end follows
    if (!owner.programs) owner.programs = std::make_unique<FusedCode::Programs>();
    owner.programs->list.push_back(std::move(p));
    in.code[in.starts[n]].handler = handler;
    in.code[in.starts[n] + 1].pointer = &owner.programs->list.back();
    return instructions;
}
