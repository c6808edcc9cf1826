/*
 * Compares the stored STROVAINVOKE value with a name, whole or as a prefix; both helpers go
 * through the one test.
 */
#include "common/invoke_mode.h"

#include <cstdlib>
#include <cstring>

#include "common/settings/common_settings.h"

int invoke_mode_is(const char *name, int exact) {
    const char *value = common_setting(CommonSetting::STROVAINVOKE);
    if (value == nullptr) return 0;
    if (exact) return std::strcmp(value, name) == 0;
    // Only the name's length is compared, so "xStrova_1head" matches "xStrova".
    return std::strncmp(value, name, std::strlen(name)) == 0;
}

int invoked_from_xhead() { return invoke_mode_is("xStrova", 0); }

int invoked_from_xhead_1head() { return invoke_mode_is("xStrova_1head", 1); }
