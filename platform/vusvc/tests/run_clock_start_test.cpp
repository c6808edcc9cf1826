// A process that never starts the run clock reads run time from its first
// reading, with the time of day at that moment.
#include <gtest/gtest.h>

#include <ctime>

#include "platform/vusvc/vusvc.h"

namespace {

TEST(VusvcRunClock, StartsAtTheFirstReadingWhenNeverStarted) {
    unsigned int now = static_cast<unsigned int>(std::time(nullptr));
    EXPECT_LT(TSSGetTime(), 1000u);
    EXPECT_GE(tss_gettodzero() + 1, now);
    EXPECT_NE(tss_gettimezero(), 0u);
}

}  // namespace
