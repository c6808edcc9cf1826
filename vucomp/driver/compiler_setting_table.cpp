// The compiler's settings table and the values read from it.
#include "vucomp/driver/compiler_setting_table.h"

namespace {

constexpr std::array kRows = {
#define SETTING ZR_SETTING_ROW
#include "vucomp/driver/compiler_setting_table.def"
#undef SETTING
};

}  // namespace

void read_compiler_setting_table() { setting_values<kRows>().read(); }

const char *compiler_setting_value(CompilerSetting which) {
    return setting_values<kRows>().value(static_cast<std::size_t>(which));
}
