// The run master's settings (master_setting_table.def), read once at
// start-up; the workload and the run read the values, not the environment.
#pragma once

#include "common/settings/setting_values.h"

enum class MasterSetting {
#define SETTING ZR_SETTING_ENUM
#include "runmaster/diagnostics/master_setting_table.def"
#undef SETTING
};

// Reads every run master setting from the environment now (at start-up).
void read_master_setting_table();

// The value read at start-up; null when the setting is unset.
const char *master_setting_value(MasterSetting which);
