// Held stop signals served at a safe point by the phase's handler: an
// interrupt once users exist only warns; before that it ends the program
// with status 1, and a hang-up with -1 (255).
#include <gtest/gtest.h>

#include <signal.h>

#include "platform/msgcat/msgcat.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/run/startup/master_signals.h"

namespace {

class MasterSignals : public ::testing::Test {
protected:
    void SetUp() override {
        mc_set_pid(1);
        reset_master_settings_for_tests();
        reset_master_diagnostics_for_tests();
        install_master_signals();
    }
};

TEST_F(MasterSignals, InterruptOnceUsersExistOnlyWarns) {
    set_master_phase(PHASE_FIRST_USERS);
    raise(SIGINT);
    testing::internal::CaptureStderr();
    master_safe_point();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "RMA-14-053 ZRmaster: interrupt ignored, send the QUIT signal to terminate the run\n");
    EXPECT_EQ(master_warning_count(), 1);
    // Nothing more is pending: a second safe point does nothing.
    master_safe_point();
    EXPECT_EQ(master_warning_count(), 1);
}

TEST_F(MasterSignals, StopSignalsBeforeUsersEndTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        int signal;
        int phase;
        int status;
        const char *text;
    } cases[] = {
        {SIGINT, PHASE_WORKLOAD_READING, 1, "RMA-14-054 ZRmaster: interrupted, terminating\n"},
        {SIGQUIT, PHASE_RUN_STARTED, 1, "RMA-14-054 "},
        {SIGHUP, PHASE_COMMAND_LINE, 255, "RMA-16-040 hang-up signal received"},
    };
    for (const Case &c : cases) {
        EXPECT_EXIT(
            {
                install_master_signals();
                set_master_phase(c.phase);
                raise(c.signal);
                master_safe_point();
            },
            ::testing::ExitedWithCode(c.status), c.text);
    }
}

}  // namespace
