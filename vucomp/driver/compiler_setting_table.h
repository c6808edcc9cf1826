// The compiler's settings (compiler_setting_table.def), read once at start-up.
#pragma once

#include "common/settings/setting_values.h"

enum class CompilerSetting {
#define SETTING ZR_SETTING_ENUM
#include "vucomp/driver/compiler_setting_table.def"
#undef SETTING
};

// Reads every compiler setting from the environment now (at start-up).
void read_compiler_setting_table();

// The value read at start-up; null when the setting is unset.
const char *compiler_setting_value(CompilerSetting which);
