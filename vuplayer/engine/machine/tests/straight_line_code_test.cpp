// Straight-line units: a run of markers, integer statements and calls fused
// into one handler computes what its instructions compute, fails with the
// same error at the same code position (so the error line names the same
// source line), and leaves calls, returns and exits as they were.
#include <functional>
#include <vector>

#include "platform/vusvc/vusvc.h"
#include "vuplayer/engine/diagnostics/readonly_numbers.h"
#include "vuplayer/engine/machine/builtin_table.h"
#include "vuplayer/engine/machine/opcode_handlers.h"
#include "vuplayer/engine/machine/tests/machine_fixture.h"

namespace {

using Emit = std::function<void(CodeAssembler &)>;

// A line table of the file "t.s": (line, code offset its code ends at).
std::vector<uint8_t> line_table(std::initializer_list<std::pair<uint32_t, uint32_t>> lines) {
    std::vector<uint8_t> bytes;
    auto word = [&](uint32_t w) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    };
    word(0);
    for (char c : std::string("t.s")) bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(0);
    for (auto [line, offset] : lines) {
        word(line);
        word(offset);
    }
    return bytes;
}

class StraightLineTest : public MachineTest {
protected:
    struct Outcome {
        std::string error;  // the error line, "" when the script ended
        uint32_t pc;
        int32_t lineno;
        int frame;
    };
    // Runs the code unfused, then fused; the line table is given as the
    // offsets of the cells where lines 1, 2 and 3 end.
    std::pair<Outcome, Outcome> both_ways(CodeAssembler &c, uint32_t entry,
                                          const std::vector<uint8_t> *lines = nullptr) {
        Outcome out[2];
        for (int fused = 0; fused < 2; ++fused) {
            if (fused) c.fuse();
            VuScriptContext context = c.context(entry);
            if (lines != nullptr) {
                context.line_table = lines->data();
                context.line_table_size = lines->size();
            }
            tss_ivset_int(iv::lineno, 0);
            out[fused].error = fatal([&] { run_script(machine(), context); });
            out[fused].pc = machine().pc;
            out[fused].lineno = tss_ivget_int(iv::lineno);
            out[fused].frame = machine().frame;
            machine().top = 0;
            machine().frame = 0;
            machine().status = 0;
        }
        return {out[0], out[1]};
    }
};

// Each case: line 1 assigns r, line 2 fails, line 3 would run after it;
// the failing statement is fused into one unit with line 1.
TEST_F(StraightLineTest, ErrorsNameTheLineOfTheFailingInstruction) {
    struct Case {
        const char *name;
        int subset, number;
        std::function<void(CodeAssembler &, VuVariable *a, VuVariable *unset, VuVariable *text)> emit;
    } cases[] = {
        {"never assigned var", SUBSET_USER, 60,
         [](CodeAssembler &c, VuVariable *a, VuVariable *u, VuVariable *) {
             c.op(OP_push_int_var).ptr(a).op(OP_push_int_var).ptr(u).op(OP_add);
         }},
        {"never assigned right operand", SUBSET_USER, 60,
         [](CodeAssembler &c, VuVariable *a, VuVariable *u, VuVariable *) {
             c.op(OP_push_int_var).ptr(a).constant(2).op(OP_mul).op(OP_push_int_var).ptr(u).op(OP_sub);
         }},
        {"division by a zero variable", SUBSET_USER, 64,
         [](CodeAssembler &c, VuVariable *a, VuVariable *, VuVariable *) {
             c.op(OP_push_word, {0}).op(OP_assign_int_var).ptr(a).op(OP_pop);
             c.op(OP_push_word, {5}).op(OP_push_int_var).ptr(a).op(OP_div);
         }},
        {"remainder by a zero constant", SUBSET_USER, 65,
         [](CodeAssembler &c, VuVariable *a, VuVariable *, VuVariable *) {
             c.op(OP_push_int_var).ptr(a).constant(0).op(OP_mod);
         }},
        {"integer assignment to a string", SUBSET_PROGRAM, 72,
         [](CodeAssembler &c, VuVariable *, VuVariable *, VuVariable *t) {
             c.op(OP_push_word, {1}).op(OP_assign_int_var).ptr(t).op(OP_pop);
         }},
        {"increment of a never assigned var", SUBSET_USER, 60,
         [](CodeAssembler &c, VuVariable *, VuVariable *u, VuVariable *) { c.op(OP_postinc_var).ptr(u).op(OP_pop); }},
        {"slot at the top level", SUBSET_USER, 54,
         [](CodeAssembler &c, VuVariable *a, VuVariable *, VuVariable *) {
             c.op(OP_push_int_var).ptr(a).op(OP_push_slot, {1}).op(OP_add);
         }},
    };
    for (const Case &k : cases) {
        CodeAssembler c;
        VuVariable *a = c.int_var("a", 0), *u = c.int_var("u"), *r = c.int_var("r");
        VuVariable *t = c.string_var("t");
        a->value = vu_word(9);
        c.op(OP_source_line, {1}).op(OP_push_word, {4}).op(OP_assign_int_var).ptr(r).op(OP_pop);
        uint32_t line2 = c.here();
        c.op(OP_source_line, {2});
        k.emit(c, a, u, t);
        c.op(OP_assign_int_var).ptr(r).op(OP_pop);
        uint32_t line3 = c.here();
        c.op(OP_source_line, {3}).op(OP_push_word, {0}).op(OP_pop).end();
        std::vector<uint8_t> lines = line_table({{1, line2 * 4}, {2, line3 * 4}, {3, c.here() * 4}});
        auto [separate, fused] = both_ways(c, 0, &lines);
        EXPECT_NE(fused.error.find(identity(k.subset, k.number)), std::string::npos) << k.name << ": " << fused.error;
        EXPECT_NE(fused.error.find(": t.s, line 2\n"), std::string::npos) << k.name << ": " << fused.error;
        EXPECT_EQ(separate.error, fused.error) << k.name;
        EXPECT_EQ(separate.pc, fused.pc) << k.name;
        EXPECT_EQ(fused.lineno, 2) << k.name;
        EXPECT_EQ(vu_int(r->value), 4) << k.name << ": line 1 ran, line 2 did not store";
        EXPECT_NE(c.code[0].handler, opcode_handler(OP_source_line)) << k.name << ": nothing fused";
    }
}

