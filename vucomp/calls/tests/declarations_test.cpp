// declare_name: the redeclaration checks, shared indices, initialisers,
// array variables becoming array constants, the dimension limit, and
// external_C names bound to the test library with their records.
#include <gtest/gtest.h>

#include "vucomp/calls/declarations.h"
#include "vucomp/calls/external_libraries.h"
#include "vucomp/calls/routine_descriptors.h"
#include "vucomp/testing/recording_diagnostics.h"
#include "vucomp/constants/array_constants.h"
#include "vucomp/objfile/object_file_writer.h"
#include "vucomp/symbols/symbol_table.h"

namespace {

// Marks a part of a dimension that the declaration leaves out. A level is fixed or growing
// depending on whether its size, the second argument of new_dimension, is given.
constexpr int NOT_GIVEN = VU_DIM_NOT_GIVEN;

// The outer level takes ownership of the inner one, so nested calls read outermost first:
// fixed_level(4, fixed_level(2)) is a table of 4 by 2.
std::unique_ptr<Dimension> fixed_level(int32_t size, std::unique_ptr<Dimension> inner = nullptr) {
    return new_dimension(NOT_GIVEN, size, NOT_GIVEN, std::move(inner), VU_TYPE_INT);
}
// No size is given, so such a level has no fixed extent. Ordinary arrays accept it, while external
// ones are refused with error 34.
std::unique_ptr<Dimension> growing_level(std::unique_ptr<Dimension> inner = nullptr) {
    return new_dimension(NOT_GIVEN, NOT_GIVEN, NOT_GIVEN, std::move(inner), VU_TYPE_INT);
}

class Declarations : public testing::Test {
protected:
    void SetUp() override { reset_all(); }
    void TearDown() override { reset_all(); }
    // All these tables are global and refer to each other by index, so they are cleared together,
    // before and after each test. Fixed expectations such as shared index 0, array value -1 and
    // library index 0 depend on that fresh start.
    static void reset_all() {
        reset_symbol_tables();
        reset_routine_descriptors();
        reset_declarations();
        reset_external_libraries();
        reset_array_constants();
        vuobj::reset_object_file_writer();
        clear_recorded_diagnostics();
    }
    // A name as the lexer defines it inside a declaration of that type.
    static int met(const char *name, int type = TYPE_INT) { return define_symbol(name, type, SYM_UNDEFINED, 0); }
    // The expected type and flags describe the symbol as met() leaves it, and the other two what
    // it is to become. Declaring succeeds when the symbol still matches the expected pair.
    static Declaration as(int type, int flags) {
        Declaration d;
        d.expected_type = type;
        d.expected_flags = SYM_UNDEFINED;
        d.type = type;
        d.flags = flags;
        return d;
    }
};

TEST_F(Declarations, RedeclarationIsError33Or32) {
    int x = met("x");
    EXPECT_TRUE(declare_name(x, as(TYPE_INT, SYM_DECLARED)));
    EXPECT_EQ(get_symbol(x)->flags, SYM_DECLARED);
    // The first call replaced SYM_UNDEFINED with SYM_DECLARED, so the same declaration no longer
    // finds the flags it expects.
    EXPECT_FALSE(declare_name(x, as(TYPE_INT, SYM_DECLARED)));
    EXPECT_EQ(recorded_numbers(), "E33");
    EXPECT_EQ(recorded_diagnostics()[0].text, "x declared again");

    // A name the lexer made with another declaration type is not this one.
    int s = met("s", TYPE_STRING);
    EXPECT_FALSE(declare_name(s, as(TYPE_INT, SYM_DECLARED)));

    clear_recorded_diagnostics();
    // An argument is already known as an int when its declaration is read, so the declaration
    // expects that state and changes the type to string.
    int arg = define_local("a", TYPE_INT, SYM_ARGUMENT, 0);
    Declaration argument = as(TYPE_STRING, SYM_ARGUMENT | SYM_DECLARED);
    argument.expected_type = TYPE_INT;
    argument.expected_flags = SYM_ARGUMENT;
    EXPECT_TRUE(declare_name(arg, argument));
    EXPECT_EQ(get_symbol(arg)->type, TYPE_STRING);
    // The symbol is now a declared string and no longer matches the expected int argument. For
    // arguments the repeat is reported as error 32 instead of 33.
    EXPECT_FALSE(declare_name(arg, argument));
    EXPECT_EQ(recorded_numbers(), "E32");
}

TEST_F(Declarations, SharedIndicesAndInitialisers) {
    int a = met("a"), b = met("b"), c = met("c");
    declare_name(a, as(TYPE_INT, SYM_SHARED));
    declare_name(b, as(TYPE_INT, SYM_SHARED));
    // A shared variable's value is its index, counted from 0 in order of declaration: a gets 0, b
    // gets 1, and the count stands at 2.
    EXPECT_EQ(get_symbol(a)->value, 0);
    EXPECT_EQ(get_symbol(b)->value, 1);
    EXPECT_EQ(shared_variable_count(), 2);

    Declaration init = as(TYPE_INT, SYM_DECLARED | SYM_PERSISTENT);
    init.has_initialiser = true;
    init.initialiser = -12;
    declare_name(c, init);
    // The initialiser becomes the symbol's value directly, and SYM_DECLARED gives way to SYM_ARRAY
    // while SYM_PERSISTENT is kept.
    EXPECT_EQ(get_symbol(c)->value, -12);
    EXPECT_EQ(get_symbol(c)->flags, SYM_PERSISTENT | SYM_ARRAY);
}

TEST_F(Declarations, EveryArrayVariableBecomesAnArrayConstant) {
    int a = met("a"), b = met("b"), f = met("f");
    // The declaration borrows its shape through a raw pointer, so these owners must outlive the
    // declare_name calls; five is used again for the function f.
    std::unique_ptr<Dimension> five = fixed_level(5);
    std::unique_ptr<Dimension> grid = growing_level(fixed_level(3));
    Declaration d = as(TYPE_INT, SYM_DECLARED);
    d.array_shape = five.get();
    declare_name(a, d);
    d.array_shape = grid.get();
    declare_name(b, d);
    EXPECT_EQ(get_symbol(a)->type, type_with_dimensions(TYPE_INT, 1));
    // Array constants are numbered downwards from -1, so a holds -1 and b holds -2. Negative
    // values cannot be mistaken for descriptor indices, which start at 1.
    EXPECT_EQ(get_symbol(a)->value, -1);
    EXPECT_EQ(get_symbol(a)->flags, SYM_ARRAY);
    EXPECT_EQ(get_symbol(b)->type, type_with_dimensions(TYPE_INT, 2));
    EXPECT_EQ(get_symbol(b)->value, -2);
    EXPECT_EQ(array_constant_count(), 2u);

    // A function returning an array keeps only the type.
    Declaration func = as(TYPE_INT, SYM_FUNCTION);
    func.array_shape = five.get();
    declare_name(f, func);
    EXPECT_EQ(get_symbol(f)->type, type_with_dimensions(TYPE_INT, 1));
    EXPECT_EQ(get_symbol(f)->flags, SYM_FUNCTION);
    // The count is still 2, so declaring the function created no storage for its array result.
    EXPECT_EQ(array_constant_count(), 2u);
}

TEST_F(Declarations, FourDimensionsIsUserError18) {
    int a = met("deep");
    // Four levels are one more than the three sizes that an external declaration record has room
    // for.
    std::unique_ptr<Dimension> four = fixed_level(2, fixed_level(2, fixed_level(2, fixed_level(2))));
    Declaration d = as(TYPE_INT, SYM_DECLARED);
    d.array_shape = four.get();
    EXPECT_EXIT(declare_name(a, d), testing::ExitedWithCode(255), "fatal 3/6/18: deep ");
}

TEST_F(Declarations, ExternalNamesGetTheirDeclarationRecords) {
    // The test library is the first one registered, so it has index 0, the value expected in the
    // record below.
    parse_extern_libs(EXTERN_TEST_LIB);
    int routine = met("ext_routine"), datum = met("ext_value"), buffer = met("names", TYPE_STRING);
    int erp = met("VuErpLogon");

    declare_name(routine, as(TYPE_INT, SYM_EXTERNAL_C | SYM_DECLARED | SYM_FUNCTION));
    const SymbolNode *node = get_symbol(routine);
    EXPECT_EQ(node->flags, SYM_EXTERNAL_C | SYM_UNDEFINED | SYM_FUNCTION) << "0x40 traded for 0x80";
    EXPECT_EQ(lookup_symbol("ext_routine"), routine);
    EXPECT_EQ(get_symbol(routine)->flags & SYM_DECLARED, 0) << "a later use keeps it external";
    // For an external name the symbol's value is the index of its declaration record, counted from
    // 1, and the library index is read from there.
    EXPECT_EQ(external_declaration(node->value).library_index, 0);

    // Without SYM_FUNCTION or SYM_PROCEDURE the name is declared as a datum. A plain int has no
    // fixed string length, so the record keeps 0.
    declare_name(datum, as(TYPE_INT, SYM_EXTERNAL_C | SYM_DECLARED));
    EXPECT_EQ(external_declaration(get_symbol(datum)->value).string_length, 0);

    std::unique_ptr<Dimension> table = fixed_level(4, fixed_level(2));
    Declaration strings = as(TYPE_STRING, SYM_EXTERNAL_C | SYM_DECLARED);
    strings.array_shape = table.get();
    strings.string_length = 40;
    // Not in the library: the name must exist there, so this one stops.
    EXPECT_EXIT(declare_name(buffer, strings), testing::ExitedWithCode(255), "fatal 3/6/133: .*names");

    // The flag must be clear at this point, or the check after the next declaration would not show
    // that declaring a VuErp name sets it.
    EXPECT_EQ(vuobj::compiled_feature_flags() & vuobj::FEATURE_VUERP, 0u);
    // The test library exports VuErpLogon too, so the name can be found through the "-e" list when
    // the install root has no library of its own.
    declare_name(erp, as(TYPE_INT, SYM_EXTERNAL_C | SYM_DECLARED | SYM_PROCEDURE));
    EXPECT_NE(vuobj::compiled_feature_flags() & vuobj::FEATURE_VUERP, 0u);
    EXPECT_EQ(recorded_numbers(), "");
}

TEST_F(Declarations, ExternalArraysNeedFixedSizes) {
    parse_extern_libs(EXTERN_TEST_LIB);
    // The library defines ext_value as an int, but a lookup by name carries no type, so the test
    // can declare it as a 4 by 2 table of 40-character strings.
    int fixed = met("ext_value", TYPE_STRING);
    std::unique_ptr<Dimension> table = fixed_level(4, fixed_level(2));
    Declaration d = as(TYPE_STRING, SYM_EXTERNAL_C | SYM_DECLARED);
    d.array_shape = table.get();
    d.string_length = 40;
    declare_name(fixed, d);
    const SymbolNode *node = get_symbol(fixed);
    EXPECT_EQ(node->type, type_with_dimensions(TYPE_STRING, 2));
    const ExternalDeclaration &record = external_declaration(node->value);
    EXPECT_EQ(record.dimension_count, 2);
    EXPECT_EQ(record.dimension_sizes[0], 4);
    EXPECT_EQ(record.dimension_sizes[1], 2);
    EXPECT_EQ(record.string_length, 40);
    EXPECT_EQ(array_constant_count(), 0u) << "external storage is not an array constant";

    // Forgetting just the symbols lets ext_value be declared a second time, while the library
    // stays registered for the lookup.
    reset_symbol_tables();
    int growing = met("ext_value");
    // The outer level is fixed and the inner one is not, so the error appears only if the check
    // goes past the outermost dimension.
    std::unique_ptr<Dimension> open_ended = fixed_level(4, growing_level());
    Declaration g = as(TYPE_INT, SYM_EXTERNAL_C | SYM_DECLARED);
    g.array_shape = open_ended.get();
    declare_name(growing, g);
    EXPECT_EQ(recorded_numbers(), "E34");
    EXPECT_EQ(recorded_diagnostics()[0].text, "External array ext_value needs a fixed size in every dimension");
}

}  // namespace
