// Fused instructions and lazily handed line markers: fused code computes
// what the separate instructions compute, fails with the same error at the
// same code position, and the services see the current line whenever code
// that may read it runs.
#include <functional>

#include "platform/vusvc/vusvc.h"
#include "vuplayer/engine/diagnostics/readonly_numbers.h"
#include "vuplayer/engine/machine/builtin_table.h"
#include "vuplayer/engine/machine/opcode_handlers.h"
#include "vuplayer/engine/machine/tests/machine_fixture.h"

namespace {

// Variables a, b (inputs) and r (result) of one sequence.
struct Sequence {
    const char *name;
    std::function<void(CodeAssembler &, VuVariable *a, VuVariable *b, VuVariable *r)> emit;
    VuOpcode first;  // the opcode a fused first cell still names
};

void assign_top(CodeAssembler &a, VuVariable *r) { a.op(OP_assign_int_var).ptr(r).op(OP_pop); }

const Sequence SEQUENCES[] = {
    {"var op constant",
     [](CodeAssembler &c, VuVariable *a, VuVariable *, VuVariable *r) {
         c.op(OP_push_int_var).ptr(a).constant(7).op(OP_mod);
         assign_top(c, r);
     },
     OP_push_int_var},
    {"var op var, constant operand, assignment statement",
     [](CodeAssembler &c, VuVariable *a, VuVariable *b, VuVariable *r) {
         c.op(OP_push_int_var).ptr(a).op(OP_push_int_var).ptr(b).op(OP_mul);
         c.constant(-3).op(OP_sub).op(OP_assign_int_var).ptr(r).op(OP_pop);
     },
     OP_push_int_var},
    {"constant operand, var operand, comparison",
     [](CodeAssembler &c, VuVariable *a, VuVariable *b, VuVariable *r) {
         c.constant(5).constant(4).op(OP_shl).op(OP_push_int_var).ptr(a).op(OP_sub);
         c.op(OP_push_int_var).ptr(b).op(OP_lt);
         assign_top(c, r);
     },
     OP_push_constant},
    {"operator result assigned, wrap-around, division by -1",
     [](CodeAssembler &c, VuVariable *a, VuVariable *, VuVariable *r) {
         c.constant(INT32_MIN).op(OP_push_constant, {0}).constant(-1).op(OP_div).op(OP_add);
         c.op(OP_push_int_var).ptr(a).op(OP_push_word, {1}).op(OP_add).op(OP_add);
         assign_top(c, r);  // fused with the add before it
     },
     OP_push_constant},
    {"pair of vars, increment and decrement statements",
     [](CodeAssembler &c, VuVariable *a, VuVariable *b, VuVariable *r) {
         c.op(OP_push_int_var).ptr(a).op(OP_push_int_var).ptr(b).op(OP_assign_int_var).ptr(r).op(OP_pop);
         c.op(OP_assign_int_var).ptr(r).op(OP_pop);  // r = a (b was assigned first)
         c.op(OP_postinc_var).ptr(r).op(OP_pop).op(OP_preinc_var).ptr(r).op(OP_pop);
         c.op(OP_predec_var).ptr(a).op(OP_pop);
     },
     OP_push_int_var},
    {"var and operand by constant divisors",
     [](CodeAssembler &c, VuVariable *a, VuVariable *b, VuVariable *r) {
         c.op(OP_push_int_var).ptr(a).constant(10).op(OP_div).constant(7).op(OP_mod);
         c.op(OP_push_int_var).ptr(b).constant(16).op(OP_mod).constant(1000).op(OP_mul).op(OP_sub);
         c.op(OP_push_int_var).ptr(a).constant(3).op(OP_mod).op(OP_add);
         assign_top(c, r);
     },
     OP_push_int_var},
};

class FusedCodeTest : public MachineTest {
protected:
    // Runs the code as assembled, then fused, from the same inputs; returns
    // r of both runs.
    std::pair<int32_t, int32_t> both_ways(const Sequence &s, int32_t a_value, int32_t b_value,
                                          int32_t *a_after = nullptr) {
        CodeAssembler c;
        VuVariable *a = c.int_var("a"), *b = c.int_var("b"), *r = c.int_var("r");
        s.emit(c, a, b, r);
        c.end();
        int32_t results[2];
        for (int fused = 0; fused < 2; ++fused) {
            if (fused) c.fuse();
            a->value = vu_word(a_value);
            b->value = vu_word(b_value);
            a->flags = b->flags = 0;
            r->flags = VU_VAR_NOT_ASSIGNED;
            r->value = 0;
            run(c);
            EXPECT_EQ(machine().top, 0u) << s.name;
            results[fused] = vu_int(r->value);
            if (a_after != nullptr && fused) *a_after = vu_int(a->value);
        }
        EXPECT_NE(c.code[0].handler, opcode_handler(s.first)) << s.name << ": nothing fused";
        EXPECT_EQ(opcode_of_handler(c.code[0].handler), static_cast<int>(s.first)) << s.name;
        return {results[0], results[1]};
    }
};

TEST_F(FusedCodeTest, FusedSequencesComputeWhatTheirInstructionsDo) {
    const int32_t inputs[][2] = {{0, 0}, {10, 3}, {-17, 5}, {INT32_MAX, 2}, {INT32_MIN, -1}};
    for (const Sequence &s : SEQUENCES)
        for (const auto &in : inputs) {
            auto [separate, fused] = both_ways(s, in[0], in[1]);
            EXPECT_EQ(separate, fused) << s.name << " with " << in[0] << ", " << in[1];
        }
    int32_t a_after = 0;
    auto [separate, fused] = both_ways(SEQUENCES[4], 40, 2, &a_after);
    EXPECT_EQ(fused, 42);
    EXPECT_EQ(a_after, 39);
}

// Where a fused sequence fails, the error and the code position (and so
// the source line of the message) are those of the separate instructions.
TEST_F(FusedCodeTest, ErrorsComeFromTheSameCodePosition) {
    struct Case {
        const char *name;
        int subset, number;
        std::function<void(CodeAssembler &, VuVariable *a, VuVariable *unset)> emit;
    } cases[] = {
        {"remainder by zero", SUBSET_USER, 65,
         [](CodeAssembler &c, VuVariable *a, VuVariable *) { c.op(OP_push_int_var).ptr(a).constant(0).op(OP_mod); }},
        {"division by zero in an assignment", SUBSET_USER, 64,
         [](CodeAssembler &c, VuVariable *a, VuVariable *) {
             c.op(OP_push_int_var).ptr(a).op(OP_push_word, {0}).op(OP_div).op(OP_assign_int_var).ptr(a).op(OP_pop);
         }},
        {"second var never assigned", SUBSET_USER, 60,
         [](CodeAssembler &c, VuVariable *a, VuVariable *u) {
             c.op(OP_push_int_var).ptr(a).op(OP_push_int_var).ptr(u).op(OP_add);
         }},
        {"operator on an empty stack", SUBSET_PROGRAM, 48,
         [](CodeAssembler &c, VuVariable *, VuVariable *) { c.constant(3).op(OP_add); }},
        {"never assigned var by a constant divisor", SUBSET_USER, 60,
         [](CodeAssembler &c, VuVariable *, VuVariable *u) { c.op(OP_push_int_var).ptr(u).constant(7).op(OP_mod); }},
        {"constant divisor on an empty stack", SUBSET_PROGRAM, 48,
         [](CodeAssembler &c, VuVariable *, VuVariable *) { c.constant(10).op(OP_div); }},
        {"increment of a never assigned var", SUBSET_USER, 60,
         [](CodeAssembler &c, VuVariable *, VuVariable *u) { c.op(OP_preinc_var).ptr(u).op(OP_pop); }},
    };
    for (const Case &k : cases) {
        CodeAssembler c;
        VuVariable *a = c.int_var("a", 0), *u = c.int_var("u");
        c.op(OP_push_word, {1}).op(OP_pop);  // the failing sequence does not start at 0
        k.emit(c, a, u);
        c.end();
        uint32_t pc[2];
        for (int fused = 0; fused < 2; ++fused) {
            if (fused) c.fuse();
            a->value = vu_word(9);
            EXPECT_FATAL(k.subset, k.number, run(c));
            pc[fused] = machine().pc;
        }
        EXPECT_EQ(pc[0], pc[1]) << k.name;
    }
}

// Division and remainder by a constant: every divisor fused code may know
// at compile time (and some it does not) against C++'s own truncating
// division, for both the variable and the operand form, over the edges of
// the integer range.
TEST_F(FusedCodeTest, ConstantDivisorsDivideAsTheHardwareDoes) {
    const int32_t divisors[] = {2,  3,  4,  5,  6,  7,  8,  9,   10,  11,   12,    13,    14,
                                15, 16, 17, 24, 32, 60, 64, 100, 999, 1000, 10000, 65536, INT32_MAX};
    const int32_t dividends[] = {0,   1,     -1,        6,          -6,        7,         -7,
                                 999, -1001, 123456789, -987654321, INT32_MAX, INT32_MIN, INT32_MIN + 1};
    for (int32_t d : divisors)
        for (bool remainder : {false, true}) {
            CodeAssembler c;
            VuVariable *a = c.int_var("a", 0), *q = c.int_var("q"), *r = c.int_var("r");
            VuOpcode op = remainder ? OP_mod : OP_div;
            c.op(OP_push_int_var).ptr(a).constant(d).op(op);
            assign_top(c, q);
            c.op(OP_push_word, {0}).op(OP_push_int_var).ptr(a).op(OP_add).constant(d).op(op);
            assign_top(c, r);
            c.end();
            c.fuse();
            for (int32_t n : dividends) {
                a->value = vu_word(n);
                run(c);
                int32_t expected = remainder ? n % d : n / d;
                EXPECT_EQ(vu_int(q->value), expected) << n << (remainder ? " % " : " / ") << d;
                EXPECT_EQ(vu_int(r->value), expected) << n << (remainder ? " % " : " / ") << d;
            }
        }
}

// A fused push that meets the end of the stack's storage grows it as the
// separate pushes would.
TEST_F(FusedCodeTest, FusedPushesAtTheStackEdge) {
    for (uint32_t filler : {VU_STACK_STEP - 2, VU_STACK_STEP - 1, VU_STACK_STEP}) {
        CodeAssembler c;
        VuVariable *a = c.int_var("a", 0), *r = c.int_var("r");
        a->value = vu_word(6);
        for (uint32_t i = 0; i < filler; ++i) c.op(OP_push_word, {static_cast<VuWord>(i)});
        c.op(OP_push_int_var).ptr(a).constant(4).op(OP_mul).op(OP_push_int_var).ptr(a).op(OP_add);
        c.op(OP_push_int_var).ptr(a).op(OP_push_int_var).ptr(a).op(OP_sub).op(OP_add);
        c.op(OP_push_int_var).ptr(a).constant(100).op(OP_mod).op(OP_add);  // by a known divisor
        assign_top(c, r);
        c.end();
        c.fuse();
        run(c);
        EXPECT_EQ(vu_int(r->value), 36) << filler;
        EXPECT_EQ(machine().top, filler);
        EXPECT_EQ(vu_int(machine().stack[filler - 1]), static_cast<int32_t>(filler - 1));
    }
}

// s = s + "ab" grows s's text in place when only s holds it; a value
// another variable shares (t = s) or a constant is left alone and the
// statement makes a new value, as without fusion.
TEST_F(FusedCodeTest, AppendStatementGrowsOnlyAnUnsharedText) {
    std::string texts[2][3];
    for (int fused = 0; fused < 2; ++fused) {
        CodeAssembler c;
        VuVariable *s = c.string_var("s"), *t = c.string_var("t"), *u = c.string_var("u");
        auto append = [&](VuVariable *v, const char *text) {
            c.op(OP_push_string_var).ptr(v).string(text).op(OP_concat).op(OP_assign_string_var).ptr(v).op(OP_pop);
        };
        c.string("x").op(OP_assign_string_var).ptr(s).op(OP_pop);  // a constant
        append(s, "ab");                                           // a new heap value
        append(s, "cd");                                           // in place
        c.op(OP_push_string_var).ptr(s).op(OP_assign_string_var).ptr(t).op(OP_pop);
        append(s, "ef");  // shared with t: a new value
        append(s, "");
        c.string("").op(OP_assign_string_var).ptr(u).op(OP_pop);
        append(u, "gh");
        c.end();
        if (fused) {
            c.fuse();
            EXPECT_EQ(opcode_of_handler(c.code[5].handler), static_cast<int>(OP_push_string_var));
            EXPECT_NE(c.code[5].handler, opcode_handler(OP_push_string_var));
        }
        run(c);
        EXPECT_EQ(machine().top, 0u);
        VuVariable *vars[] = {s, t, u};
        for (int k = 0; k < 3; ++k) texts[fused][k] = string_text(vu_ptr<VuString>(vars[k]->value));
        EXPECT_EQ(vu_ptr<VuString>(t->value)->ref_count, 1u) << "t alone holds the old value";
        EXPECT_EQ(vu_ptr<VuString>(s->value)->ref_count, 1u);
        for (VuVariable *v : vars) drop_string(vu_ptr<VuString>(v->value));
    }
    EXPECT_EQ(texts[1][0], "xabcdef");
    EXPECT_EQ(texts[1][1], "xabcd");
    EXPECT_EQ(texts[1][2], "gh");
    for (int k = 0; k < 3; ++k) EXPECT_EQ(texts[0][k], texts[1][k]) << k;
}

// A jump into the middle of a fused sequence runs the instructions from
// there: the cells after the first keep their own handlers.
TEST_F(FusedCodeTest, JumpIntoFusedSequenceRunsTheRest) {
    CodeAssembler c;
    VuVariable *a = c.int_var("a", 0), *r = c.int_var("r");
    a->value = vu_word(5);
    // r = (0 ? a : 2) * 3 -- the else part enters "push_constant 3; mul"
    // ... of a fused "push_int_var a; push_constant 3; mul" at its second
    // instruction.
    c.op(OP_push_word, {2}).op(OP_push_word, {0}).op(OP_cond_expr);
    uint32_t else_hole = c.hole(), end_hole = c.hole();
    uint32_t fused_start = c.here();
    c.op(OP_push_int_var).ptr(a);
    uint32_t second = c.here();
    c.constant(3).op(OP_mul);
    c.patch(else_hole, second);
    c.patch(end_hole, c.here());
    assign_top(c, r);
    c.end();
    c.fuse();
    ASSERT_NE(c.code[fused_start].handler, opcode_handler(OP_push_int_var));
    run(c);
    EXPECT_EQ(vu_int(r->value), 6);
}

// while (i < n) with the condition taken by the loop itself: the same
// passes, the same interrupt looks at each block start, the same markers.
int interrupt_calls = 0;
void exit_on_third_look(VuMachine &m) {
    if (++interrupt_calls == 3) m.status |= VU_STATUS_EXIT;
}

TEST_F(FusedCodeTest, CountedWhileLoopRunsAsItsBlocks) {
    struct Outcome {
        int32_t i, s, line;
        int looks;
        bool operator==(const Outcome &) const = default;
    };
    for (bool interrupted : {false, true}) {
        Outcome outcome[2];
        for (int fused = 0; fused < 2; ++fused) {
            CodeAssembler c;
            VuVariable *i = c.int_var("i", 0), *s = c.int_var("s", 0);
            i->value = s->value = 0;
            c.op(OP_while_loop);
            uint32_t body_hole = c.hole(), end_hole = c.hole();
            c.op(OP_source_line, {2}).op(OP_push_int_var).ptr(i).constant(5).op(OP_lt).end();
            c.patch(body_hole, c.here());
            c.op(OP_source_line, {3}).op(OP_preinc_var).ptr(i).op(OP_pop);
            c.op(OP_push_int_var).ptr(s).op(OP_push_int_var).ptr(i).op(OP_add);
            c.op(OP_assign_int_var).ptr(s).op(OP_pop).end();
            c.patch(end_hole, c.here());
            c.op(OP_source_line, {4}).end();
            if (fused) {
                c.fuse();
                EXPECT_EQ(opcode_of_handler(c.code[0].handler), static_cast<int>(OP_while_loop));
                EXPECT_NE(c.code[0].handler, opcode_handler(OP_while_loop));
            }
            interrupt_calls = 0;
            machine().interrupt_hook = exit_on_third_look;
            machine().interrupt = interrupted ? 1 : 0;
            run(c);
            machine().interrupt = 0;
            machine().interrupt_hook = nullptr;
            outcome[fused] = {vu_int(i->value), vu_int(s->value), tss_ivget_int(iv::lineno), interrupt_calls};
        }
        EXPECT_EQ(outcome[0], outcome[1]) << "interrupted: " << interrupted;
        if (!interrupted) {
            EXPECT_EQ(outcome[1], (Outcome{5, 15, 4, 0}));
        }
    }
}

// ------------------------------------------------------------ line markers

int32_t line_seen_by_builtin = -1;
VuWord line_builtin(VuBuiltinCall &) {
    line_seen_by_builtin = tss_ivget_int(iv::lineno);
    return 0;
}

int32_t lines_seen_by_foreign[2] = {-1, -1};
// Runs the block its operand names, as an emulation command with a body
// does, noting the line before and after.
void foreign_with_block(VuMachine &m) {
    uint32_t block = static_cast<uint32_t>(next_operand(m));
    uint32_t after = m.pc;
    lines_seen_by_foreign[0] = tss_ivget_int(iv::lineno);
    execute_code(m, block);
    lines_seen_by_foreign[1] = tss_ivget_int(iv::lineno);
    m.pc = after;
}

TEST_F(FusedCodeTest, LinesReachTheServicesBeforeCodeThatMayReadThem) {
    set_opcode_handler(OP_send, foreign_with_block);
    for (int fused = 0; fused < 2; ++fused) {
        CodeAssembler c;
        VuVariable *b = c.builtin("line", 0, line_builtin);
        c.op(OP_source_line, {11}).op(OP_call_builtin).ptr(b).word(0).op(OP_pop);
        c.op(OP_source_line, {12}).op(OP_send);
        uint32_t block_hole = c.hole();
        c.op(OP_source_line, {14}).end();
        c.patch(block_hole, c.here());
        c.op(OP_source_line, {13}).op(OP_push_word, {0}).op(OP_pop).end();
        if (fused) c.fuse();
        tss_ivset_int(iv::lineno, 0);
        run(c);
        EXPECT_EQ(line_seen_by_builtin, 11);
        EXPECT_EQ(lines_seen_by_foreign[0], 12);
        EXPECT_EQ(lines_seen_by_foreign[1], 13);   // the block's last marker
        EXPECT_EQ(tss_ivget_int(iv::lineno), 14);  // the script's end
        char *file = nullptr;
        int line = 0;
        TSSPositionGet(&file, &line);
        EXPECT_EQ(line, 14);
    }
}

TEST_F(FusedCodeTest, RefusedLineFailsAtItsMarker) {
    for (int fused = 0; fused < 2; ++fused) {
        CodeAssembler c;
        c.op(OP_source_line, {3}).op(OP_source_line, {-2}).op(OP_push_word, {1}).op(OP_pop).end();
        if (fused) c.fuse();
        EXPECT_FATAL(SUBSET_PROGRAM, 77, run(c));
        EXPECT_EQ(machine().pc, 4u);
    }
}

}  // namespace
