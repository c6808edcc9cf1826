// Declarations: types and flags of each declaration form, initialisers,
// array shapes and their constants, and the declaration errors.
#include <gtest/gtest.h>

#include <cstring>

#include "vucomp/constants/array_constants.h"
#include "vucomp/constants/string_pool.h"
#include "vucomp/grammar/tests/grammar_fixture.h"
#include "vucomp/symbols/symbol_table.h"

namespace {

// Compiles short scripts through the fixture and inspects what the declarations left behind:
// symbol types, flags and values, the array constants and the printed errors. An empty result from
// compile means that nothing was reported.
class DeclarationCode : public GrammarTest {};

TEST_F(DeclarationCode, ScalarFormsAndInitialisers) {
    // One script covers a negative initialiser, a list of names, adjacent string literals that
    // join into one, and two shared variables in one declaration.
    EXPECT_EQ(compile("int a = -5, b; string s = \"x\" \"y\"; persistent int p; shared int h, k;\n"), "");
    const SymbolNode *a = get_symbol(sym("a"));
    EXPECT_EQ(a->type, TYPE_INT);
    EXPECT_EQ(a->value, -5);
    EXPECT_EQ(a->flags, SYM_ARRAY);  // (0x40 & 0x3f) | 0x2000: holds its initial value
    EXPECT_EQ(get_symbol(sym("b"))->flags, SYM_DECLARED);
    const SymbolNode *s = get_symbol(sym("s"));
    EXPECT_EQ(s->type, TYPE_STRING);
    EXPECT_STREQ(string_text(s->value), "xy");
    EXPECT_EQ(get_symbol(sym("p"))->flags, SYM_PERSISTENT | SYM_DECLARED);
    EXPECT_EQ(get_symbol(sym("h"))->flags, SYM_SHARED);
    EXPECT_EQ(get_symbol(sym("h"))->value, 0);
    // A shared variable's value is its number in order of declaration, so h gets 0 and k gets 1.
    EXPECT_EQ(get_symbol(sym("k"))->value, 1);
}

TEST_F(DeclarationCode, ArrayShapesGiveDimensionRecords) {
    struct Case {
        const char *script;
        int dimensions;
        int32_t initial, limit, step;  // of the outermost level
    } cases[] = {
        {"int v[3];\n", 1, 3, 3, 0},
        {"int v[2..];\n", 1, 2, 0x7fffffff, 16},
        {"int v[1..9, 4];\n", 1, 1, 9, 4},
        {"string v[][5];\n", 2, 0, 0x7fffffff, 16},
    };
    for (const Case &c : cases) {
        // Each script declares v again and expects constant -1, so every case has to start from
        // fresh tables.
        SetUp();
        EXPECT_EQ(compile(c.script), "") << c.script;
        const SymbolNode *node = get_symbol(sym("v"));
        EXPECT_EQ(type_dimensions(node->type), c.dimensions) << c.script;
        // Array constants are numbered downwards from -1, so the first one made is -1.
        EXPECT_EQ(node->value, -1) << c.script;
        // The constant's data starts with its dimension records.
        ASSERT_GE(array_data().size(), sizeof(VuArrayDimensionRecord));
        VuArrayDimensionRecord record;
        // Copied out because the data is a plain byte buffer, which need not be aligned for the
        // record.
        std::memcpy(&record, array_data().data(), sizeof record);
        EXPECT_EQ(record.initial_size, c.initial) << c.script;
        // Without an upper bound the limit is 0x7fffffff and the growth step 16; [3] fixes both
        // sizes at 3 with step 0.
        EXPECT_EQ(record.limit, c.limit) << c.script;
        EXPECT_EQ(record.growth_step, c.step) << c.script;
    }
}

TEST_F(DeclarationCode, ArrayInitialiserBecomesTheVariablesConstant) {
    // A repeat count inside a list keeps the list's constant context.
    EXPECT_EQ(compile("int v[4] = {7, 8:2}; string w[] = {\"a\":1, \"b\"};\n"), "");
    EXPECT_EQ(array_constant_count(), 2u);
    // The constants follow the order of declaration: v holds -1 and w holds -2.
    EXPECT_EQ(get_symbol(sym("v"))->value, -1);
    EXPECT_EQ(get_symbol(sym("w"))->value, -2);
    EXPECT_EQ(array_constant_object(-1).highest_set, 2);  // 7, 8, 8
    // "a":1 stands for a single "a", so "b" lands at index 1.
    EXPECT_EQ(array_constant_object(-2).highest_set, 1);
}

TEST_F(DeclarationCode, DeclarationErrors) {
    struct Case {
        const char *script;
        const char *message;
    } cases[] = {
        {"shared string s;\n", "only integers can be shared"},
        {"shared int h = 1;\n", "a shared variable cannot have an initial value"},
        {"shared int h[3];\n", "arrays cannot be shared"},
        {"string:8 s;\n", "a string length is allowed only in external_C declarations"},
        {"int a; int a;\n", "a declared again"},
        {"persistent func f() { }\n", "a function cannot be persistent"},
        {"shared func f() { }\n", "a function cannot be shared"},
        {"proc p(a) int b; { }\n", "Argument b declared again"},
        {"int proc p() { }\n", "a procedure has no type"},
    };
    // Looks for the message text alone, so numbers and line prefixes can change without breaking
    // these cases.
    for (const Case &c : cases) {
        SetUp();
        std::string printed = compile(c.script);
        EXPECT_NE(printed.find(c.message), std::string::npos) << c.script << " gave: " << printed;
    }
}

TEST_F(DeclarationCode, ReferenceArgumentsAndArrayArguments) {
    // Mixes a scalar and an array reference argument; the expected message must name v, the array.
    std::string printed = compile("proc p(a, v) reference int a; reference int v[]; { a = 1; }\n");
    EXPECT_NE(printed.find("array argument v cannot be passed by reference"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("VUC-35"), std::string::npos) << printed;
}

}  // namespace
