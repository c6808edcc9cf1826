// Control flow and calls: loops with multi-level break and continue, exit
// from inside a procedure, frames and recursion limits, the value-stack
// limit, return checks and built-in call checks.
#include <cstdlib>

#include "vuplayer/engine/machine/builtin_table.h"
#include "vuplayer/engine/machine/opcode_handlers.h"
#include "vuplayer/engine/machine/opcode_support.h"
#include "vuplayer/engine/machine/tests/machine_fixture.h"

// Each test assembles a small script by hand, runs it on the machine and then checks what is left:
// the status bits, the stack top, the frame and the variables. Loop and branch opcodes carry holes
// for the cells of their blocks, each hole is patched when its block begins, and a zero word
// closes a block. Routine bodies are laid down before the main code, so those tests pass the entry
// cell to the run. Scripts that must fail are matched by error subset and number.
void MachineTest::release_scratch_all() { release_scratch_arrays(vu_machine(), 0); }

namespace {

// while (i < n) { body } with i counting up; returns the cell of the loop.
struct Loop {
    // begin_while has already patched body_hole; end_hole stays open until end_while knows where
    // the loop stops.
    uint32_t body_hole, end_hole;
};

Loop begin_while(CodeAssembler &a, VuVariable *i, int32_t n) {
    a.op(OP_while_loop);
    // Braces evaluate left to right, so the body hole is the first operand and the end hole the
    // second. For a loop at cell 0 they are cells 1 and 2, the condition fills 3 to 8 with its
    // zero word, and cell 1 is patched to 9.
    Loop l{a.hole(), a.hole()};
    a.op(OP_push_int_var).ptr(i).constant(n).op(OP_lt).end();
    a.patch(l.body_hole, a.here());
    return l;
}
void end_while(CodeAssembler &a, const Loop &l) {
    // No jump back is emitted: the zero word ends the body block, and the loop instruction itself
    // goes on to the next test of the condition.
    a.end();
    a.patch(l.end_hole, a.here());
}
void assign(CodeAssembler &a, VuVariable *v, int32_t value) {
    // Assignment leaves its value on the stack, so a statement needs the pop; without it the
    // checks for an empty stack would fail.
    a.constant(value).op(OP_assign_int_var).ptr(v).op(OP_pop);
}
void increment(CodeAssembler &a, VuVariable *v) { a.op(OP_preinc_var).ptr(v).op(OP_pop); }

TEST_F(MachineTest, BreakAndContinueLeaveTheNamedNumberOfLoops) {
    // i = 0; while (i < 5) { i++; j = 0; while (j < 5) { j++; inner++;
    //   if (j == 2) break/continue 2; } after++; }
    for (bool is_break : {true, false}) {
        CodeAssembler a;
        VuVariable *i = a.int_var("i"), *j = a.int_var("j");
        VuVariable *inner = a.int_var("inner"), *after = a.int_var("after");
        assign(a, i, 0);
        assign(a, inner, 0);
        assign(a, after, 0);
        Loop outer = begin_while(a, i, 5);
        increment(a, i);
        assign(a, j, 0);
        Loop in = begin_while(a, j, 5);
        increment(a, j);
        increment(a, inner);
        a.op(OP_push_int_var).ptr(j).constant(2).op(OP_eq);
        a.op(OP_if_else);
        uint32_t then_hole = a.hole();
        // The three operands are the then block, the else block and the cell to go on from. Zero
        // in the middle means there is no else block.
        a.word(0);
        uint32_t end_hole = a.hole();
        a.end();  // the condition block above ends here
        a.patch(then_hole, a.here());
        // The operand counts the loops to leave, the innermost included, so 2 acts on the outer
        // loop from inside the inner one.
        a.op(is_break ? OP_break : OP_continue, {2}).end();
        a.patch(end_hole, a.here());
        end_while(a, in);
        increment(a, after);
        end_while(a, outer);
        a.end();
        run(a);
        EXPECT_EQ(machine().status, 0u);
        EXPECT_EQ(machine().top, 0u);
        if (is_break) {
            // In the first outer pass j reaches 2 after two inner passes, and the break then
            // leaves both loops before after++ and before i can grow past 1.
            EXPECT_EQ(vu_int(inner->value), 2);
            EXPECT_EQ(vu_int(after->value), 0);
            EXPECT_EQ(vu_int(i->value), 1);
        } else {
            EXPECT_EQ(vu_int(inner->value), 10);  // two inner passes per outer pass
            EXPECT_EQ(vu_int(after->value), 0);
            EXPECT_EQ(vu_int(i->value), 5);
        }
    }
}

TEST_F(MachineTest, ForAndDoWhileRunTheirParts) {
    // for (i = 0; i < 4; i++) sum += i;  do { k++ } while (k < 3);  for (;;) break;
    CodeAssembler a;
    VuVariable *i = a.int_var("i"), *sum = a.int_var("sum"), *k = a.int_var("k");
    assign(a, sum, 0);
    assign(a, k, 0);
    a.op(OP_for_loop);
    // The declarators run in order, which gives the operands their order: condition, increment,
    // body, end. The initial block has no hole because it follows the operands directly.
    uint32_t cond = a.hole(), incr = a.hole(), body = a.hole(), end = a.hole();
    assign(a, i, 0);
    a.end();
    a.patch(cond, a.here());
    a.op(OP_push_int_var).ptr(i).constant(4).op(OP_lt).end();
    a.patch(incr, a.here());
    increment(a, i);
    a.end();
    a.patch(body, a.here());
    // Adds i to sum with the operator character as an operand: 0 + 1 + 2 + 3 gives the 6 checked
    // below.
    a.op(OP_push_int_var).ptr(i).op(OP_op_assign_int_var, {'+'}).ptr(sum).op(OP_pop).end();
    a.patch(end, a.here());
    a.op(OP_do_while);
    // Only the condition and the end need holes, since the body follows directly and so runs once
    // before the first test. The condition holds at k = 1 and 2 and fails at 3.
    uint32_t dcond = a.hole(), dend = a.hole();
    increment(a, k);
    a.end();
    a.patch(dcond, a.here());
    a.op(OP_push_int_var).ptr(k).constant(3).op(OP_lt).end();
    a.patch(dend, a.here());
    // for (;;) break;  -- an empty condition block counts as true
    a.op(OP_for_loop);
    uint32_t c2 = a.hole(), i2 = a.hole(), b2 = a.hole(), e2 = a.hole();
    // Even an empty block needs its own zero word, here for the initial part and below for the
    // condition and the increment.
    a.end();
    a.patch(c2, a.here());
    a.end();
    a.patch(i2, a.here());
    a.end();
    a.patch(b2, a.here());
    a.op(OP_break, {1}).end();
    a.patch(e2, a.here());
    a.end();
    run(a);
    EXPECT_EQ(vu_int(sum->value), 6);
    EXPECT_EQ(vu_int(k->value), 3);
    EXPECT_EQ(machine().status, 0u);
    EXPECT_EQ(machine().top, 0u);
}

TEST_F(MachineTest, ConditionalsAndShortCircuit) {
    // r = c ? 10 : 20 for c = 1, 0; t = 0 && (x++); u = 1 || (x++)
    CodeAssembler a;
    VuVariable *r1 = a.int_var("r1"), *r2 = a.int_var("r2"), *x = a.int_var("x");
    VuVariable *t = a.int_var("t"), *u = a.int_var("u");
    assign(a, x, 0);
    for (auto [c, r] : {std::pair{1, r1}, std::pair{0, r2}}) {
        a.constant(c).op(OP_cond_expr);
        uint32_t else_hole = a.hole(), end_hole = a.hole();
        // The zero word stops the first arm from running on into the second, which needs none
        // because it falls through to the end cell. Either way exactly one value is left to
        // assign.
        a.constant(10).end();
        a.patch(else_hole, a.here());
        a.constant(20);
        a.patch(end_hole, a.here());
        a.op(OP_assign_int_var).ptr(r).op(OP_pop);
    }
    // A zero on the left jumps to the exit cell and leaves 0 as the result, so x++ is skipped.
    a.constant(0).op(OP_and_then);
    uint32_t and_exit = a.hole();
    a.op(OP_postinc_var).ptr(x).op(OP_to_bool);
    a.patch(and_exit, a.here());
    a.op(OP_assign_int_var).ptr(t).op(OP_pop);
    // The left side is 7 but u must be 1: the result is made a truth value, as OP_to_bool does for
    // the right side.
    a.constant(7).op(OP_or_else);
    uint32_t or_exit = a.hole();
    a.op(OP_postinc_var).ptr(x).op(OP_to_bool);
    a.patch(or_exit, a.here());
    a.op(OP_assign_int_var).ptr(u).op(OP_pop);
    a.end();
    run(a);
    EXPECT_EQ(vu_int(r1->value), 10);
    EXPECT_EQ(vu_int(r2->value), 20);
    EXPECT_EQ(vu_int(t->value), 0);
    EXPECT_EQ(vu_int(u->value), 1);
    EXPECT_EQ(vu_int(x->value), 0);  // neither right-hand side ran
    EXPECT_EQ(machine().top, 0u);
}

VuWord exit_builtin(VuBuiltinCall &call) {
    // Only sets the bit and returns normally; the machine sees it afterwards and unwinds the
    // procedure and the loop.
    call.machine.status |= VU_STATUS_EXIT;
    return 0;
}

TEST_F(MachineTest, ExitInsideAProcedureCalledFromALoopEndsTheScript) {
    // proc p(s) { n++; if (n == 3) exit(); }  while (i < 10) { i++; p("x"); }
    CodeAssembler a;
    VuVariable *i = a.int_var("i"), *n = a.int_var("n");
    VuVariable *p = a.routine("p", VU_VAR_PROCEDURE, VU_TYPE_INT, {1});
    VuVariable *exit_b = a.builtin("exit", 0, exit_builtin);
    uint32_t skip = 0;
    // The procedure body first, then the entry.
    uint32_t body = a.here();
    // The body comes first in the code, so the run has to start at the later entry cell.
    a.enter(p, body);
    increment(a, n);
    a.op(OP_push_int_var).ptr(n).constant(3).op(OP_eq).op(OP_if_else);
    uint32_t th = a.hole();
    a.word(0);
    uint32_t eh = a.hole();
    a.end();
    a.patch(th, a.here());
    a.op(OP_call_builtin).ptr(exit_b).word(0).op(OP_pop).end();
    a.patch(eh, a.here());
    a.op(OP_return).end();
    uint32_t entry = a.here();
    assign(a, i, 0);
    assign(a, n, 0);
    Loop l = begin_while(a, i, 10);
    increment(a, i);
    // The word after the routine is the argument count. Unlike a function call, this one is not
    // followed by a pop.
    a.string("x").op(OP_call_proc).ptr(p).word(1);
    end_while(a, l);
    a.end();
    (void)skip;
    run(a, entry);
    EXPECT_EQ(machine().status & VU_STATUS_EXIT, VU_STATUS_EXIT);
    // n reaches 3 during the third pass, so the loop ends with i at 3 and not at 10.
    EXPECT_EQ(vu_int(i->value), 3);
    EXPECT_EQ(machine().frame, 0);
    EXPECT_EQ(machine().top, 0u);  // the argument was popped by the unwinding
}

// function f(n) { if (n == 0) return 0; n = n + f(n - 1); return n; } where
// each level keeps `pad` words on the stack across its recursive call, so
// the stack grows while frames are live.
void build_recursive_sum(CodeAssembler &a, VuVariable *f, int pad) {
    a.enter(f, a.here());
    // Slot 1 holds the first argument, here n.
    a.op(OP_push_slot, {1}).constant(0).op(OP_eq).op(OP_if_else);
    uint32_t th = a.hole(), el = a.hole(), end = a.hole();
    a.end();
    a.patch(th, a.here());
    a.constant(0).op(OP_return_value).end();
    a.patch(el, a.here());
    for (int k = 0; k < pad; ++k) a.constant(k);  // live across the recursive call
    // The first push is the left operand of the add and the second becomes the argument n - 1. For
    // n = 3 the stack holds 3 and then f(2) = 3, which add up to 6.
    a.op(OP_push_slot, {1}).op(OP_push_slot, {1}).constant(1).op(OP_sub);
    a.op(OP_call_proc).ptr(f).word(1).op(OP_add);
    // The sum lies above the padding, so it is parked in the argument slot while the padding is
    // popped, then pushed again as the result.
    a.op(OP_assign_int_slot, {1}).op(OP_pop);
    for (int k = 0; k < pad; ++k) a.op(OP_pop);
    a.op(OP_push_slot, {1}).op(OP_return_value).end();
    // Both arms return a value, so this cell is only there to give the end hole a target.
    a.patch(end, a.here());
    a.op(OP_return).end();
}

TEST_F(MachineTest, RecursionKeepsFramesAcrossStackGrowth) {
    CodeAssembler a;
    VuVariable *f = a.routine("f", VU_VAR_FUNCTION, VU_TYPE_INT, {0});
    VuVariable *r = a.int_var("r");
    // With 15 padding words at each of the 98 levels that recurse, 1470 words are live at the
    // deepest point, enough to outgrow 256.
    build_recursive_sum(a, f, 15);
    uint32_t entry = a.here();
    a.constant(98).op(OP_call_proc).ptr(f).word(1).op(OP_assign_int_var).ptr(r).op(OP_pop).end();
    run(a, entry);
    EXPECT_EQ(vu_int(r->value), 98 * 99 / 2);  // 99 frames in use at the deepest
    EXPECT_GT(machine().capacity, 256u);
    EXPECT_EQ(machine().frame, 0);
    EXPECT_EQ(machine().top, 0u);
}

TEST_F(MachineTest, TheHundredthNestedCallIsUserError57) {
    CodeAssembler a;
    VuVariable *f = a.routine("f", VU_VAR_FUNCTION, VU_TYPE_INT, {0});
    build_recursive_sum(a, f, 0);
    uint32_t entry = a.here();
    // f(99) needs calls for n = 99 down to 0, which is 100, one more than the test above makes.
    a.constant(99).op(OP_call_proc).ptr(f).word(1).op(OP_pop).end();
    std::string line = fatal([&] { run(a, entry); });
    EXPECT_NE(line.find(identity(6, 57)), std::string::npos) << line;
    EXPECT_NE(line.find("calling f"), std::string::npos) << line;
}

TEST_F(MachineTest, StackLimitBelowTheMinimumCountsAs2048) {
    VuMachine &m = machine();
    free_stack(m);
    // The variable is set only around reset_stack, which reads it, so that later resets do not see
    // it.
    setenv("ZR_VULANG_STACK_LIMIT", "1000", 1);
    reset_stack(m);
    unsetenv("ZR_VULANG_STACK_LIMIT");
    EXPECT_EQ(m.limit, 2048u);
    for (int k = 0; k < 2048; ++k) push_value(m, k);
    EXPECT_EQ(pop_value(m), 2047);
    // Puts back the word just popped, so the stack is exactly full again and the next push is the
    // one that fails.
    push_value(m, 2047);
    EXPECT_FATAL(6, 53, push_value(m, 1));
    // Empties the stack by hand so that the pop meets its bottom.
    m.top = 0;
    EXPECT_FATAL(9, 48, pop_value(m));
    free_stack(m);
    // Runs with the variable unset, so the 2048 limit does not stay on the machine for later
    // tests.
    reset_stack(m);
}

TEST_F(MachineTest, ReturnKindsAreCheckedAgainstTheRoutine) {
    struct Case {
        uint32_t flags;
        VuOpcode op;
        // A function that returns no value gives 59, and a procedure that returns one gives 58.
        int error;
    } cases[] = {{VU_VAR_FUNCTION, OP_return, 59}, {VU_VAR_PROCEDURE, OP_return_value, 58}};
    for (const Case &c : cases) {
        CodeAssembler a;
        VuVariable *g = a.routine("g", c.flags, VU_TYPE_INT, {});
        a.enter(g, a.here());
        // Supplies a value to return, so the failure comes from the kind of routine and not from
        // an empty stack.
        if (c.op == OP_return_value) a.constant(1);
        a.op(c.op).end();
        uint32_t entry = a.here();
        a.op(OP_call_proc).ptr(g).word(0).end();
        std::string line = fatal([&] { run(a, entry); });
        EXPECT_NE(line.find(identity(6, c.error)), std::string::npos) << line;
        EXPECT_NE(line.find("g "), std::string::npos) << line;
    }
}

TEST_F(MachineTest, StringArgumentReturnedAsTheResultSurvives) {
    // function string id(s) { return s; }  r = id("a" + "b")
    CodeAssembler a;
    VuVariable *id = a.routine("id", VU_VAR_FUNCTION, VU_TYPE_STRING, {1});
    VuVariable *r = a.string_var("r");
    a.enter(id, a.here());
    a.op(OP_push_slot, {1}).op(OP_return_value).end();
    uint32_t entry = a.here();
    // The concatenation makes a heap string that the argument holds. Dropping the arguments on
    // return must not free it while it is also the result.
    a.string("a").string("b").op(OP_concat).op(OP_call_proc).ptr(id).word(1);
    a.op(OP_assign_string_var).ptr(r).op(OP_pop).end();
    run(a, entry);
    VuString *s = vu_ptr<VuString>(r->value);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->text, "ab");
    EXPECT_EQ(s->ref_count, 1u);  // held by r alone
    // The assembler does not release what its variables hold, so the test drops the last reference
    // itself.
    drop_string(s);
}

