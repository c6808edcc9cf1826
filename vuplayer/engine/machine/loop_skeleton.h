// The one loop of the machine: the test (before the body, or after it for
// do-while), the body with the status rule for break and continue, the
// step after a body that goes on (a for loop's increment), then the code
// after the loop. The while, for and do-while handlers and the fused
// counted loops differ only in their test, body and step, which inline
// into their copy of the skeleton.
#pragma once

#include <cstdint>

#include "vuplayer/engine/machine/opcode_support.h"

enum class LoopTest { before_body, after_body };

// `test` and `step` say what comes next as after_body does: go_on,
// leave_loop (to the code after the loop) or leave_now (the machine's
// status leaves the loop's handler at once). `body` runs the body.
template <LoopTest At, class Test, class Body, class Step>
[[gnu::always_inline]] inline void run_loop(VuMachine &m, uint32_t end, Test test, Body body, Step step) {
    LoopStep next;
    for (;;) {
        if constexpr (At == LoopTest::before_body)
            if ((next = test()) != LoopStep::go_on) break;
        body();
        if ((next = after_body(m)) != LoopStep::go_on) break;
        if constexpr (At == LoopTest::after_body)
            if ((next = test()) != LoopStep::go_on) break;
        if ((next = step()) != LoopStep::go_on) break;
    }
    if (next == LoopStep::leave_loop) m.pc = end;
}

// A condition block as a loop test: a status it left leaves at once.
inline LoopStep block_test(VuMachine &m, uint32_t condition) {
    bool go = condition_holds(m, condition);
    if (m.status != 0) return LoopStep::leave_now;
    return go ? LoopStep::go_on : LoopStep::leave_loop;
}

// The step of a loop without one.
inline LoopStep no_step() { return LoopStep::go_on; }