// func f(a, b) { return a * b + 1; }  r = f(3, 4) + f(x, 2); a function
// that ends without a return leaves no result, and the unit after it goes
// on as linked.
TEST_F(StraightLineTest, CallsInsideUnitsComputeAsSeparateCalls) {
    CodeAssembler c;
    VuVariable *f = c.routine("f", VU_VAR_FUNCTION, VU_TYPE_INT, {0, 0});
    VuVariable *g = c.routine("g", VU_VAR_FUNCTION, VU_TYPE_INT, {0});
    VuVariable *x = c.int_var("x", 0), *r = c.int_var("r"), *q = c.int_var("q"), *z = c.int_var("z");
    c.enter(f, c.here());
    c.op(OP_source_line, {10}).op(OP_push_slot, {1}).op(OP_push_slot, {2}).op(OP_mul);
    c.op(OP_push_word, {1}).op(OP_add).op(OP_return_value).op(OP_return).end();
    c.enter(g, c.here());
    c.op(OP_source_line, {20}).op(OP_push_slot, {1}).op(OP_pop).end();  // no return
    uint32_t entry = c.here();
    c.op(OP_source_line, {1}).op(OP_push_word, {3}).op(OP_push_word, {4}).op(OP_call_proc).ptr(f).word(2);
    c.op(OP_push_int_var).ptr(x).op(OP_push_word, {2}).op(OP_call_proc).ptr(f).word(2).op(OP_add);
    c.op(OP_assign_int_var).ptr(r).op(OP_pop);
    c.op(OP_source_line, {2}).op(OP_push_word, {7}).op(OP_push_word, {1}).op(OP_call_proc).ptr(g).word(1);
    c.op(OP_assign_int_var).ptr(q).op(OP_pop).op(OP_push_word, {5}).op(OP_assign_int_var).ptr(z).op(OP_pop);
    c.op(OP_source_line, {3}).end();
    int32_t results[2][3];
    for (int fused = 0; fused < 2; ++fused) {
        if (fused) c.fuse();
        x->value = vu_word(-6);
        r->value = q->value = z->value = 0;
        run(c, entry);
        results[fused][0] = vu_int(r->value);
        results[fused][1] = vu_int(q->value);
        results[fused][2] = vu_int(z->value);
        EXPECT_EQ(machine().top, 0u);
        EXPECT_EQ(machine().frame, 0);
        EXPECT_EQ(tss_ivget_int(iv::lineno), 3);
    }
    EXPECT_EQ(results[1][0], 13 + -11);
    EXPECT_EQ(results[1][1], 7);  // the 7 below g's arguments
    EXPECT_EQ(results[1][2], 5);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(results[0][k], results[1][k]) << k;
    EXPECT_NE(c.code[entry].handler, opcode_handler(OP_source_line));
}

