// The run master's settings table and the values read from it.
#include "runmaster/diagnostics/master_setting_table.h"

namespace {

constexpr std::array kRows = {
#define SETTING ZR_SETTING_ROW
#include "runmaster/diagnostics/master_setting_table.def"
#undef SETTING
};

}  // namespace

void read_master_setting_table() { setting_values<kRows>().read(); }

const char *master_setting_value(MasterSetting which) {
    return setting_values<kRows>().value(static_cast<std::size_t>(which));
}
