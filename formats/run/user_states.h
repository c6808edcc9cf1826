// The user state word at the start of a user's run-segment record: the
// user writes its request there and announces it on the treq pipe; the run
// master serves it by this word, and writes only "not started", and the two
// orders to stop.
#pragma once

#include <cstdint>

namespace upshm {

// Bit 0 is set while the user process exists.
constexpr int32_t kUserStateAliveBit = 0x1;

constexpr int32_t kUserStateNotStarted = 0x1000;  // not started, or gone after a kill
constexpr int32_t kUserStateStarted = 0x1;
constexpr int32_t kUserStateReady = 0x41;
constexpr int32_t kUserStateNextTaskWanted = 0x3;
constexpr int32_t kUserStateFileRequest = 0x101;  // users on agents only
// Two further request states the start alarm counts as waiting users; in
// state 9 the last task assigned is not counted.
constexpr int32_t kUserStateRequest5 = 0x5;
constexpr int32_t kUserStateRequest9 = 0x9;
// The master's orders to stop: once the current task is done, and at once
// (User_term_mode "COMMAND").
constexpr int32_t kUserStateToldToStopAfterTask = 0x11;
constexpr int32_t kUserStateToldToStopNow = 0x21;
constexpr int32_t kUserStateExited = 0x3000;
constexpr int32_t kUserStateExitedAbnormally = 0x5000;

}  // namespace upshm
