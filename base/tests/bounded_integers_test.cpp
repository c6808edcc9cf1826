/*
 * Runs the parser over a table of texts, bounds and bases, then checks separately that a failed
 * parse leaves errno as it was.
 */
#include "base/bounded_integers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <optional>

namespace {

// One table row; expected is empty where the text must be refused, which keeps a refusal distinct
// from a parsed 0.
struct Case {
    const char *text;
    long long low, high;
    int base;
    std::optional<long long> expected;
};

TEST(BoundedIntegers, WholeTextWithinBounds) {
    // In the overflow rows the bound equals strtoll's clamped result, so a range check alone would
    // accept them.
    const Case cases[] = {
        {"0", 0, 10, 10, 0},
        {"10", 0, 10, 10, 10},  // the upper bound itself
        {"11", 0, 10, 10, std::nullopt},
        {"-1", 0, 10, 10, std::nullopt},
        {"-5", -5, 5, 10, -5},          // the lower bound itself
        {"", 0, 10, 10, std::nullopt},  // no digits
        {"-", -10, 10, 10, std::nullopt},
        {"7x", 0, 10, 10, std::nullopt},  // something after the digits
        {"7 ", 0, 10, 10, std::nullopt},
        {" +7", 0, 10, 10, 7},  // strtoll's leading form
        {"9223372036854775807", 0, LLONG_MAX, 10, LLONG_MAX},
        {"9223372036854775808", 0, LLONG_MAX, 10, std::nullopt},  // overflow, not clamped
        {"-9223372036854775809", LLONG_MIN, 0, 10, std::nullopt},
        {"ff0000", 0, LLONG_MAX, 16, 0xff0000},
        {"ff", 0, 100, 10, std::nullopt},
        {nullptr, 0, 10, 10, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(zr::parse_bounded_integer(c.text, c.low, c.high, c.base), c.expected);
    }
}

TEST(BoundedIntegers, LeavesTheCallersErrnoAlone) {
    // EAGAIN is neither 0 nor ERANGE, so the last check catches both a leftover reset and a
    // leftover overflow code.
    errno = EAGAIN;
    EXPECT_FALSE(zr::parse_bounded_integer("99999999999999999999", 0, 1));
    EXPECT_EQ(errno, EAGAIN);
}

}  // namespace
