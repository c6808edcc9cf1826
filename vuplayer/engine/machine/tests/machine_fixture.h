// Test fixture of the machine: fatal errors end in an exception that the
// test catches, with the error line captured; a script runs on the
// process's machine from hand-assembled cells.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/msgcat/msgcat.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/diagnostics/player_state.h"
#include "vuplayer/engine/machine/tests/code_assembler.h"
#include "vuplayer/engine/machine/vu_machine.h"
#include "tests/fixtures/fatal_capture.h"

using zrtest::FatalExit;

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        mc_set_pid(12);
        set_fatal_exit_handler(zrtest::throw_fatal_exit);
        player_state().phase = PHASE_RUNNING;
    }
    void TearDown() override {
        VuMachine &m = vu_machine();
        release_scratch_all();
        m.top = 0;
        m.frame = 0;
        m.status = 0;
        m.script = VuScriptContext{};
    }
    void release_scratch_all();

    VuMachine &machine() { return vu_machine(); }
    void run(CodeAssembler &a, uint32_t entry = 0) { run_script(vu_machine(), a.context(entry)); }

    // Runs the call; returns the error line it printed ("" when none).
    template <typename F>
    std::string fatal(F call) {
        int phase = player_state().phase;
        ::testing::internal::CaptureStderr();
        bool ended = false;
        try {
            call();
        } catch (const FatalExit &) {
            ended = true;
        }
        std::string text = ::testing::internal::GetCapturedStderr();
        player_state().phase = phase;
        return ended ? text : std::string();
    }
};

// The identity an error line carries: "VUP-3<subset>-<number>".
inline std::string identity(int subset, int number) {
    char text[32];
    std::snprintf(text, sizeof text, "VUP-3%d-%03d", subset, number);
    return text;
}

#define EXPECT_FATAL(subset, number, call)                                    \
    do {                                                                      \
        std::string line_ = fatal([&] { call; });                             \
        EXPECT_NE(line_.find(identity(subset, number)), std::string::npos)    \
            << "expected " << identity(subset, number) << ", got: " << line_; \
    } while (0)