VuWord sum_builtin(VuBuiltinCall &call) {
    int32_t total = 0;
    // Weighting by position makes the order visible: 1, 2, 3 gives 14, while the reverse order
    // would give 10.
    for (uint32_t i = 0; i < call.count; ++i) total += vu_int(call.arg(i)) * static_cast<int32_t>(i + 1);
    return total;
}

TEST_F(MachineTest, BuiltinCallsPassArgumentsDeepestFirst) {
    CodeAssembler a;
    VuVariable *fixed = a.builtin("weigh", 3, sum_builtin);
    VuVariable *var = a.builtin("weighv", 2, sum_builtin, true);
    VuVariable *r1 = a.int_var("r1"), *r2 = a.int_var("r2");
    a.constant(1).constant(2).constant(3).op(OP_call_builtin).ptr(fixed).word(3);
    a.op(OP_assign_int_var).ptr(r1).op(OP_pop);
    a.constant(1).constant(1).constant(1).constant(1).constant(1).constant(1);
    // A varargs call has type words after the count, one for every five arguments or part of five.
    // The machine has to step over both to reach the assignment.
    a.op(OP_call_builtin_varargs).ptr(var).word(6).word(0).word(0);  // two type words
    a.op(OP_assign_int_var).ptr(r2).op(OP_pop).end();
    run(a);
    EXPECT_EQ(vu_int(r1->value), 1 * 1 + 2 * 2 + 3 * 3);
    EXPECT_EQ(vu_int(r2->value), 21);
    EXPECT_EQ(machine().top, 0u);
}

