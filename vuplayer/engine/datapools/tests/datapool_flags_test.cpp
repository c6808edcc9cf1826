// The flag groups of datapool_open: a table of call flags and
// configuration flags with the effective flags or the user error each
// gives, and the names the error line carries.
#include <gtest/gtest.h>

#include <string>

#include "platform/msgcat/msgcat.h"
#include "vuplayer/engine/datapools/datapool_flags.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/diagnostics/player_state.h"
#include "tests/fixtures/fatal_capture.h"

namespace {

using namespace vuobj;

using zrtest::FatalExit;

constexpr uint32_t R = DATAPOOL_RANDOM, W = DATAPOOL_WRAP, SH = DATAPOOL_SHARED, P = DATAPOOL_PERSISTENT,
                   SEQ = DATAPOOL_SEQUENTIAL, NW = DATAPOOL_NOWRAP, PR = DATAPOOL_PRIVATE, SHU = DATAPOOL_SHUFFLE;

struct Outcome {
    uint32_t flags = 0;
    int error = 0;  // the user error number, 0 when none
    std::string line;
};

Outcome combine(uint32_t call, uint32_t config) {
    Outcome o;
    ::testing::internal::CaptureStderr();
    try {
        o.flags = combine_datapool_flags(call, config);
    } catch (const FatalExit &) {
        o.line = ::testing::internal::GetCapturedStderr();
        std::size_t at = o.line.find("VUP-36-");
        o.error = at == std::string::npos ? -1 : std::stoi(o.line.substr(at + 7, 3));
        return o;
    }
    ::testing::internal::GetCapturedStderr();
    return o;
}

class DatapoolFlags : public ::testing::Test {
protected:
    void SetUp() override {
        mc_set_pid(12);
        set_fatal_exit_handler(zrtest::throw_fatal_exit);
        player_state().phase = PHASE_RUNNING;
    }
};

TEST_F(DatapoolFlags, GroupsCombineOrConflict) {
    const struct {
        uint32_t call, config, flags;
        int error;
        const char *names;  // a text the error line names
    } cases[] = {
        {0, 0, 0, 0, ""},
        {W, SEQ | SH, W | SEQ | SH, 0, ""},
        {SHU, PR | NW, SHU | PR | NW, 0, ""},
        {P | SEQ, SH, P | SEQ | SH, 0, ""},
        {SH, PR, 0, 42, "SHARED"},
        {SH | PR, 0, 0, 43, "PRIVATE"},
        {SHU, SEQ, 0, 44, "SEQUENTIAL"},
        {R, SHU, 0, 44, "SHUFFLE"},
        {R | SEQ, 0, 0, 43, "SEQUENTIAL"},
        {R | SHU, 0, 0, 43, "SHUFFLE"},
        {SHU | SEQ, 0, 0, 43, "SHUFFLE"},
        {R | SHU | SEQ, 0, 0, 45, "RANDOM"},
        {NW, W, 0, 42, "NOWRAP"},
        {W | NW, 0, 0, 43, "WRAP"},
        {R | P, 0, 0, 43, "PERSISTENT"},
        {R, P, 0, 43, "RANDOM"},  // persistence from the configuration
        {P, R, 0, 43, "RANDOM"},  // random from the configuration
        {P | PR, 0, 0, 43, "PRIVATE"},
        {0, P | PR, 0, 43, "PERSISTENT"},
        {SH | PR | SHU, SEQ, 0, 43, "PRIVATE"},  // sharing is examined before order
    };
    for (const auto &c : cases) {
        Outcome o = combine(c.call, c.config);
        EXPECT_EQ(o.error, c.error) << std::hex << c.call << " with " << c.config << ": " << o.line;
        if (c.error == 0)
            EXPECT_EQ(o.flags, c.flags) << std::hex << c.call << " with " << c.config;
        else
            EXPECT_NE(o.line.find(c.names), std::string::npos) << o.line;
    }
}

}  // namespace
