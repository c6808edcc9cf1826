// The symbol lists: numbering, lookup order, the undefined-to-declared flag
// change, removal, moving a global to the locals and the written-globals
// walk with its guards.
#include <gtest/gtest.h>

#include "vucomp/symbols/symbol_table.h"

namespace {

// The lists, the name index, the boundary and the walk cursor are statics of symbol_table.cpp, so
// they outlive a test. Clearing them on both sides of each test lets the bodies expect exact
// indices such as 1 and -1 whatever ran before.
class SymbolTable : public testing::Test {
protected:
    void SetUp() override { reset_symbol_tables(); }
    void TearDown() override { reset_symbol_tables(); }
};

TEST_F(SymbolTable, NumberingAndLookupOrder) {
    EXPECT_EQ(define_symbol("a", TYPE_INT, SYM_DECLARED, 0), 1);
    EXPECT_EQ(define_symbol("b", TYPE_NONE, SYM_DECLARED, 0), 2);
    // A second definition of a name is a new node, not an update: the name index now holds 1 and 3
    // for "a", and a lookup takes the last of them.
    EXPECT_EQ(define_symbol("a", TYPE_STRING, SYM_DECLARED, 5), 3);
    EXPECT_EQ(get_symbol(2)->type, 0) << "type 13 means no type and is stored as 0";
    EXPECT_EQ(global_count(), 3);
    // The newest global of a name wins; a local shadows every global.
    EXPECT_EQ(lookup_symbol("a"), 3);
    EXPECT_EQ(define_local("a", TYPE_INT, SYM_ARGUMENT, 0), -1);
    EXPECT_EQ(define_local("c", TYPE_INT, SYM_DECLARED, 0), -2);
    // A local may repeat a name too. Positions 1 and 3 are both "a"; the search runs down from the
    // newest, stops at position 3 and negates it to -3.
    EXPECT_EQ(define_local("a", TYPE_STRING, SYM_DECLARED, 0), -3);
    EXPECT_EQ(lookup_symbol("a"), -3);
    EXPECT_EQ(lookup_symbol("c"), -2);
    EXPECT_EQ(lowest_local_index(), -3);
    EXPECT_EQ(lookup_symbol("nothing"), 0);
    EXPECT_EQ(lookup_symbol(""), 0);
    free_locals();
    // With the locals gone the same name reaches global 3 again, since shadowing never altered the
    // global.
    EXPECT_EQ(lookup_symbol("a"), 3);
    EXPECT_EQ(lookup_symbol("c"), 0);
    EXPECT_EQ(define_local("d", TYPE_INT, SYM_DECLARED, 0), -1) << "numbering starts again";
}

// Defining the name counts as its first use, so one lookup is enough: 0x80 is cleared and 0x40
// set. The external_C name keeps both its bits, and a local is returned before the flag code is
// reached.
TEST_F(SymbolTable, SecondUseOfAnUndefinedNameMarksItDeclared) {
    int x = define_symbol("x", TYPE_INT, SYM_UNDEFINED, 0);
    int ext = define_symbol("ext", TYPE_INT, SYM_UNDEFINED | SYM_EXTERNAL_C, 0);
    int local = define_local("y", TYPE_INT, SYM_UNDEFINED, 0);
    EXPECT_EQ(lookup_symbol("x"), x);
    EXPECT_EQ(get_symbol(x)->flags, SYM_DECLARED);
    EXPECT_EQ(lookup_symbol("ext"), ext);
    EXPECT_EQ(get_symbol(ext)->flags, SYM_UNDEFINED | SYM_EXTERNAL_C) << "external_C keeps 0x80";
    EXPECT_EQ(lookup_symbol("y"), local);
    EXPECT_EQ(get_symbol(local)->flags, SYM_UNDEFINED) << "only globals change";
}

// The name index goes from {1, 2} to {1}, then loses its entry, while the list keeps two nodes
// throughout. Later globals therefore never shift.
TEST_F(SymbolTable, RemovalKeepsTheIndexAndUncoversAnOlderName) {
    int older = define_symbol("http_request", 300, SYM_KEYWORD, 0);
    int newer = define_symbol("http_request", 301, SYM_KEYWORD, 0);
    remove_symbol("http_request");
    EXPECT_EQ(global_count(), 2);
    EXPECT_EQ(get_symbol(newer)->name, "");
    EXPECT_EQ(get_symbol(newer)->type, 301);
    EXPECT_EQ(lookup_symbol("http_request"), older);
    remove_symbol("http_request");
    EXPECT_EQ(lookup_symbol("http_request"), 0);
    remove_symbol("never_defined");  // nothing to remove: no effect
    EXPECT_EQ(global_count(), 2);
}

TEST_F(SymbolTable, MakeLocalMovesTheNewestGlobal) {
    define_symbol("g", TYPE_INT, SYM_DECLARED, 0);
    define_local("first", TYPE_INT, SYM_ARGUMENT, 0);
    int arg = define_symbol("arg", TYPE_NONE, SYM_UNDEFINED, 0);
    // Global 2 is popped and becomes the second local, after "first", hence -2. Type, flags and
    // value come from the call, so nothing of the old SYM_UNDEFINED remains; only the name is
    // carried over.
    EXPECT_EQ(make_local(get_symbol(arg), TYPE_STRING, SYM_ARGUMENT, 1), -2);
    EXPECT_EQ(global_count(), 1);
    EXPECT_EQ(lookup_symbol("arg"), -2);
    const SymbolNode *node = get_symbol(-2);
    EXPECT_EQ(node->name, "arg");
    EXPECT_EQ(node->type, TYPE_STRING);
    EXPECT_EQ(node->flags, SYM_ARGUMENT);
    EXPECT_EQ(node->value, 1);
}

TEST_F(SymbolTable, MakeLocalOfAnOlderGlobalIsProgramError239) {
    int old = define_symbol("old", TYPE_INT, SYM_DECLARED, 0);
    define_symbol("newest", TYPE_INT, SYM_DECLARED, 0);
    // The death test runs the call in a child process, so the exit leaves this process alive. The
    // pattern expects the node passed in to be named before the newest global.
    EXPECT_EXIT(make_local(get_symbol(old), TYPE_INT, SYM_ARGUMENT, 0), testing::ExitedWithCode(255),
                "fatal 3/9/239: .*old.*newest");
}

TEST_F(SymbolTable, IndexOutsideBothListsIsProgramError240) {
    define_symbol("g", TYPE_INT, SYM_DECLARED, 0);
    define_local("l", TYPE_INT, SYM_DECLARED, 0);
    EXPECT_NE(get_symbol(1), nullptr);
    EXPECT_NE(get_symbol(-1), nullptr);
    // With one global and one local, 2 and -2 lie just past each end, and 0 belongs to neither
    // list.
    for (int index : {0, 2, -2}) {
        EXPECT_EXIT(get_symbol(index), testing::ExitedWithCode(255), "fatal 3/9/240: .*" + std::to_string(index));
    }
}

TEST_F(SymbolTable, WrittenGlobalsStopAtTheBoundary) {
    define_symbol("keyword", 300, SYM_KEYWORD, 0);
    define_symbol("_uid", TYPE_INT, SYM_READONLY, 7);
    mark_builtin_boundary();
    // Starting puts the cursor at 2, which is not above the boundary of 2, so the walk ends at
    // once and the cursor returns to 0.
    EXPECT_EQ(next_written_global(1), nullptr) << "nothing defined after the boundary";
    define_symbol("rand", TYPE_INT, SYM_FIXED_BUILTIN, 1);
    define_symbol("x", TYPE_INT, SYM_DECLARED, 0);
    EXPECT_EQ(builtin_boundary(), 2);
    EXPECT_EQ(next_written_global(1)->name, "x");
    EXPECT_EQ(next_written_global(0)->name, "rand");
    EXPECT_EQ(next_written_global(0), nullptr);
    // The walk went 4, 3, then 2, where it returned null and dropped its current node. Asking for
    // an older node after that null is the fatal case, so a caller must stop at the first null.
    EXPECT_EXIT(next_written_global(0), testing::ExitedWithCode(255), "fatal 3/9/241");
}

}  // namespace