TEST_F(MachineTest, BuiltinCallErrors) {
    {
        CodeAssembler a;
        VuVariable *b = a.builtin("two", 2, sum_builtin);
        // One argument for a built-in that takes exactly two.
        a.constant(1).op(OP_call_builtin).ptr(b).word(1).end();
        EXPECT_FATAL(9, 25, run(a));
    }
    {
        CodeAssembler a;
        VuVariable *b = a.builtin("atleast3", 3, sum_builtin, true);
        // One argument where at least three are needed, which has its own error number.
        a.constant(1).op(OP_call_builtin_varargs).ptr(b).word(1).word(0).end();
        EXPECT_FATAL(9, 27, run(a));
    }
    {
        CodeAssembler a;
        VuVariable *b = a.builtin("missing", 0, builtin_handler(63));
        a.op(OP_call_builtin).ptr(b).word(0).end();
        std::string line = fatal([&] { run(a); });
        EXPECT_NE(line.find(identity(9, 30)), std::string::npos) << line;
        EXPECT_NE(line.find("missing"), std::string::npos) << line;
    }
    EXPECT_EQ(builtin_handler(0), nullptr);
    EXPECT_EQ(builtin_handler(198), nullptr);
}

TEST_F(MachineTest, ProgramCounterOutsideTheCodeIsProgramError5) {
    CodeAssembler a;
    // The zero makes the jump happen; any other value would fall through and never use the target.
    // The code has only five cells, so 1000 lies outside it.
    a.constant(0).op(OP_and_then);
    a.word(1000);  // a jump target past the end
    a.end();
    EXPECT_FATAL(9, 5, run(a));
}

