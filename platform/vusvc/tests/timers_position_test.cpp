// Timers, sync points and the script position.
#include <gtest/gtest.h>

#include <string>

#include "platform/vusvc/vusvc.h"

namespace {

TEST(VusvcTimers, StopNeedsAStartedTimer) {
    EXPECT_EQ(TSSTimerStop("never", 10, 0), -4);
    EXPECT_EQ(TSSTimerStart("t1", 100), 0);
    EXPECT_EQ(TSSTimerStart("t2", -1), 0);  // a negative time is now
    EXPECT_EQ(TSSTimerStop("t1", 250, 0), 0);
    // The first stop ends the timer, so a second one fails with -4, the same code as for a name
    // that was not started.
    EXPECT_EQ(TSSTimerStop("t1", 260, 0), -4);  // stopped once
    EXPECT_EQ(TSSTimerStop("t2", -1, 0), 0);
    EXPECT_EQ(TSSTimerStop(nullptr, 0, 0), -4);
    char text[TSS_ERROR_TEXT_SIZE];
    TSSErrorDetail(text, nullptr);
    // The error text must print a null name as "(null)" and not pass the null pointer on to string
    // formatting.
    EXPECT_NE(std::string(text).find("(null)"), std::string::npos);
}

TEST(VusvcTimers, SyncPointNeedsAName) {
    EXPECT_EQ(TSSSyncPoint("gate"), 0);
    EXPECT_NE(TSSSyncPoint(""), 0);
    EXPECT_NE(TSSSyncPoint(nullptr), 0);
}

TEST(VusvcPosition, KeepsTheFileUntilANewOneIsGiven) {
    char *file = nullptr;
    int line = -1;
    EXPECT_EQ(TSSPositionSet("script.s", 12), 0);
    EXPECT_EQ(TSSPositionSet(nullptr, 14), 0);  // same file
    EXPECT_EQ(TSSPositionGet(&file, &line), 0);
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file, "script.s");
    EXPECT_EQ(line, 14);
    // A negative line and an overlong file name are both refused with -4. Neither may change half
    // of the position: the read below must still give script.s and 14, as set by the two good
    // calls.
    EXPECT_EQ(TSSPositionSet("other.s", -1), -4);
    EXPECT_EQ(TSSPositionSet(std::string(2000, 'f').c_str(), 1), -4);
    TSSPositionGet(&file, &line);
    EXPECT_STREQ(file, "script.s");
    EXPECT_EQ(line, 14);
}

}  // namespace
