// The general built-ins and environment statements called as the machine
// calls them: argument types of bank, the shared-variable wait and its
// argument errors, task_exit, and environment values through the services.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/msgcat/msgcat.h"
#include "platform/vusvc/vusvc.h"
#include "formats/vu/vu_opcodes.h"
#include "vuplayer/engine/builtins/builtin_arguments.h"
#include "vuplayer/engine/builtins/environment_statements.h"
#include "vuplayer/engine/builtins/general_builtins.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/diagnostics/player_state.h"
#include "vuplayer/engine/loader/loaded_script.h"
#include "vuplayer/engine/machine/opcode_handlers.h"
#include "vuplayer/engine/machine/vu_machine.h"
#include "vuplayer/engine/values/vu_bank.h"
#include "tests/fixtures/fatal_capture.h"

namespace {

using zrtest::FatalExit;

// Starts at -1, a value no test passes to user_exit, so a 3 found later must have come through the
// hook below. The hook records the status and returns, which lets the test go on to its checks.
int user_exit_status = -1;
void remembering_exit(int status) { user_exit_status = status; }

// The tests drive the one machine that vu_machine() returns, so state left by one test would be
// seen by the next. SetUp therefore rebuilds the stack and script context, and TearDown clears
// them again.
class BuiltinHandlers : public ::testing::Test {
protected:
    void SetUp() override {
        mc_set_pid(12);
        // Fatal errors arrive as a FatalExit exception, which fatal() catches; this must be in
        // place before a test provokes one.
        set_fatal_exit_handler(zrtest::throw_fatal_exit);
        player_state().phase = PHASE_RUNNING;
        install_general_builtins(remembering_exit);
        install_environment_statements();
        VuMachine &m = vu_machine();
        reset_stack(m);
        m.script = VuScriptContext{};
        // The machine borrows the fixture's records. Shared variable 0 starts at 5, the value the
        // wait tests count on.
        m.script.shared = shared_;
        m.script.shared_count = 2;
        shared_[0] = VuSharedRecord{5, -1, {}};
        shared_[1] = VuSharedRecord{0, -1, {}};
    }
    // The context is emptied because it points at shared_, which dies with the fixture. The stack
    // top is reset for calls that ended in an exception, and the status for the test that leaves
    // VU_STATUS_EXIT behind.
    void TearDown() override {
        VuMachine &m = vu_machine();
        m.top = 0;
        m.status = 0;
        m.script = VuScriptContext{};
    }

    // Calls the built-in with the words and the packed types (five per word).
    VuWord call(std::string_view name, const std::vector<VuWord> &args, const std::vector<uint32_t> &types = {}) {
        VuMachine &m = vu_machine();
        // The arguments start at the old top of the stack, so the handler finds argument i at base
        // + i and the cut back to base drops them all.
        uint32_t base = m.top;
        for (VuWord w : args) push_value(m, w);
        // Rounds up to whole words and adds one, so the vector is never empty: no arguments give 1
        // word, six give 3. Unset codes stay 0, which reads as ARG_INT.
        std::vector<uint32_t> packed((args.size() + 4) / 5 + 1, 0);
        // Six bits per code: index 4 lands at bit 24 of word 0, index 5 at bit 0 of word 1.
        for (std::size_t i = 0; i < types.size(); ++i) packed[i / 5] |= types[i] << (6 * (i % 5));
        VuVariable symbol{name.data(), 0, VU_VAR_BUILTIN, 0};
        VuBuiltinCall c{m, &symbol, base, static_cast<uint32_t>(args.size()), types.empty() ? nullptr : packed.data()};
        VuWord result = builtin_handler(builtin_number(name))(c);
        // The handler leaves its arguments on the stack, so they are dropped here. A fatal error
        // skips this line, and TearDown then resets the top.
        m.top = base;
        return result;
    }

    // Runs the body and returns what it wrote to stderr if it ended in a fatal error. Otherwise
    // the result is a fixed text without a message number, so EXPECT_FATAL fails when no error
    // came.
    template <typename F>
    std::string fatal(F body) {
        ::testing::internal::CaptureStderr();
        bool ended = false;
        try {
            body();
        } catch (const FatalExit &) {
            ended = true;
        }
        // Reached on both paths, because the capture has to be closed before another can begin.
        std::string text = ::testing::internal::GetCapturedStderr();
        return ended ? text : std::string("(no error)");
    }
    // Builds the message number to look for: subset 6 and number 30 give "VUP-36-030".
    static std::string identity(int subset, int number) {
        char text[32];
        std::snprintf(text, sizeof text, "VUP-3%d-%03d", subset, number);
        return text;
    }

