// The common library's settings table and the values read from it.
#include "common/settings/common_settings.h"

#include "common/settings/setting_values.h"

namespace {

constexpr std::array kRows = {
#define SETTING ZR_SETTING_ROW
#include "common/settings/common_settings.def"
#undef SETTING
};

SettingValues<kRows.size()> &values() {
    static SettingValues<kRows.size()> table(kRows);
    return table;
}

}  // namespace

void read_common_settings() { values().read(); }

const char *common_setting(CommonSetting which) { return values().value(static_cast<std::size_t>(which)); }
