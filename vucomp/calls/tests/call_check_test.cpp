// Call checking against the installed built-ins and against VU routines
// declared here: count rules per kind of routine, the type check from the
// last argument to the first, the 64-argument limit, the fatal cases of a
// name without a descriptor, and the call instruction emitted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vucomp/calls/call_check.h"
#include "vucomp/calls/routine_descriptors.h"
#include "vucomp/testing/recording_diagnostics.h"
#include "vucomp/code/code_buffer.h"
#include "formats/vu/vu_opcodes.h"
#include "vucomp/driver/diagnostics.h"
#include "vucomp/symbols/install_vocabulary.h"

namespace {

// Codes are appended in list order, so the first one becomes argument 1. An empty list leaves argc
// at 0, which stands for a call without arguments.
ArgDescriptor actual_args(const std::vector<uint32_t> &codes) {
    ArgDescriptor d;
    for (uint32_t code : codes) append_arg_code(d, code);
    return d;
}

class CallCheck : public testing::Test {
protected:
    void SetUp() override {
        // Symbols and descriptors are cleared together because symbol values are indices into the
        // descriptor tables. The vocabulary goes in after both resets, which would otherwise wipe
        // the built-in names that the tests look up.
        reset_symbol_tables();
        reset_routine_descriptors();
        install_vocabulary(nullptr);
        compiled_code().clear();
        clear_recorded_diagnostics();
    }
    void TearDown() override {
        reset_symbol_tables();
        reset_routine_descriptors();
        compiled_code().clear();
        clear_recorded_diagnostics();
    }
    static SymbolNode &symbol(const char *name) {
        int index = lookup_symbol(name);
        EXPECT_NE(index, 0) << name;
        return *get_symbol(index);
    }
    // A VU procedure declared with these argument codes.
    static int define_procedure(const char *name, const std::vector<uint32_t> &codes) {
        // The symbol starts with value 0, no descriptor yet, and make_routine_descriptor then
        // attaches one. The result is the symbol's index, not the descriptor's, so callers pass it
        // to get_symbol or emit_call.
        int index = define_symbol(name, TYPE_NONE, SYM_PROCEDURE, 0);
        make_routine_descriptor(*get_symbol(index), actual_args(codes));
        return index;
    }
};

TEST_F(CallCheck, BuiltinCallsFromTheEdgeCaseList) {
    const uint32_t I = ARG_INT, S = ARG_STRING, SA = ARG_STRING_ADDRESS;
    struct Case {
        const char *name;
        std::vector<uint32_t> codes;
        const char *diagnostics;
    };
    // The third column lists the expected diagnostics in the order they are reported: a count
    // error comes first, then type errors from the last argument back to the first. An empty text
    // means that the call is accepted.
    const Case cases[] = {
        {"printf", {}, "E2"},          // it needs its format
        {"printf", {S, I, S, I}, ""},  // variable: more is fine
        {"substr", {S, I}, "E3"},      // fixed: exactly three
        {"substr", {S, I, I, I}, "E3"},
        {"strlen", {I}, "E4"},
        {"strlen", {S}, ""},
        {"sprintf", {SA, S, I}, ""},
        {"sprintf", {S, S}, "E4"},          // the target is a string address
        {"substr", {I, S, S}, "E4 E4 E4"},  // last argument first
        {"substr", {S, S}, "E3 E4"},        // count, then the two it can check
        {"rand", {}, ""},
        {"http_find_values", {S, I, I, 0x11}, ""},
    };
    for (const Case &c : cases) {
        // Each case starts with an empty record, so the numbers compared below come from this one
        // call.
        clear_recorded_diagnostics();
        check_call_args(symbol(c.name), actual_args(c.codes));
        EXPECT_EQ(recorded_numbers(), c.diagnostics) << c.name << " with " << c.codes.size();
    }
}

TEST_F(CallCheck, DiagnosticTextsNameTheRoutineAndCounts) {
    // substr takes a string and two ints, so all three arguments are wrong here. Checking from the
    // last one back puts argument 3 in entry 0 and argument 1 in entry 2.
    check_call_args(symbol("substr"), actual_args({ARG_INT, ARG_STRING, ARG_STRING}));
    ASSERT_EQ(recorded_diagnostics().size(), 3u);
    EXPECT_EQ(recorded_diagnostics()[0].text, "substr: argument 3 has the wrong type");
    EXPECT_EQ(recorded_diagnostics()[2].text, "substr: argument 1 has the wrong type");
    clear_recorded_diagnostics();
    check_call_args(symbol("printf"), actual_args({}));
    EXPECT_EQ(recorded_diagnostics().at(0).text, "printf called with 0 arguments; it needs at least 1");
}

TEST_F(CallCheck, VuRoutineWithAnArgumentTooManyIsOnlyAWarning) {
    int proc = define_procedure("p", {ARG_STRING});
    // The second argument has no declared code to be compared with, so the surplus shows as the
    // count warning alone and no type error follows.
    check_call_args(*get_symbol(proc), actual_args({ARG_STRING, ARG_INT}));
    EXPECT_EQ(recorded_numbers(), "W1");
    EXPECT_EQ(recorded_diagnostics()[0].text, "p called with 2 arguments; it is declared with 1");
    // A warning must leave the error count at zero, since that count changes how later faults are
    // reported, as NameWithoutDescriptorIsFatal shows.
    EXPECT_EQ(error_count(), 0);
    clear_recorded_diagnostics();
    // Too few arguments give the same warning as too many; for a VU routine neither is an error.
    check_call_args(*get_symbol(proc), actual_args({}));
    EXPECT_EQ(recorded_numbers(), "W1");
}

TEST_F(CallCheck, SixtyFiveArgumentsIsError5) {
    std::vector<uint32_t> many(65, ARG_INT);
    int proc = define_procedure("wide", many);
    EXPECT_EQ(recorded_numbers(), "E5") << "declaring 65 arguments";
    EXPECT_EQ(recorded_diagnostics()[0].text, "wide has 65 arguments; at most 64 are allowed");
    clear_recorded_diagnostics();
    // The call passes as many arguments as were declared, so E5 here comes from the limit itself
    // and not from a count mismatch.
    check_call_args(*get_symbol(proc), actual_args(many));
    EXPECT_EQ(recorded_numbers(), "E5") << "calling with 65";
    clear_recorded_diagnostics();
    // Dropping one code gives exactly 64, the largest count allowed. Both the declaration and the
    // call must then leave the record empty.
    many.pop_back();
    int ok = define_procedure("sixty_four", many);
    check_call_args(*get_symbol(ok), actual_args(many));
    EXPECT_EQ(recorded_numbers(), "");
}

TEST_F(CallCheck, NameWithoutDescriptorIsFatal) {
    // Value 0 makes declared_arguments return null, which is the state both fatal cases need.
    int x = define_symbol("x", TYPE_INT, SYM_DECLARED, 0);
    // EXPECT_EXIT runs its statement in a child process, so the exit does not end the test and an
    // error counted there does not carry over to this process.
    EXPECT_EXIT(check_call_args(*get_symbol(x), actual_args({})), testing::ExitedWithCode(255), "fatal 3/9/6: .*x");
    // After a counted error the script is to blame, not the compiler.
    EXPECT_EXIT(
        {
            report_error(33, "x");
            check_call_args(*get_symbol(x), actual_args({}));
        },
        testing::ExitedWithCode(255), "fatal 3/6/16: x ");
}

TEST_F(CallCheck, EmittedCallInstructions) {
    int proc = define_procedure("p", {ARG_INT});
    int strlen_index = lookup_symbol("strlen");
    int printf_index = lookup_symbol("printf");

    ArgDescriptor args = actual_args({ARG_INT});
    // emit_call empties the descriptor it is given, so args is filled afresh before each later
    // call.
    emit_call(*get_symbol(proc), proc, args);
    EXPECT_EQ(args.argc, 0) << "the actual descriptor is freed";
    args = actual_args({ARG_STRING});
    emit_call(*get_symbol(strlen_index), strlen_index, args);
    // Six arguments: two packed words after the count.
    args = actual_args({ARG_STRING, ARG_INT, ARG_INT, ARG_INT, ARG_INT, ARG_STRING});
    emit_call(*get_symbol(printf_index), printf_index, args);

    // The operand after each opcode is the symbol index, followed by the argument count. Only the
    // varargs form adds the packed codes: string is 1 and int is 0, so arguments 1 to 5 pack to 1,
    // and the sixth, a string, starts the second word and makes it 1 as well.
    const std::vector<uint32_t> expected = {
        OP_call_proc,
        static_cast<uint32_t>(proc),
        1,
        OP_call_builtin,
        static_cast<uint32_t>(strlen_index),
        1,
        OP_call_builtin_varargs,
        static_cast<uint32_t>(printf_index),
        6,
        1,
        1,
    };
    EXPECT_EQ(compiled_code().words(), expected);
    EXPECT_EQ(recorded_numbers(), "");
}

TEST_F(CallCheck, ExternalRoutineTakesItsDescriptorFromTheDeclarationRecord) {
    // The new record's index becomes the symbol's value, which is how the argument descriptor
    // later finds its place in the record.
    int ext = define_symbol("ext_routine", TYPE_INT, SYM_FUNCTION | SYM_EXTERNAL_C, add_external_declaration(0, 0));
    // The result is 0 because the codes go into the declaration record and no routine descriptor
    // is created, which the count below confirms.
    EXPECT_EQ(make_routine_descriptor(*get_symbol(ext), actual_args({ARG_INT_ADDRESS})), 0);
    EXPECT_TRUE(external_declaration(get_symbol(ext)->value).has_args);
    EXPECT_EQ(routine_descriptor_count(), 0);

    ArgDescriptor args = actual_args({ARG_INT});
    // An int where an int address is declared gives E4, yet the call instruction is still emitted
    // in full, with no packed codes.
    emit_call(*get_symbol(ext), ext, args);
    EXPECT_EQ(recorded_numbers(), "E4");
    const std::vector<uint32_t> expected = {OP_call_external, static_cast<uint32_t>(ext), 1};
    EXPECT_EQ(compiled_code().words(), expected);
}

}  // namespace