TEST_F(MachineTest, RetiredAndUninstalledOpcodesNameThemselves) {
    CodeAssembler a;
    a.op(OP_retired_97).end();
    std::string line = fatal([&] { run(a); });
    EXPECT_NE(line.find(identity(9, 78)), std::string::npos) << line;
    EXPECT_NE(line.find("retired_97"), std::string::npos) << line;
    // The end opcode has no handler, which matches the null handler that end() writes.
    EXPECT_EQ(opcode_handler(OP_end), nullptr);
    EXPECT_EQ(opcode_of_handler(opcode_handler(OP_add)), static_cast<int>(OP_add));
}

}  // namespace

namespace {

// The hook is a plain function without state of its own, so the count lives here and the test
// clears it before the run.
int hook_calls = 0;
void stop_after_three(VuMachine &m) {
    if (++hook_calls == 3) m.status |= VU_STATUS_EXIT;
}

TEST_F(MachineTest, AnInterruptRequestStopsAnEndlessLoopAtABlock) {
    // while (1) { n++; } with the flag set: the hook runs on each pass.
    CodeAssembler a;
    // Flags of 0 make n count as assigned; with the default flags, incrementing it would be an
    // error.
    VuVariable *n = a.int_var("n", 0);
    a.op(OP_while_loop);
    uint32_t body = a.hole(), end = a.hole();
    // The condition never becomes false, so only the hook can end the loop.
    a.constant(1).end();
    a.patch(body, a.here());
    a.op(OP_preinc_var).ptr(n).op(OP_pop).end();
    a.patch(end, a.here());
    a.end();
    VuMachine &m = machine();
    hook_calls = 0;
    m.interrupt_hook = stop_after_three;
    // The request stays set during the run, so the hook is called at each block start and not just
    // once. It is cleared afterwards to keep later runs from being interrupted.
    m.interrupt.store(1);
    run(a);
    m.interrupt.store(0);
    m.interrupt_hook = nullptr;
    EXPECT_EQ(hook_calls, 3);
    EXPECT_NE(m.status & VU_STATUS_EXIT, 0u);
    EXPECT_EQ(vu_int(n->value), 0);  // entry, condition, then the body block stops at once
}

}  // namespace
