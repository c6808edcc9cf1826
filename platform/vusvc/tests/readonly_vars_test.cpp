// Read-only variables: integer and text numbers, their bounds, copies of
// texts, wrap-around adjustment and what a re-initialisation keeps.
#include <gtest/gtest.h>

#include <string>

#include "platform/vusvc/vusvc.h"

namespace {

TEST(VusvcReadOnlyVars, IntegersAndTextsByNumber) {
    tss_init_ivs();
    EXPECT_EQ(tss_ivset_int(5, 41), 0);
    EXPECT_EQ(tss_ivadj_int(5, 1), 42);
    EXPECT_EQ(tss_ivget_int(5), 42);
    std::string command = "send this";
    EXPECT_EQ(tss_ivset_str(46, command.c_str()), 0);
    // The new text is shorter and reuses the string's buffer, so a service that kept the caller's
    // pointer would now read back "released" instead of the first text.
    command.assign("released");  // the caller frees its text
    EXPECT_STREQ(tss_ivget_str(46), "send this");
    EXPECT_EQ(tss_ivset_str(46, nullptr), 0);
    EXPECT_EQ(tss_ivget_str(46), nullptr);
    EXPECT_EQ(tss_ivset_int(45, 0x7FFFFFFF), 0);
    // 0x7FFFFFFF + 1 must give the lowest 32-bit integer, not an error or a value held at the
    // maximum.
    EXPECT_EQ(tss_ivadj_int(45, 1), static_cast<int>(0x80000000u));  // VU integers wrap
}

// The codes tell the mistakes apart: -1 for a number out of range, -2 for a text used as an
// integer and -3 for an integer used as a text. The good call must stay last, since it shows that
// a success clears the error left by the row before.
TEST(VusvcReadOnlyVars, WrongNumbersAndKindsAreProgramErrors) {
    struct Case {
        const char *what;
        int (*call)();
        int code;
    } cases[] = {
        {"set 61", [] { return tss_ivset_int(61, 1); }, -1},
        {"set -1", [] { return tss_ivset_int(-1, 1); }, -1},
        {"get 99", [] { return tss_ivget_int(99); }, -1},
        {"int into a text", [] { return tss_ivset_int(46, 1); }, -2},
        {"get a text as int", [] { return tss_ivget_int(60); }, -2},
        {"adjust a text", [] { return tss_ivadj_int(50, 1); }, -2},
        {"text into an int", [] { return tss_ivset_str(5, "x"); }, -3},
        {"get an int as text", [] { return tss_ivget_str(4) == nullptr ? 0 : 1; }, -3},
        {"a good call clears it", [] { return tss_ivget_int(0); }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The result is ignored because a getter's return value can't be told from a stored value;
        // the error detail is what counts. The detail size must be 0 exactly when the code is 0.
        c.call();
        char text[TSS_ERROR_TEXT_SIZE];
        int size = -1;
        EXPECT_EQ(TSSErrorDetail(text, &size), c.code);
        EXPECT_EQ(size == 0, c.code == 0);
    }
}

TEST(VusvcReadOnlyVars, ReinitialisationKeepsTheUsersOwnValues) {
    tss_ivset_int(6, 12);
    tss_ivset_int(10, 1);
    tss_ivset_int(0, 999);
    tss_ivset_str(49, "task.s");
    tss_ivset_str(57, "8.5");
    tss_ivset_str(59, "host1");
    tss_ivset_str(47, "response");
    // Variables 6, 10, 49, 57 and 59 must survive this call, while 0 and 47 must go back to 0 and
    // null. Both kinds are set beforehand so that each outcome is visible.
    tss_init_ivs();
    EXPECT_EQ(tss_ivget_int(6), 12);
    EXPECT_EQ(tss_ivget_int(10), 1);
    EXPECT_EQ(tss_ivget_int(0), 0);
    EXPECT_STREQ(tss_ivget_str(49), "task.s");
    EXPECT_STREQ(tss_ivget_str(57), "8.5");
    EXPECT_STREQ(tss_ivget_str(59), "host1");
    EXPECT_EQ(tss_ivget_str(47), nullptr);
}

}  // namespace
