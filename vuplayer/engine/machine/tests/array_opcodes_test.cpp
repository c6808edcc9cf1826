// Array opcodes: subscripts pushed before the array, element reads and
// writes, compound assignment on int, string and array elements, whole-array
// copies, concatenation, element references and the views a row assignment
// pushes (freed at the next statement).
#include <cstdlib>
#include <cstring>

#include "vuplayer/engine/machine/opcode_support.h"
#include "vuplayer/engine/machine/tests/machine_fixture.h"

namespace {

// Fixture for the array tests. Each array made through keep belongs to the fixture, while the
// variables and stack values of a test only point to it. A test can therefore bind one array to
// variables of two assemblers, the second one checking a failure on the state the first run left.
class ArrayOpcodeTest : public MachineTest {
protected:
    // The base teardown comes first so that the arrays still exist while it runs; they are freed
    // only afterwards.
    void TearDown() override {
        MachineTest::TearDown();
        for (VuArray *a : arrays) free_array_all(a);
    }
    VuArray *int_array() { return keep(new_array(new_dimension(-1, -1, -1, nullptr, VU_TYPE_INT), 0)); }
    VuArray *string_array() { return keep(new_array(new_dimension(-1, -1, -1, nullptr, VU_TYPE_STRING), 0)); }
    // int grid[][4]
    VuArray *grid() {
        // The second argument bounds a level: 4 allows columns 0 to 3, while -1 leaves the row
        // level open. The inner dimension has to exist first because the outer one links to it.
        VuDimension *inner = new_dimension(-1, 4, -1, nullptr, VU_TYPE_INT);
        return keep(new_array(new_dimension(-1, -1, -1, inner, 0x10), 0));
    }
    // Registers an array for teardown and hands it back. Register an array once only, since each
    // entry is freed; temporaries that an opcode consumes must stay out.
    VuArray *keep(VuArray *a) {
        arrays.push_back(a);
        return a;
    }
    std::vector<VuArray *> arrays;
};

// Reads one element through its address. The cast is unchecked, so the array's elements must be
// ints.
int32_t int_at(VuArray *a, int32_t i) { return *static_cast<int32_t *>(element_ref(a, i, false)); }

TEST_F(ArrayOpcodeTest, ElementsAreWrittenAndReadThroughSubscripts) {
    CodeAssembler a;
    VuVariable *v = a.array_var("list", int_array());
    // list[5] = 50; list[5] += 7; ++list[5]; list[2] = list[5] * 2; limitof(list)
    a.constant(5).op(OP_push_array_var).ptr(v).constant(50).op(OP_assign_element, {0}).op(OP_pop);
    // The compound assignment makes 57 of 50 and the increment after it 58. Each assignment leaves
    // its result on the stack, hence the pop that ends each statement.
    a.constant(5).op(OP_push_array_var).ptr(v).constant(7).op(OP_op_assign_element, {'+', 0}).op(OP_pop);
    a.constant(5).op(OP_push_array_var).ptr(v).op(OP_preinc_element, {0}).op(OP_pop);
    // The target's subscript and array wait on the stack while the right side is worked out above
    // them: 58 * 2 = 116 goes to list[2].
    a.constant(2).op(OP_push_array_var).ptr(v);
    a.constant(5).op(OP_push_array_var).ptr(v).op(OP_push_element, {0}).constant(2).op(OP_mul);
    a.op(OP_assign_element, {0}).op(OP_pop);
    // limitof gives the highest index set, not a count: with only elements 2 and 5 set it is 5.
    a.op(OP_push_array_var).ptr(v).op(OP_limitof).end();
    run(a);
    VuArray *list = vu_ptr<VuArray>(v->value);
    EXPECT_EQ(int_at(list, 5), 58);
    EXPECT_EQ(int_at(list, 2), 116);
    EXPECT_EQ(vu_int(pop_value(machine())), 5);
    EXPECT_EQ(machine().top, 0u);

    CodeAssembler r;
    VuVariable *w = r.array_var("list", list);
    // Index 3 lies below the limit of 5 but was never set, and reading such an element is fatal.
    r.constant(3).op(OP_push_array_var).ptr(w).op(OP_push_element, {0}).end();
    std::string line = fatal([&] { run(r); });
    EXPECT_NE(line.find(identity(6, 28)), std::string::npos) << line;
    EXPECT_NE(line.find("list: element 3"), std::string::npos) << line;
}

TEST_F(ArrayOpcodeTest, TwoDimensionsWithAFixedInnerLevel) {
    CodeAssembler a;
    VuVariable *g = a.array_var("grid", grid());
    VuVariable *h = a.int_var("h");
    // grid[1][2] = 5; grid[3] = grid[1]; (a view is pushed); next statement; h = grid[3][2]
    a.constant(1).constant(2).op(OP_push_array_var).ptr(g).constant(9).op(OP_assign_element, {0}).op(OP_pop);
    // Subscripts are pushed outermost first, row 1 then column 2. This store replaces the 9, so
    // the 5 read at the end also proves the overwrite.
    a.constant(1).constant(2).op(OP_push_array_var).ptr(g).constant(5).op(OP_assign_element, {0}).op(OP_pop);
    a.constant(3).op(OP_push_array_var).ptr(g);
    // One subscript on a two-level array yields a whole row, pushed as a view.
    a.constant(1).op(OP_push_array_var).ptr(g).op(OP_push_element, {1});
    a.op(OP_assign_element, {1}).op(OP_pop);
    uint32_t marker = a.here();
    // The marker begins a new statement, which releases the row view; the check for an empty
    // scratch list depends on it.
    a.op(OP_source_line, {2});
    a.constant(3).constant(2).op(OP_push_array_var).ptr(g).op(OP_push_element, {0});
    a.op(OP_assign_int_var).ptr(h).op(OP_pop).end();
    (void)marker;
    run(a);
    EXPECT_EQ(vu_int(h->value), 5);
    EXPECT_TRUE(machine().scratch.empty());
    VuArray *grid_array = vu_ptr<VuArray>(g->value);
    EXPECT_EQ(grid_array->highest_set, 3);

    CodeAssembler bad;
    VuVariable *g2 = bad.array_var("grid", grid_array);
    bad.constant(1).op(OP_push_array_var).ptr(g2).op(OP_push_element, {3}).end();
    EXPECT_FATAL(9, 52, run(bad));
    // Past the fixed inner level: the view made on the way is not leaked.
    CodeAssembler past;
    VuVariable *g3 = past.array_var("grid", grid_array);
    // Row 1 exists, so only the column fails: 4 is one past the last valid index, and the message
    // names the row reached so far.
    past.constant(1).constant(4).op(OP_push_array_var).ptr(g3).op(OP_push_element, {0}).end();
    std::string line = fatal([&] { run(past); });
    EXPECT_NE(line.find(identity(6, 26)), std::string::npos) << line;
    EXPECT_NE(line.find("grid[1]: index 4 is outside 0 to 3"), std::string::npos) << line;
}

TEST_F(ArrayOpcodeTest, StringElementsAppendAndKeepOneReference) {
    CodeAssembler a;
    VuVariable *v = a.array_var("names", string_array());
    a.constant(0).op(OP_push_array_var).ptr(v).string("ab").op(OP_assign_element, {0}).op(OP_pop);
    a.constant(0).op(OP_push_array_var).ptr(v).string("cd").op(OP_op_assign_element, {'+', 0}).op(OP_pop);
    // Reading the element back after the append shows the joined text, and the count of 1 shows
    // that no extra reference stayed behind.
    a.constant(0).op(OP_push_array_var).ptr(v).op(OP_push_element, {0}).end();
    run(a);
    VuString *s = vu_ptr<VuString>(pop_value(machine()));
    EXPECT_STREQ(s->text, "abcd");
    EXPECT_EQ(s->ref_count, 1u);

    CodeAssembler b;
    VuVariable *w = b.array_var("names", vu_ptr<VuArray>(v->value));
    // Strings accept '+' as a compound operator but not '-', which stops the run, so no pop
    // follows.
    b.constant(0).op(OP_push_array_var).ptr(w).string("x").op(OP_op_assign_element, {'-', 0}).end();
    EXPECT_FATAL(9, 55, run(b));
}

TEST_F(ArrayOpcodeTest, WholeArraysCopyAppendAndConcatenate) {
    VuArray *src = int_array();
    for (int i = 0; i < 3; ++i) store_element(src, i, 10 + i);
    CodeAssembler a;
    VuVariable *s = a.array_var("src", src);
    VuVariable *d = a.array_var("dst", int_array());
    // dst = src; dst += src; then push src + dst
    a.op(OP_push_array_var).ptr(d).op(OP_push_array_var).ptr(s).op(OP_assign_element, {1}).op(OP_pop);
    // Appending starts after the highest index, so src lands at 3 to 5 and dst[4] is 11.
    a.op(OP_push_array_var).ptr(d).op(OP_push_array_var).ptr(s).op(OP_op_assign_element, {'+', 1}).op(OP_pop);
    // Three elements of src and then six of dst make nine, so the highest index is 8 and the last
    // element is dst[5], 12.
    a.op(OP_push_array_var).ptr(s).op(OP_push_array_var).ptr(d).op(OP_array_concat).end();
    run(a);
    VuArray *dst = vu_ptr<VuArray>(d->value);
    EXPECT_EQ(dst->highest_set, 5);
    EXPECT_EQ(int_at(dst, 4), 11);
    VuArray *joined = vu_ptr<VuArray>(pop_value(machine()));
    EXPECT_TRUE(array_is_temporary(joined));
    EXPECT_EQ(joined->highest_set, 8);
    EXPECT_EQ(int_at(joined, 8), 12);
    // limitof frees the temporary it is given.
    CodeAssembler l;
    // The temporary is pushed as a bare pointer and is gone after the run, so joined must not be
    // used again or passed to keep.
    l.op(OP_push_word).ptr(joined).op(OP_limitof).end();
    run(l);
    EXPECT_EQ(vu_int(pop_value(machine())), 8);
}

TEST_F(ArrayOpcodeTest, ElementReferenceNamesTheElement) {
    CodeAssembler a;
    VuVariable *v = a.array_var("grid", grid());
    a.constant(2).constant(3).op(OP_push_array_var).ptr(v).op(OP_push_element_ref, {0}).end();
    run(a);
    // The reference is a temporary variable record whose value is the element's address, so a
    // write through it changes the grid. The test owns the record and its name and frees both, the
    // name first because it is reached through the record.
    VuVariable *ref = vu_ptr<VuVariable>(pop_value(machine()));
    EXPECT_STREQ(ref->name, "grid[2][3]");
    EXPECT_EQ(ref->flags, VU_VAR_TEMPORARY_RECORD);
    EXPECT_EQ(ref->type, VU_TYPE_INT | VU_VAR_ELEMENT_POINTER);
    *vu_ptr<int32_t>(ref->value) = 77;  // the element itself, marked set
    VuArray *row = element_array(vu_ptr<VuArray>(v->value), 2, false);
    EXPECT_EQ(int_at(row, 3), 77);
    free_temp_array(row);
    std::free(const_cast<char *>(ref->name));
    std::free(ref);
}

TEST_F(ArrayOpcodeTest, RowAssignmentInsideAProcedureSurvivesItsStatements) {
    // proc p(int row[]) { n = limitof(row) }  p(grid[3] = grid[1]) -- the
    // pushed view is the caller's until the caller's next statement.
    CodeAssembler a;
    VuVariable *g = a.array_var("grid", grid());
    VuVariable *n = a.int_var("n");
    VuVariable *p = a.routine("p", VU_VAR_PROCEDURE, VU_TYPE_INT, {0x10});
    // The procedure's body is laid down first, so the run has to start at entry rather than at the
    // first cell.
    a.enter(p, a.here());
    // A statement begins inside the procedure while the caller's view is still pending; this
    // marker must not release it.
    a.op(OP_source_line, {10});
    a.op(OP_push_slot_array, {1}).op(OP_limitof).op(OP_assign_int_var).ptr(n).op(OP_pop);
    a.op(OP_return).end();
    uint32_t entry = a.here();
    a.constant(1).constant(2).op(OP_push_array_var).ptr(g).constant(4).op(OP_assign_element, {0}).op(OP_pop);
    a.constant(3).op(OP_push_array_var).ptr(g);
    a.constant(1).op(OP_push_array_var).ptr(g).op(OP_push_element, {1});
    // No pop follows: the assigned row stays on the stack as the call's argument.
    a.op(OP_assign_element, {1});
    a.op(OP_call_proc).ptr(p).word(1);
    // Back in the caller, this marker begins its next statement, and only then is the view
    // released.
    a.op(OP_source_line, {20}).end();
    run(a, entry);
    EXPECT_EQ(vu_int(n->value), 2);  // the highest index the copy set
    EXPECT_TRUE(machine().scratch.empty());
}

}  // namespace
