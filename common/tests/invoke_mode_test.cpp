/*
 * Checks the prefix and exact comparisons and the two helpers built on them. Each change of
 * STROVAINVOKE is followed by read_common_settings where it is meant to take effect, because
 * invoke_mode_is looks at the stored values and not at the environment. Both tests end with the
 * variable unset and the settings reread, so nothing carries over.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/invoke_mode.h"
#include "common/settings/common_settings.h"

namespace {

TEST(InvokeMode, PrefixAndExactTests) {
    struct {
        const char *value;
        const char *name;
        int exact;
        int expected;
    } cases[] = {
        {nullptr, "xStrova", 0, 0},
        {"xStrova", "xStrova", 0, 1},
        {"xStrova_1head", "xStrova", 0, 1},
        {"xStrova", "xStrova_1head", 1, 0},
        {"xStrova_1head", "xStrova_1head", 1, 1},
        {"xStrova_1head", "xStrova", 1, 0},
        {"xStro", "xStrova", 0, 0},
        {"XSTROVA", "xStrova", 0, 0},
        {"", "xStrova", 0, 0},
    };
    // "xStro" is shorter than the name and fails, case matters, and a value that is set but empty
    // matches no more than an unset one.
    for (auto &c : cases) {
        if (c.value)
            setenv("STROVAINVOKE", c.value, 1);
        else
            unsetenv("STROVAINVOKE");
        read_common_settings();
        EXPECT_EQ(invoke_mode_is(c.name, c.exact), c.expected)
            << (c.value ? c.value : "(unset)") << " " << c.name << " " << c.exact;
    }
    setenv("STROVAINVOKE", "xStrova_1head", 1);
    read_common_settings();
    // The one-head value satisfies both helpers, since it also begins with "xStrova".
    EXPECT_EQ(invoked_from_xhead(), 1);
    EXPECT_EQ(invoked_from_xhead_1head(), 1);
    setenv("STROVAINVOKE", "xStrova", 1);
    read_common_settings();
    EXPECT_EQ(invoked_from_xhead(), 1);
    EXPECT_EQ(invoked_from_xhead_1head(), 0);
    unsetenv("STROVAINVOKE");
    read_common_settings();
    EXPECT_EQ(invoked_from_xhead(), 0);
}

// The settings are those read at start-up: the environment changed later
// (a script's putenv, a child's set-up) does not change them.
TEST(InvokeMode, SettingIsTheOneReadAtStartUp) {
    setenv("STROVAINVOKE", "xStrova", 1);
    read_common_settings();
    unsetenv("STROVAINVOKE");
    // The stored copy outlives unsetenv; only the next read drops it.
    EXPECT_EQ(invoked_from_xhead(), 1);
    read_common_settings();
    EXPECT_EQ(invoked_from_xhead(), 0);
}

}  // namespace
