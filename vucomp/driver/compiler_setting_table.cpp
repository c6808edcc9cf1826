// The compiler's settings table and the values read from it.
#include "vucomp/driver/compiler_setting_table.h"

namespace {

constexpr std::array kRows = {
#define SETTING ZR_SETTING_ROW
#include "vucomp/driver/compiler_setting_table.def"
#undef SETTING
};

SettingValues<kRows.size()> &values() {
    static SettingValues<kRows.size()> table(kRows);
    return table;
}

}  // namespace

void read_compiler_setting_table() { values().read(); }

const char *compiler_setting_value(CompilerSetting which) { return values().value(static_cast<std::size_t>(which)); }
