// The command table, the line checks of begin_command, the counting and
// source position it records, and the per-user seed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/msgcat/msgcat.h"
#include "platform/vusvc/vusvc.h"
#include "vuplayer/engine/commands/command_bookkeeping.h"
#include "vuplayer/engine/commands/line_builtins.h"
#include "vuplayer/engine/commands/user_frame_hooks.h"
#include "vuplayer/engine/machine/vu_machine.h"
#include "vuplayer/engine/values/vu_string.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/diagnostics/player_state.h"
#include "vuplayer/engine/diagnostics/readonly_numbers.h"
#include "tests/fixtures/fatal_capture.h"

namespace {

using zrtest::FatalExit;

// Stands in for the running script. The file and line are constants, so a test can tell that
// begin_command took its position from the provider.
bool position(const char **file, int *line) {
    *file = "main.s";
    *line = 17;
    return true;
}

class PlayerBeginCommand : public ::testing::Test {
protected:
    // The player state is shared by the whole process, so each test starts from no lines and a
    // running phase. The fatal handler throws instead of ending the process, which lets a test go
    // on after the error.
    void SetUp() override {
        mc_set_pid(12);
        set_fatal_exit_handler(zrtest::throw_fatal_exit);
        PlayerState &state = player_state();
        state.phase = PHASE_RUNNING;
        state.lines.clear();
        state.current_line = 0;
        state.startup_over = false;
    }
    // Returns what begin_command wrote to stderr. When nothing is fatal the result lacks the
    // message and the caller's search fails. The phase is put back so that the next command starts
    // from a running player.
    std::string failure(int kind) {
        ::testing::internal::CaptureStderr();
        try {
            begin_command(kind);
        } catch (const FatalExit &) {}
        player_state().phase = PHASE_RUNNING;
        return ::testing::internal::GetCapturedStderr();
    }
    void add_line(uint16_t type) {
        DeviceLine line;
        line.name = "line0";
        line.type = type;
        player_state().lines.push_back(line);
        player_state().current_line = 1;
    }
};

// Two numbers, 32 and 70, share the name http_request. Numbers just outside the table, 0 and 88,
// give an empty name rather than null.
TEST_F(PlayerBeginCommand, CommandTable) {
    EXPECT_STREQ(command_name(CMD_send), "send");
    EXPECT_STREQ(command_name(32), "http_request");
    EXPECT_STREQ(command_name(70), "http_request");
    EXPECT_STREQ(command_name(83), "iiop_locate");
    EXPECT_STREQ(command_name(87), "sqlsessionend");
    EXPECT_STREQ(command_name(0), "");
    EXPECT_STREQ(command_name(88), "");
    EXPECT_EQ(command_allowed_types(CMD_emulate), 0xffff);
    EXPECT_EQ(command_allowed_types(CMD_sqlexec), DEVICE_SQLDB | DEVICE_SERVER);
    EXPECT_EQ(command_allowed_types(CMD_satexec), 32);
}

// Three separate refusals: no lines at all (116), lines but none selected (118), and a selected
// line of a type the command doesn't allow (117).
TEST_F(PlayerBeginCommand, LineChecks) {
    EXPECT_NE(failure(CMD_send).find("VUP-36-116: send needs a device line, but the user has none"), std::string::npos);
    add_line(DEVICE_SQLDB);
    // Undoes the selection made by add_line, so the user has a line but no current one.
    player_state().current_line = 0;
    EXPECT_NE(failure(CMD_sqlexec).find("VUP-36-118: sqlexec needs a device line"), std::string::npos);
    player_state().current_line = 1;
    EXPECT_NE(failure(CMD_http_request).find("VUP-36-117: http_request is not allowed on device line 1"),
              std::string::npos);
}

TEST_F(PlayerBeginCommand, CountsAndTakesTheSourcePosition) {
    add_line(DEVICE_SERVER);
    set_source_position_provider(position);
    // The fixture doesn't reset the counter, so the test compares with its value before the call.
    int before = tss_ivget_int(iv::cmdcnt);
    EXPECT_EQ(begin_command(CMD_http_request), 0);
    EXPECT_EQ(tss_ivget_int(iv::cmdcnt), before + 1);
    EXPECT_STREQ(tss_ivget_str(iv::source_file), "main.s");
    EXPECT_EQ(tss_ivget_int(iv::lineno), 17);
    EXPECT_EQ(current_command_kind(), CMD_http_request);
    EXPECT_EQ(tee_data()->command_kind, CMD_http_request);
    // The provider is global; left in place it would feed main.s and 17 to later tests.
    set_source_position_provider(nullptr);
}

// The machine's provider: in an image with source positions the command's
// first operand cells are its position, and the command steps over them;
// in other images nothing is taken.
TEST_F(PlayerBeginCommand, TakesThePositionOperandOfImagesThatCarryOne) {
    add_line(DEVICE_SERVER);
    set_source_position_provider(running_source_position);
    VuString *file = new_string_copy("old.s");
    // Cell 0 is left empty and the machine starts at cell 1. Cells 1 and 2 hold the file and line,
    // and cell 3 is the operand that must still be there for the command itself.
    VuCodeCell code[4] = {};
    code[1].pointer = file;
    code[2].word = 42;
    code[3].word = 11;  // the command's own operand
    VuMachine &m = vu_machine();
    // The machine is shared too, so its script is saved here and put back at the end, before the
    // local code array goes away.
    VuScriptContext saved = m.script;
    m.script = VuScriptContext{};
    m.script.code = code;
    m.script.code_cells = 4;
    m.script.source_positions = true;
    m.pc = 1;
    // Zeroed first, so that finding 42 later proves this call set it.
    tss_ivset_int(iv::lineno, 0);
    begin_command(CMD_sock_send);
    // From 1 the counter moves over the two position cells to 3, where next_operand finds 11.
    EXPECT_EQ(m.pc, 3u);
    EXPECT_EQ(next_operand(m), 11);
    EXPECT_EQ(tss_ivget_int(iv::lineno), 42);
    EXPECT_STREQ(tss_ivget_str(iv::source_file), "old.s");

    // Without source positions the same cell 3 is an ordinary operand: the counter must stay, and
    // the line number keeps the 42 of the earlier command.
    m.script.source_positions = false;
    m.pc = 3;
    begin_command(CMD_sock_send);
    EXPECT_EQ(m.pc, 3u);
    EXPECT_EQ(tss_ivget_int(iv::lineno), 42);
    m.script = saved;
    set_source_position_provider(nullptr);
    release_string(file);
}

// Covers both ends: without a line the builtin is fatal, and with one it returns the line's name.
// The second part goes through the handler table, which needs install_line_builtins first.
TEST_F(PlayerBeginCommand, GetLineReturnsTheDeviceName) {
    VuBuiltinCall call{vu_machine(), nullptr, 0, 0, nullptr};
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(builtin_get_line(call), FatalExit);
    player_state().phase = PHASE_RUNNING;
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("VUP-36-116: get_line() needs a device line"),
              std::string::npos);
    add_line(DEVICE_GPD);
    player_state().lines[0].name = "/opt/gpd0";
    install_line_builtins();
    VuString *name = vu_ptr<VuString>(builtin_handler(69)(call));
    EXPECT_STREQ(string_text(name), "/opt/gpd0");
    // The string came from the builtin with a reference that the test has to give back.
    release_string(name);
}

