// The common library's own settings (common_settings.def), read once.
#pragma once

#include "common/settings/setting_values.h"

enum class CommonSetting {
#define SETTING ZR_SETTING_ENUM
#include "common/settings/common_settings.def"
#undef SETTING
};

// Reads every common setting from the environment now; each program does so
// at start-up.
void read_common_settings();

// The value read at start-up; null when the setting is unset.
const char *common_setting(CommonSetting which);