// func f(a, b) { return a / b; }  r = 1 + f(7, 0): the division fails in
// f's frame, at f's line, whether f runs in place or by its own call.
TEST_F(StraightLineTest, ErrorInsideACalledLeafFunctionIsItsOwn) {
    CodeAssembler c;
    VuVariable *f = c.routine("f", VU_VAR_FUNCTION, VU_TYPE_INT, {0, 0});
    VuVariable *r = c.int_var("r");
    c.enter(f, c.here());
    c.op(OP_source_line, {10}).op(OP_push_slot, {1}).op(OP_push_slot, {2}).op(OP_div).op(OP_return_value).end();
    uint32_t entry = c.here();
    c.op(OP_source_line, {1}).op(OP_push_word, {1}).op(OP_push_word, {7}).op(OP_push_word, {0});
    c.op(OP_call_proc).ptr(f).word(2).op(OP_add).op(OP_assign_int_var).ptr(r).op(OP_pop).end();
    std::vector<uint8_t> lines = line_table({{10, entry * 4}, {1, c.here() * 4}});
    auto [separate, fused] = both_ways(c, entry, &lines);
    EXPECT_NE(fused.error.find(identity(SUBSET_USER, 64)), std::string::npos) << fused.error;
    EXPECT_NE(fused.error.find(": t.s, line 10\n"), std::string::npos) << fused.error;
    EXPECT_EQ(separate.error, fused.error);
    EXPECT_EQ(separate.pc, fused.pc);
    EXPECT_EQ(fused.frame, 1);
    EXPECT_EQ(fused.lineno, 10);
}

int looks = 0;
void exit_on_third_look(VuMachine &m) {
    if (++looks == 3) m.status |= VU_STATUS_EXIT;
}

// func f(a, b) { return a + b * 2; }  while (i < 5) { s = f(s, i); i++; }
// run as one unit with f in place: the same results, interrupt looks and
// lines, with the stack's storage ending anywhere near the loop's pushes.
TEST_F(StraightLineTest, CountedLoopCallingALeafFunction) {
    struct Outcome {
        int32_t i, s, line;
        int looks, frame;
        uint32_t top, capacity;
        bool operator==(const Outcome &) const = default;
    };
    for (uint32_t filler : {0u, 250u, 251u, 252u, 253u, 254u, 255u, 256u})
        for (bool interrupted : {false, true}) {
            Outcome outcome[2];
            for (int fused = 0; fused < 2; ++fused) {
                CodeAssembler c;
                VuVariable *f = c.routine("f", VU_VAR_FUNCTION, VU_TYPE_INT, {0, 0});
                VuVariable *i = c.int_var("i", 0), *s = c.int_var("s", 0);
                i->value = s->value = 0;
                c.enter(f, c.here());
                c.op(OP_source_line, {9}).op(OP_push_slot, {1}).op(OP_push_slot, {2}).op(OP_push_word, {2});
                c.op(OP_mul).op(OP_add).op(OP_return_value).end();
                uint32_t entry = c.here();
                for (uint32_t k = 0; k < filler; ++k) c.op(OP_push_word, {static_cast<VuWord>(k)});
                c.op(OP_while_loop);
                uint32_t body_hole = c.hole(), end_hole = c.hole();
                c.op(OP_source_line, {2}).op(OP_push_int_var).ptr(i).constant(5).op(OP_lt).end();
                c.patch(body_hole, c.here());
                c.op(OP_source_line, {3}).op(OP_push_int_var).ptr(s).op(OP_push_int_var).ptr(i);
                c.op(OP_call_proc).ptr(f).word(2).op(OP_assign_int_var).ptr(s).op(OP_pop);
                c.op(OP_source_line, {4}).op(OP_postinc_var).ptr(i).op(OP_pop).end();
                c.patch(end_hole, c.here());
                c.end();
                if (fused) c.fuse();
                free_stack(machine());  // the storage starts at 256 words
                looks = 0;
                machine().interrupt_hook = exit_on_third_look;
                machine().interrupt = interrupted ? 1 : 0;
                run(c, entry);
                machine().interrupt = 0;
                machine().interrupt_hook = nullptr;
                outcome[fused] = {vu_int(i->value), vu_int(s->value), tss_ivget_int(iv::lineno), looks,
                                  machine().frame,  machine().top,    machine().capacity};
            }
            EXPECT_EQ(outcome[0], outcome[1]) << filler << (interrupted ? " interrupted" : "");
            if (!interrupted) {
                EXPECT_EQ(outcome[1].s, 2 * (0 + 1 + 2 + 3 + 4)) << filler;
                EXPECT_EQ(outcome[1].line, 2) << filler;
                EXPECT_EQ(outcome[1].frame, 0) << filler;
            }
        }
}

VuWord exit_builtin(VuBuiltinCall &call) {
    call.machine.status |= VU_STATUS_EXIT;
    return 0;
}