    VuSharedRecord shared_[2];
};

// The body becomes a lambda so that it runs inside fatal(). Commas within the parentheses of
// call() do not split the macro's arguments.
#define EXPECT_FATAL(subset, number, body) \
    EXPECT_NE(fatal([&] { body; }).find(identity(subset, number)), std::string::npos)

// Strings and integers are kept in two separate lists, each in argument order: "a", 7, "b", -3
// gives the strings a, b and the integers 7, -3. A variable among the arguments is a fatal error.
TEST_F(BuiltinHandlers, BankTakesIntegersAndStringsInOrder) {
    VuString *a = new_string_copy("a");
    VuString *b = new_string_copy("b");
    VuBank *bank =
        vu_ptr<VuBank>(call("bank", {vu_word_of(a), 7, vu_word_of(b), -3}, {ARG_STRING, ARG_INT, ARG_STRING, ARG_INT}));
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(bank->string_count, 2);
    ASSERT_EQ(bank->int_count, 2);
    EXPECT_STREQ(bank->strings[0]->text, "a");
    EXPECT_STREQ(bank->strings[1]->text, "b");
    EXPECT_EQ(bank->ints[0], 7);
    EXPECT_EQ(bank->ints[1], -3);
    EXPECT_EQ(a->ref_count, 1u);  // held by the bank
    free_bank(bank);
    EXPECT_FATAL(6, 30, call("bank", {1, 2}, {ARG_INT, ARG_VARIABLE}));
}

// A built-in consumes its string arguments: one value passed twice is
// released once (the sanitizer build catches a second release).
TEST_F(BuiltinHandlers, StringArgumentsAreReleasedOnce) {
    VuString *s = new_string_copy("abab");
    EXPECT_EQ(call("strstr", {vu_word_of(s), vu_word_of(s)}), 1);
    VuString *held = new_string_copy("held");
    // The extra reference stands for the variable's hold, so the string survives being consumed by
    // substr; drop_string gives it up at the end.
    retain_string(held);  // a variable's value: it stays
    VuString *r = vu_ptr<VuString>(call("substr", {vu_word_of(held), 2, 2}));
    EXPECT_STREQ(string_text(r), "el");
    EXPECT_STREQ(string_text(held), "held");
    release_string(r);
    drop_string(held);
}

// Old images carry one word of two-bit codes: argument i in bits 2(i - 1).
TEST_F(BuiltinHandlers, OldImagesTwoBitArgumentTypes) {
    VuMachine &m = vu_machine();
    m.script.old_format = true;
    // Two bits per argument, so the four codes start at bits 0, 2, 4 and 6.
    uint32_t word = ARG_INT | (ARG_STRING << 2) | (ARG_VARIABLE << 4) | (ARG_STRING_VARIABLE << 6);
    VuVariable symbol{"bank", 0, VU_VAR_BUILTIN_VARARGS, 0};
    VuBuiltinCall c{m, &symbol, 0, 4, &word};
    EXPECT_EQ(builtin_arg_type(c, 1), ARG_INT);
    EXPECT_EQ(builtin_arg_type(c, 2), ARG_STRING);
    EXPECT_EQ(builtin_arg_type(c, 3), ARG_VARIABLE);
    EXPECT_EQ(builtin_arg_type(c, 4), ARG_STRING_VARIABLE);
    // Both calls use the same machine, so the flag has to be cleared before the six-bit form is
    // read.
    m.script.old_format = false;
    uint32_t packed[2] = {ARG_STRING << 24, ARG_VARIABLE};  // arguments 5 and 6
    VuBuiltinCall d{m, &symbol, 0, 6, packed};
    EXPECT_EQ(builtin_arg_type(d, 5), ARG_STRING);
    EXPECT_EQ(builtin_arg_type(d, 6), ARG_VARIABLE);
    EXPECT_EQ(builtin_arg_type(d, 1), ARG_INT);
}

TEST_F(BuiltinHandlers, WaitAddsTheAmountInsideTheBoundsAndStoresTheValue) {
    // The last field, 0, selects shared_[0], which is why the checks look at that record.
    VuVariable counter{"counter", 0, VU_VAR_SHARED, 0};
    VuVariable seen{"seen", 0, VU_VAR_NOT_ASSIGNED, 0};
    // 5 lies in 1..9: the amount 10 is added and 15 stored.
    EXPECT_EQ(call("wait", {vu_word_of(&counter), 1, 9, 10, 0, vu_word_of(&seen)},
                   {ARG_VARIABLE, ARG_INT, ARG_INT, ARG_INT, ARG_INT, ARG_VARIABLE}),
              1);
    EXPECT_EQ(shared_[0].value, 15);
    EXPECT_EQ(vu_int(seen.value), 15);
    EXPECT_EQ(seen.flags & VU_VAR_NOT_ASSIGNED, 0u);
    // High defaults to low: 15 is not 1, a time-out of 0 gives 0 at once.
    EXPECT_EQ(call("wait", {vu_word_of(&counter), 1, 1, 0, 0}, {ARG_VARIABLE, ARG_INT, ARG_INT, ARG_INT, ARG_INT}), 0);
    // With low alone the range is 15..15; the value meets it, and with no amount given it stays
    // 15.
    EXPECT_EQ(call("wait", {vu_word_of(&counter), 15}, {ARG_VARIABLE, ARG_INT}), 1);
    EXPECT_EQ(shared_[0].value, 15);
}

// Each call breaks one rule: a variable that is not shared, a temporary record, a string as the
// high bound, an integer where the result variable belongs, and a shared variable as that result
// variable.
TEST_F(BuiltinHandlers, WaitArgumentErrors) {
    VuVariable counter{"counter", 0, VU_VAR_SHARED, 0};
    VuVariable plain{"plain", 0, 0, 0};
    VuVariable temporary{"t[1]", 0, VU_VAR_TEMPORARY_RECORD, 0};
    EXPECT_FATAL(6, 34, call("wait", {vu_word_of(&plain), 1}, {ARG_VARIABLE, ARG_INT}));
    EXPECT_FATAL(9, 28, call("wait", {vu_word_of(&temporary), 1}, {ARG_VARIABLE, ARG_INT}));
    EXPECT_FATAL(6, 31, call("wait", {vu_word_of(&counter), 1, 0}, {ARG_VARIABLE, ARG_INT, ARG_STRING}));
    EXPECT_FATAL(6, 35,
                 call("wait", {vu_word_of(&counter), 1, 1, 0, 0, 4},
                      {ARG_VARIABLE, ARG_INT, ARG_INT, ARG_INT, ARG_INT, ARG_INT}));
    EXPECT_FATAL(6, 36,
                 call("wait", {vu_word_of(&counter), 1, 1, 0, 0, vu_word_of(&counter)},
                      {ARG_VARIABLE, ARG_INT, ARG_INT, ARG_INT, ARG_INT, ARG_VARIABLE}));
    // Outside the bounds with no time-out the wait could never end.
    EXPECT_FATAL(6, 70, call("wait", {vu_word_of(&counter), 100}, {ARG_VARIABLE, ARG_INT}));
}

TEST_F(BuiltinHandlers, ExitsEndTheScriptOrTheUser) {
    tss_ivset_str(49, "order.vux");  // _task_file
    ::testing::internal::CaptureStderr();
    call("task_exit", {vu_word_of(new_string_copy("done"))});
    // call() goes straight to the handler and does not look at the machine's status, so user_exit
    // still runs after task_exit has set it.
    call("user_exit", {3, vu_word_of(new_string_copy("bye"))});
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(vu_machine().status, VU_STATUS_EXIT);
    EXPECT_EQ(user_exit_status, 3);
    EXPECT_NE(err.find("Script order.vux exited at user's requrest with message:\ndone\n"), std::string::npos) << err;
    EXPECT_NE(err.find("User exited from Script order.vux with status=3 and message:\nbye\n"), std::string::npos)
        << err;
}

// Runs one environment statement on the variable.
void run_statement(uint32_t opcode, VuVariable *variable) {
    // Stands in for a script of one cell: with pc at 0 the handler reads its operand, the
    // variable, from that cell.
    VuCodeCell cell{};
    cell.pointer = variable;
    VuMachine &m = vu_machine();
    m.script.code = &cell;
    m.script.code_cells = 1;
    m.pc = 0;
    opcode_handler(opcode)(m);
    // The cell is a local, so the machine must not keep its address after the return.
    m.script.code = nullptr;
    m.script.code_cells = 0;
}

TEST_F(BuiltinHandlers, EnvironmentValuesTravelThroughTheServices) {
    tss_init_env();
    VuMachine &m = vu_machine();
    // Delay_dly_scale: services number 33, an int setting.
    VuVariable scale{"Delay_dly_scale", VU_ENV_TYPE_INT, VU_VAR_ENVIRONMENT, 33};
    push_value(m, 40);
    run_statement(OP_env_push, &scale);
    run_statement(OP_env_eval, &scale);
    EXPECT_EQ(vu_int(pop_value(m)), 40);
    // Pop brings back the setting that was in force before the push, so the next eval must not
    // give 40.
    run_statement(OP_env_pop, &scale);
    run_statement(OP_env_eval, &scale);
    EXPECT_NE(vu_int(pop_value(m)), 40);
    VuVariable bad{"Odd", 0, VU_VAR_ENVIRONMENT, 33};
    EXPECT_FATAL(9, 133, run_statement(OP_env_show, &bad));
}

}  // namespace
