// Value, variable and statement opcodes: 32-bit wrap-around arithmetic,
// string comparison and concatenation, variable and slot checks, compound
// assignment, shared variables, banks, print, positions and sync points.
#include <climits>
#include <cstring>

#include "platform/vusvc/vusvc.h"
#include "vuplayer/engine/diagnostics/readonly_numbers.h"
#include "vuplayer/engine/machine/opcode_support.h"
#include "vuplayer/engine/machine/tests/machine_fixture.h"

namespace {

// Runs `a <op> b` and returns the value left on the stack.
int32_t binary(VuOpcode op, int32_t x, int32_t y) {
    // The operands are pushed in reading order, so y lies on top and is the right-hand side. The
    // check that top is 1 proves the operator took both words and left one; it also needs the
    // stack to be empty when the run begins. A fatal error leaves through the exception before the
    // pop, which is why the same helper serves inside EXPECT_FATAL.
    CodeAssembler a;
    a.constant(x).constant(y).op(op).end();
    run_script(vu_machine(), a.context());
    EXPECT_EQ(vu_machine().top, 1u);
    return vu_int(pop_value(vu_machine()));
}

// The table pins the results where plain C++ would be undefined or could differ: 65536 * 65536 is
// 2^32 and keeps only its low 32 bits, 0; INT_MIN / -1 stays INT_MIN. A shift count is taken
// modulo 32, so 1 << 33 is 1 << 1 = 2. A right shift fills with zeros, so -1 >> 28 leaves the top
// four bits, 15. Division truncates toward zero: -7 / 2 is -3 with remainder -1.
TEST_F(MachineTest, IntegerOperatorsWrapAround) {
    struct Case {
        VuOpcode op;
        int32_t a, b, result;
    } cases[] = {
        {OP_add, INT_MAX, 1, INT_MIN},
        {OP_sub, INT_MIN, 1, INT_MAX},
        {OP_mul, 65536, 65536, 0},
        {OP_mul, -3, 7, -21},
        {OP_div, INT_MIN, -1, INT_MIN},
        {OP_mod, INT_MIN, -1, 0},
        {OP_div, -7, 2, -3},
        {OP_mod, -7, 2, -1},
        {OP_shl, 1, 33, 2},
        {OP_shr, -1, 28, 15},
        {OP_bit_and, 12, 10, 8},
        {OP_bit_or, 12, 10, 14},
        {OP_bit_xor, 12, 10, 6},
        {OP_gt, -1, 0, 0},
        {OP_ge, 3, 3, 1},
        {OP_lt, INT_MIN, INT_MAX, 1},
        {OP_le, 4, 3, 0},
        {OP_eq, 5, 5, 1},
        {OP_ne, 5, 5, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(binary(c.op, c.a, c.b), c.result) << VU_OPCODES[c.op].name << " " << c.a << " " << c.b;
    CodeAssembler a;
    // Four unary results pile up in one run and are popped last first: -9 as a boolean is 1, not 5
    // is 0, the complement of 0 is -1, and the negation of INT_MIN wraps back to INT_MIN.
    a.constant(INT_MIN).op(OP_neg).constant(0).op(OP_bit_not).constant(5).op(OP_not).constant(-9).op(OP_to_bool).end();
    run(a);
    EXPECT_EQ(vu_int(pop_value(machine())), 1);
    EXPECT_EQ(vu_int(pop_value(machine())), 0);
    EXPECT_EQ(vu_int(pop_value(machine())), -1);
    EXPECT_EQ(vu_int(pop_value(machine())), INT_MIN);
}

TEST_F(MachineTest, DivisionByZeroIsAUserError) {
    // The two numbers form the identity searched for in the error line: 6 and 64 give
    // "VUP-36-064".
    EXPECT_FATAL(6, 64, binary(OP_div, 1, 0));
    EXPECT_FATAL(6, 65, binary(OP_mod, 1, 0));
    // A compound "/" on a variable with a zero right-hand side.
    CodeAssembler a;
    // Flags of 0 make the variable count as assigned, so the zero divisor is what ends the run and
    // not error 60.
    VuVariable *v = a.int_var("v", 0);
    a.constant(0).op(OP_op_assign_int_var, {'/'}).ptr(v).end();
    EXPECT_FATAL(6, 64, run(a));
}

TEST_F(MachineTest, StringComparisonsAndConcatenation) {
    struct Case {
        const char *a, *b;
        int gt, ge, lt, le, eq, ne;
    } cases[] = {
        {"ab", "abc", 0, 0, 1, 1, 0, 1},
        {"", "", 0, 1, 0, 1, 1, 0},
        {"\xe9", "a", 1, 1, 0, 0, 0, 1},  // unsigned characters
    };
    // One script runs all six comparisons on the same pair and leaves six results, so the loop
    // below pops from index 5 down to 0. In the last case the byte 0xE9 counts as 233 and sorts
    // after 'a' (97); as a signed char it would be negative and sort before it.
    for (const Case &c : cases) {
        CodeAssembler a;
        for (VuOpcode op : {OP_str_gt, OP_str_ge, OP_str_lt, OP_str_le, OP_str_eq, OP_str_ne})
            a.string(c.a).string(c.b).op(op);
        a.end();
        run(a);
        int expected[] = {c.gt, c.ge, c.lt, c.le, c.eq, c.ne};
        for (int k = 5; k >= 0; --k)
            EXPECT_EQ(vu_int(pop_value(machine())), expected[k]) << c.a << " vs " << c.b << " #" << k;
    }
    CodeAssembler a;
    a.string("load").string("-").op(OP_concat).string("test").op(OP_concat).end();
    run(a);
    // The popped string belongs to the test now. A result of 1 from release_string means this was
    // the last use, so neither concatenation left an extra reference behind.
    VuString *s = vu_ptr<VuString>(pop_value(machine()));
    EXPECT_STREQ(s->text, "load-test");
    EXPECT_EQ(release_string(s), 1);
}

TEST_F(MachineTest, IntegerVariablesAreCheckedBeforeUse) {
    {
        CodeAssembler a;
        // Without explicit flags the variable starts as never assigned. The error line must also
        // carry its name, so that a script's author can find it.
        VuVariable *v = a.int_var("count");
        a.op(OP_push_int_var).ptr(v).end();
        std::string line = fatal([&] { run(a); });
        EXPECT_NE(line.find(identity(6, 60)), std::string::npos) << line;
        EXPECT_NE(line.find("count"), std::string::npos) << line;
    }
    {
        CodeAssembler a;
        VuVariable *v = a.int_var("count");
        // An assignment leaves its value on the stack, hence the OP_pop. Then 41 goes to 42 and
        // pushes 42, the decrement pushes the old 42 and stores 41, and the plain read pushes 41.
        a.constant(41).op(OP_assign_int_var).ptr(v).op(OP_pop);
        a.op(OP_preinc_var).ptr(v).op(OP_postdec_var).ptr(v).op(OP_push_int_var).ptr(v).end();
        run(a);
        EXPECT_EQ(vu_int(pop_value(machine())), 41);
        EXPECT_EQ(vu_int(pop_value(machine())), 42);  // post: the old value
        EXPECT_EQ(vu_int(pop_value(machine())), 42);  // pre: the new value
        EXPECT_EQ(v->flags & VU_VAR_NOT_ASSIGNED, 0u);
    }
    {
        CodeAssembler a;
        // The string variable counts as assigned, so the failure is the type check, 61, and not
        // the check for a missing value, 60.
        VuVariable *s = a.string_var("s", 0);
        a.op(OP_push_int_var).ptr(s).end();
        EXPECT_FATAL(6, 61, run(a));
    }
}

// The opcode's operand is the operator's character. The arithmetic follows the plain operators:
// -17 / 5 truncates to -3, and -8 >> 29 fills with zeros and leaves the top three bits, 7.
TEST_F(MachineTest, CompoundOperatorsByCharacter) {
    struct Case {
        int op;
        int32_t a, b, result;
    } cases[] = {{'%', 17, 5, 2},   {'&', 6, 3, 2},  {'*', 6, 7, 42},  {'+', 6, 7, 13}, {'-', 6, 7, -1},
                 {'/', -17, 5, -3}, {'<', 3, 2, 12}, {'>', -8, 29, 7}, {'^', 6, 3, 5},  {'|', 6, 3, 7}};
    for (const Case &c : cases) {
        CodeAssembler a;
        VuVariable *v = a.int_var("v", 0);
        v->value = c.a;
        a.constant(c.b).op(OP_op_assign_int_var, {c.op}).ptr(v).end();
        run(a);
        // The result must be both stored in the variable and left on the stack, as the value of
        // the assignment expression.
        EXPECT_EQ(vu_int(v->value), c.result) << static_cast<char>(c.op);
        EXPECT_EQ(vu_int(pop_value(machine())), c.result);
    }
    CodeAssembler a;
    VuVariable *v = a.int_var("v", 0);
    // Plain '=' is no compound operator for an integer variable and ends in an error, while the
    // shared-variable opcode accepts it.
    a.constant(1).op(OP_op_assign_int_var, {'='}).ptr(v).end();
    EXPECT_FATAL(9, 73, run(a));
}

TEST_F(MachineTest, StringVariablesHoldOneReference) {
    // s = "a" + "b"; t = s; s = "c";  -> t keeps "ab", the constant is never counted away
    CodeAssembler a;
    VuVariable *s = a.string_var("s"), *t = a.string_var("t");
    a.string("a").string("b").op(OP_concat).op(OP_assign_string_var).ptr(s).op(OP_pop);
    a.op(OP_push_string_var).ptr(s).op(OP_assign_string_var).ptr(t).op(OP_pop);
    a.string("c").op(OP_assign_string_var).ptr(s).op(OP_pop).end();
    run(a);
    VuString *ab = vu_ptr<VuString>(t->value);
    EXPECT_STREQ(ab->text, "ab");
    EXPECT_EQ(ab->ref_count, 1u);
    EXPECT_STREQ(vu_ptr<VuString>(s->value)->text, "c");
    // The test gives up the reference that t still holds; the count of 1 above shows that s let go
    // of its own when it took "c".
    drop_string(ab);

    CodeAssembler b;
    VuVariable *u = b.string_var("u");
    b.op(OP_push_string_var).ptr(u).end();
    EXPECT_FATAL(6, 62, run(b));
}

TEST_F(MachineTest, ReferenceStringsCheckTheExternalBuffer) {
    char buffer[4] = "xy";
    // The variable's value is the address of this descriptor, which pairs the buffer with its
    // size. Four bytes hold "abc" and its terminator exactly; "abcd" needs five and must fail.
    // Buffer and descriptor have to outlive both runs.
    VuExternalData data{buffer, sizeof buffer};
    CodeAssembler a;
    VuVariable *r = a.string_var("ext", VU_VAR_REFERENCE);
    r->value = vu_word_of(&data);
    a.string("abc").op(OP_assign_string_var).ptr(r).op(OP_pop);
    a.op(OP_push_string_var).ptr(r).op(OP_pop_string).end();
    run(a);
    EXPECT_STREQ(buffer, "abc");
    CodeAssembler b;
    VuVariable *r2 = b.string_var("ext", VU_VAR_REFERENCE);
    r2->value = vu_word_of(&data);
    b.string("abcd").op(OP_assign_string_var).ptr(r2).end();
    EXPECT_FATAL(6, 67, run(b));
}

TEST_F(MachineTest, SlotsOfTheCurrentFrame) {
    // proc p(int n, string s) { n += 5; s = s + "!"; r = n; q = s; p(...) with 1 and "hi"; slot 3: error 54 }
    CodeAssembler a;
    // The list gives one entry for each argument, 0 for an integer and 1 for a string. Slots are
    // numbered from 1, so n is slot 1 and s is slot 2.
    VuVariable *p = a.routine("p", VU_VAR_PROCEDURE, VU_TYPE_INT, {0, 1});
    VuVariable *r = a.int_var("r"), *q = a.string_var("q");
    a.enter(p, a.here());
    // The operands are the operator and then the slot number. n goes from 1 to 6 here and to 7 by
    // the increment after it, the value r receives.
    a.constant(5).op(OP_op_assign_slot, {'+', 1}).op(OP_pop);
    a.op(OP_postinc_slot, {1}).op(OP_pop);
    a.op(OP_push_slot, {2}).string("!").op(OP_concat).op(OP_assign_string_slot, {2}).op(OP_pop);
    a.op(OP_push_slot, {1}).op(OP_assign_int_var).ptr(r).op(OP_pop);
    a.op(OP_push_slot, {2}).op(OP_assign_string_var).ptr(q).op(OP_pop);
    a.op(OP_return).end();
    uint32_t entry = a.here();
    a.constant(1).string("hi").op(OP_call_proc).ptr(p).word(2).end();
    run(a, entry);
    EXPECT_EQ(vu_int(r->value), 7);
    EXPECT_STREQ(vu_ptr<VuString>(q->value)->text, "hi!");
    EXPECT_EQ(vu_ptr<VuString>(q->value)->ref_count, 1u);  // the slot's reference went with the frame
    drop_string(vu_ptr<VuString>(q->value));

    CodeAssembler b;
    VuVariable *g = b.routine("g", VU_VAR_PROCEDURE, VU_TYPE_INT, {0});
    b.enter(g, b.here());
    // g takes one argument, so slot 2 is just past its frame's arguments.
    b.op(OP_push_slot, {2}).end();
    uint32_t entry2 = b.here();
    b.constant(1).op(OP_call_proc).ptr(g).word(1).end();
    std::string line = fatal([&] { run(b, entry2); });
    EXPECT_NE(line.find(identity(6, 54)), std::string::npos) << line;
    EXPECT_NE(line.find("g has no argument 2"), std::string::npos) << line;
}

TEST_F(MachineTest, SharedVariablesLiveInTheStore) {
    CodeAssembler a;
    VuVariable *v = a.shared_var("hits");
    // The letter picks direction and pushed value: P and M push the new value, p and m the old
    // one. From 0 the variable goes 1, 2, 1, 0, yet each step pushes 1.
    a.op(OP_incdec_shared_var, {'P'}).ptr(v);  // 1, pushes 1
    a.op(OP_incdec_shared_var, {'p'}).ptr(v);  // 2, pushes 1
    a.op(OP_incdec_shared_var, {'M'}).ptr(v);  // 1, pushes 1
    a.op(OP_incdec_shared_var, {'m'}).ptr(v);  // 0, pushes 1
    a.constant(9).op(OP_op_assign_shared_var, {'='}).ptr(v);
    a.constant(3).op(OP_op_assign_shared_var, {'*'}).ptr(v);
    a.op(OP_push_shared_var).ptr(v).end();
    run(a);
    // Popped last first: the final read, 27, then the compound results 9 * 3 = 27 and 9, then the
    // four 1s.
    EXPECT_EQ(vu_int(pop_value(machine())), 27);
    EXPECT_EQ(vu_int(pop_value(machine())), 27);
    EXPECT_EQ(vu_int(pop_value(machine())), 9);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(vu_int(pop_value(machine())), 1);
    EXPECT_EQ(a.shared[0].value, 27);

    CodeAssembler b;
    VuVariable *plain = b.int_var("plain", 0);
    VuVariable *s = b.shared_var("s");
    // An ordinary variable handed to a shared-variable opcode is refused by its kind, even though
    // it has a value.
    b.op(OP_push_shared_var).ptr(plain).end();
    EXPECT_FATAL(9, 67, run(b));
    CodeAssembler c;
    VuVariable *s2 = c.shared_var("s");
    c.op(OP_incdec_shared_var, {'X'}).ptr(s2).end();
    EXPECT_FATAL(9, 69, run(c));
    (void)s;
}

TEST_F(MachineTest, BankItemsByIndex) {
    // Builds a bank of two strings and three integers. Each retain records the bank's own use of a
    // string; the release check further down relies on no other use being counted.
    auto bank_with = [] {
        VuBank *b = new_bank(2, 3);
        b->strings[0] = new_string_copy("one");
        b->strings[1] = new_string_copy("two");
        retain_string(b->strings[0]);
        retain_string(b->strings[1]);
        b->ints[0] = 10, b->ints[1] = 20, b->ints[2] = 30;
        return b;
    };
    CodeAssembler a;
    VuBank *b1 = bank_with();
    // Indexes start at 1, so 3 reads ints[2], which is 30.
    a.op(OP_push_word).ptr(b1).constant(3).op(OP_bank_int).end();
    run(a);
    EXPECT_EQ(vu_int(pop_value(machine())), 30);

    VuBank *b2 = bank_with();
    CodeAssembler s;
    s.op(OP_push_word).ptr(b2).constant(2).op(OP_bank_string).end();
    run(s);
    VuString *two = vu_ptr<VuString>(pop_value(machine()));
    EXPECT_STREQ(two->text, "two");
    EXPECT_EQ(release_string(two), 1);  // the bank is gone; the stack held the last use

    for (int32_t index : {0, 4}) {
        VuBank *b3 = bank_with();
        CodeAssembler e;
        e.op(OP_push_word).ptr(b3).constant(index).op(OP_bank_int).end();
        std::string line = fatal([&] { run(e); });
        EXPECT_NE(line.find(identity(6, 55)), std::string::npos) << line;
        EXPECT_NE(line.find(std::to_string(index) + " is outside 1 to 4"), std::string::npos) << line;
        // The run ended in an error before the opcode disposed of the bank, so the test frees it
        // here.
        free_bank(b3);
    }

    VuBank *x = bank_with(), *y = bank_with();
    CodeAssembler c;
    c.op(OP_push_word).ptr(x).op(OP_push_word).ptr(y).op(OP_bank_concat);
    // Operand 1 asks for the number of strings: 2 + 2 = 4, where the integers would give 6.
    c.op(OP_bank_count, {1}).end();
    run(c);
    EXPECT_EQ(vu_int(pop_value(machine())), 4);
}

TEST_F(MachineTest, PrintWritesValuesWithASpace) {
    CodeAssembler a;
    a.constant(-12).op(OP_print_int).string("done").op(OP_print_string).end();
    ::testing::internal::CaptureStdout();
    run(a);
    // Buffered output has to reach the captured stream before it is read back.
    std::fflush(tss_getstdout());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "-12 done ");
}

TEST_F(MachineTest, SourcePositionsSetTheReadOnlyVariables) {
    // A file name that starts with "tmp." and has an underscore after it loses its directory and
    // everything through the first underscore: tmp.x_y_z.s is shown as y_z.s. With either mark
    // missing the whole path stays as it is. Both kinds of slash end a directory.
    struct Case {
        const char *path, *shown;
    } cases[] = {{"C:\\work\\tmp.a12_login.s", "login.s"},
                 {"/var/tmp/tmp.x_y_z.s", "y_z.s"},
                 {"C:\\work\\tmpfile_x.s", "C:\\work\\tmpfile_x.s"},
                 {"scripts/tmp.nounderscore", "scripts/tmp.nounderscore"}};
    for (const Case &c : cases) {
        CodeAssembler a;
        a.string(c.path);
        // The string call is used only to make the VuString. Its two cells, the opcode and the
        // pointer, are taken off again so that the pointer can serve as an operand of
        // OP_source_file_line.
        VuString *file = vu_ptr<VuString>(a.code.back().word);
        a.code.pop_back();
        a.code.pop_back();
        a.op(OP_source_file_line).ptr(file).word(17).op(OP_source_line, {18}).end();
        run(a);
        EXPECT_STREQ(tss_ivget_str(iv::source_file), c.shown);
        EXPECT_EQ(tss_ivget_int(iv::lineno), 18);
    }
}

TEST_F(MachineTest, SyncPointsByNumber) {
    CodeAssembler a;
    a.sync_point("");
    // Sync points are numbered from 1. With one declared, 2 is out of range and fails before a
    // name is looked at.
    a.op(OP_sync_point, {2}).end();
    EXPECT_FATAL(9, 75, run(a));
    CodeAssembler b;
    b.sync_point("");  // a name the services refuse
    // Number 1 is in range, so this run gets as far as the services, and their refusal is reported
    // as user error 68.
    b.op(OP_sync_point, {1}).end();
    EXPECT_FATAL(6, 68, run(b));
}

}  // namespace
