// The common library's settings table and the values read from it.
#include "common/settings/common_settings.h"

#include "common/settings/setting_values.h"

namespace {

constexpr std::array kRows = {
#define SETTING ZR_SETTING_ROW
#include "common/settings/common_settings.def"
#undef SETTING
};

}  // namespace

void read_common_settings() { setting_values<kRows>().read(); }

const char *common_setting(CommonSetting which) {
    return setting_values<kRows>().value(static_cast<std::size_t>(which));
}
