// The built-in table: by built-in number minus 1, each entry the stub that
// stops the user with program error 30 until a module installs the real one.
#include "vuplayer/engine/machine/builtin_table.h"

#include <array>

#include "formats/vu/vu_numberings.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"

namespace {

VuWord missing_builtin(VuBuiltinCall &call) {
    program_error(30, call.symbol && call.symbol->name ? call.symbol->name : "?");
}

std::array<BuiltinHandler, BUILTIN_TABLE_SIZE> &table() {
    static std::array<BuiltinHandler, BUILTIN_TABLE_SIZE> entries = [] {
        std::array<BuiltinHandler, BUILTIN_TABLE_SIZE> t;
        t.fill(&missing_builtin);
        return t;
    }();
    return entries;
}

}  // namespace

BuiltinHandler builtin_handler(int number) {
    if (number < BUILTIN_NUMBER_FIRST || number > BUILTIN_NUMBER_LAST) return nullptr;
    return table()[number - 1];
}

void set_builtin_handler(int number, BuiltinHandler handler) {
    if (number >= BUILTIN_NUMBER_FIRST && number <= BUILTIN_NUMBER_LAST && handler != nullptr)
        table()[number - 1] = handler;
}