// proc p() { exit(); }  while (i < 5) { i++; p(); s = s + 1; }: the exit in
// the procedure ends the script in the middle of the fused loop body.
TEST_F(StraightLineTest, ExitInACalledProcedureEndsTheUnit) {
    CodeAssembler c;
    VuVariable *p = c.routine("p", VU_VAR_PROCEDURE, VU_TYPE_INT, {});
    VuVariable *exit_b = c.builtin("exit", 0, exit_builtin);
    VuVariable *i = c.int_var("i", 0), *s = c.int_var("s", 0);
    c.enter(p, c.here());
    c.op(OP_call_builtin).ptr(exit_b).word(0).op(OP_pop).op(OP_return).end();
    uint32_t entry = c.here();
    c.op(OP_while_loop);
    uint32_t body_hole = c.hole(), end_hole = c.hole();
    c.op(OP_source_line, {2}).op(OP_push_int_var).ptr(i).constant(5).op(OP_lt).end();
    c.patch(body_hole, c.here());
    c.op(OP_source_line, {3}).op(OP_preinc_var).ptr(i).op(OP_pop).op(OP_call_proc).ptr(p).word(0);
    c.op(OP_push_int_var).ptr(s).op(OP_push_word, {1}).op(OP_add).op(OP_assign_int_var).ptr(s).op(OP_pop).end();
    c.patch(end_hole, c.here());
    c.op(OP_source_line, {4}).end();
    uint32_t pc[2];
    for (int fused = 0; fused < 2; ++fused) {
        if (fused) c.fuse();
        i->value = s->value = 0;
        run(c, entry);
        EXPECT_EQ(machine().status & VU_STATUS_EXIT, VU_STATUS_EXIT);
        EXPECT_EQ(vu_int(i->value), 1);
        EXPECT_EQ(vu_int(s->value), 0);
        EXPECT_EQ(machine().frame, 0);
        EXPECT_EQ(tss_ivget_int(iv::lineno), 3);
        pc[fused] = machine().pc;
    }
    EXPECT_EQ(pc[0], pc[1]);
}

// proc deep() { deep(); }: the call of a body that is one unit runs it
// directly; the frame table still ends the recursion with user error 57.
TEST_F(StraightLineTest, RecursionThroughUnitsStopsAtTheFrameLimit) {
    CodeAssembler c;
    VuVariable *deep = c.routine("deep", VU_VAR_PROCEDURE, VU_TYPE_INT, {});
    c.enter(deep, c.here());
    c.op(OP_source_line, {5}).op(OP_call_proc).ptr(deep).word(0).end();
    uint32_t entry = c.here();
    c.op(OP_source_line, {1}).op(OP_call_proc).ptr(deep).word(0).end();
    auto [separate, fused] = both_ways(c, entry);
    EXPECT_NE(fused.error.find(identity(SUBSET_USER, 57)), std::string::npos) << fused.error;
    EXPECT_EQ(separate.error, fused.error);
    EXPECT_EQ(separate.pc, fused.pc);
    EXPECT_EQ(fused.frame, VU_FRAME_COUNT - 1);
    EXPECT_EQ(fused.lineno, 5);
}

// A return with a value from a procedure (user error 58) and a string
// argument (counted while the frame lives) take the separate paths.
TEST_F(StraightLineTest, ReturnsAndArgumentsOutsideTheFastPath) {
    {
        CodeAssembler c;
        VuVariable *len = c.routine("len", VU_VAR_FUNCTION, VU_TYPE_INT, {1, 0});
        VuVariable *r = c.int_var("r");
        c.enter(len, c.here());
        c.op(OP_source_line, {7}).op(OP_push_slot, {2}).op(OP_push_word, {1}).op(OP_add);
        c.op(OP_return_value).end();
        uint32_t entry = c.here();
        c.op(OP_source_line, {1}).string("text").op(OP_push_word, {41}).op(OP_call_proc).ptr(len).word(2);
        c.op(OP_assign_int_var).ptr(r).op(OP_pop).end();
        auto [separate, fused] = both_ways(c, entry);
        EXPECT_EQ(separate.error, "");
        EXPECT_EQ(fused.error, "");
        EXPECT_EQ(vu_int(r->value), 42);
        EXPECT_EQ(fused.frame, 0);
    }
    CodeAssembler c;
    VuVariable *p = c.routine("p", VU_VAR_PROCEDURE, VU_TYPE_INT, {});
    c.enter(p, c.here());
    c.op(OP_source_line, {8}).op(OP_push_word, {1}).op(OP_return_value).end();
    uint32_t entry = c.here();
    c.op(OP_source_line, {2}).op(OP_call_proc).ptr(p).word(0).end();
    auto [separate, fused] = both_ways(c, entry);
    EXPECT_NE(fused.error.find(identity(SUBSET_USER, 58)), std::string::npos) << fused.error;
    EXPECT_EQ(separate.error, fused.error);
    EXPECT_EQ(separate.pc, fused.pc);
    EXPECT_EQ(fused.lineno, 8);
}

}  // namespace
