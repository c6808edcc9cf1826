// The handler table by opcode number. The machine's own handlers are
// placed by name through the compiler's opcode enum; every other opcode
// runs through a per-number gate that hands the noted line marker to the
// services first (such handlers may log it), then calls the handler
// installed for the number and looks at the interrupt flag after it (such
// handlers wait: a stop that came meanwhile is acted on before the next
// statement), at first one that names it in program error 78
// (retired opcodes, and those whose module has not installed its handler).
#include <array>
#include <utility>

#include "formats/vu/vu_opcodes.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/machine/code_fusion.h"
#include "vuplayer/engine/machine/opcode_handlers.h"
#include "vuplayer/engine/machine/opcode_support.h"

namespace {

using HandlerTable = std::array<OpcodeHandler, VU_OPCODE_COUNT>;

template <uint32_t N>
void unavailable_opcode(VuMachine &) {
    program_error(78, VU_OPCODES[N].name.data());
}

template <std::size_t... N>
constexpr HandlerTable unavailable_table(std::index_sequence<N...>) {
    return {{&unavailable_opcode<N>...}};
}

// The handlers other modules installed, by number.
HandlerTable &installed() {
    static HandlerTable table = unavailable_table(std::make_index_sequence<VU_OPCODE_COUNT>{});
    return table;
}

template <uint32_t N>
void foreign_opcode(VuMachine &m) {
    hand_over_line(m);
    ++m.foreign_depth;
    installed()[N](m);
    --m.foreign_depth;
    look_at_interrupt(m);
}

template <std::size_t... N>
constexpr HandlerTable foreign_table(std::index_sequence<N...>) {
    return {{&foreign_opcode<N>...}};
}

HandlerTable make_table() {
    HandlerTable table = foreign_table(std::make_index_sequence<VU_OPCODE_COUNT>{});
    table[OP_end] = nullptr;  // the zero word ends a block
#define VU_PLACE_HANDLER(name) table[OP_##name] = &op_##name;
    VU_MACHINE_OPCODES(VU_PLACE_HANDLER)
#undef VU_PLACE_HANDLER
    return table;
}

// What the loader puts in opcode cells.
HandlerTable &handlers() {
    static HandlerTable table = make_table();
    return table;
}

}  // namespace

OpcodeHandler opcode_handler(uint32_t number) { return number < VU_OPCODE_COUNT ? handlers()[number] : nullptr; }

void set_opcode_handler(uint32_t number, OpcodeHandler handler) {
    if (number == OP_end || number >= VU_OPCODE_COUNT || handler == nullptr) return;
    installed()[number] = handler;
    handlers()[number] = foreign_table(std::make_index_sequence<VU_OPCODE_COUNT>{})[number];
}

int opcode_of_handler(OpcodeHandler handler) {
    for (uint32_t n = 0; n < VU_OPCODE_COUNT; ++n)
        if (handlers()[n] == handler || (handler != nullptr && installed()[n] == handler)) return static_cast<int>(n);
    return fused_first_opcode(handler);
}