TEST(PlayerUserSeed, PerUserSeedsWrapLike32BitArithmetic) {
    EXPECT_EQ(user_seed(3, 1, true), 19527);
    EXPECT_EQ(user_seed(3, 1, false), 1);
    // The product is 3834000000, too big for a signed 32-bit number, and wraps to -460967296. It
    // is computed unsigned because signed overflow is undefined in C++.
    EXPECT_EQ(user_seed(0, 200000, true), static_cast<int32_t>(200000u * 19170u));
}

// The 3.3/3.4 flag switches on only the old receive, release 2 switches on both, and 3.5 neither.
// The switches are derived values, so each change of the flags needs a new call of
// derive_compat_switches.
TEST(PlayerCompatSwitches, OldReleaseAndOldReceive) {
    PlayerState &state = player_state();
    state.compat_flags = COMPAT_R33_34;
    derive_compat_switches();
    EXPECT_FALSE(state.old_release);
    EXPECT_TRUE(state.old_receive);
    state.compat_flags = COMPAT_R2;
    derive_compat_switches();
    EXPECT_TRUE(state.old_release && state.old_receive);
    state.compat_flags = COMPAT_R35;
    derive_compat_switches();
    EXPECT_FALSE(state.old_release || state.old_receive);
    state.compat_flags = 0;
}

}  // namespace

namespace {

// Kept at namespace level so that steps without captures can record their calls here.
std::vector<std::string> frame_calls;

// Script-start steps run in the order they were added, each once a
// script start (log_script_event('b') runs them after its event); a step
// added twice runs once.
TEST(PlayerFrameHooks, ScriptStartStepsRunInTheirOrder) {
    add_script_start_hook([] { frame_calls.push_back("first"); });
    UserFrameHook second = [] { frame_calls.push_back("second"); };
    // Held in a variable so that both adds pass the same step; two lambdas with equal bodies would
    // be two different steps.
    add_script_start_hook(second);
    add_script_start_hook(second);
    // A null step is ignored, as the two recorded calls below show.
    add_script_start_hook(nullptr);
    run_script_start_hooks();
    EXPECT_EQ(frame_calls, (std::vector<std::string>{"first", "second"}));
    run_script_start_hooks();
    // Running doesn't use up the steps: the second run adds two more calls to the first two.
    EXPECT_EQ(frame_calls.size(), 4u);
}

}  // namespace
