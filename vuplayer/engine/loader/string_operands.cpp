// A small walk over each run of instructions that nothing enters from
// elsewhere, keeping the kinds of the values it saw pushed (integer or
// string) on top of the value stack; any instruction it does not model, and
// every place that control may enter, forgets them. So only a value whose
// kind the code shows right there is judged, and compiled code, which never
// mixes the kinds, always passes.
#include "vuplayer/engine/loader/string_operands.h"

#include "formats/vu/vu_opcodes.h"
#include "vuplayer/engine/loader/load_error.h"

namespace {

enum class Kind : uint8_t { integer, string };

// What an instruction does to the values on top: how many it takes, whether
// they must be strings, what it leaves (none, an integer or a string).
struct Effect {
    uint8_t takes;
    bool takes_strings;
    int8_t leaves;  // -1 nothing, else a Kind
};
constexpr int8_t NOTHING = -1;
constexpr int8_t INTEGER = static_cast<int8_t>(Kind::integer);
constexpr int8_t STRING = static_cast<int8_t>(Kind::string);

bool effect_of(uint32_t opcode, Effect *effect) {
    switch (opcode) {
    case OP_push_constant:
    case OP_push_int_var:
    case OP_push_int_readonly: *effect = {0, false, INTEGER}; return true;
    case OP_push_symbol:
    case OP_push_string_var:
    case OP_push_string_readonly: *effect = {0, false, STRING}; return true;
    case OP_add:
    case OP_sub:
    case OP_mul:
    case OP_div:
    case OP_mod:
    case OP_gt:
    case OP_ge:
    case OP_lt:
    case OP_le:
    case OP_eq:
    case OP_ne:
    case OP_bit_and:
    case OP_bit_or:
    case OP_bit_xor:
    case OP_shl:
    case OP_shr: *effect = {2, false, INTEGER}; return true;
    case OP_neg:
    case OP_bit_not:
    case OP_not:
    case OP_to_bool: *effect = {1, false, INTEGER}; return true;
    case OP_concat: *effect = {2, true, STRING}; return true;
    case OP_str_gt:
    case OP_str_ge:
    case OP_str_lt:
    case OP_str_le:
    case OP_str_eq:
    case OP_str_ne: *effect = {2, true, INTEGER}; return true;
    case OP_print_string:
    case OP_pop_string: *effect = {1, true, NOTHING}; return true;
    case OP_assign_string_var: *effect = {1, true, STRING}; return true;
    default: return false;
    }
}

}  // namespace

void check_string_operands(const LoadedScript &script, const std::vector<uint32_t> &starts,
                           const std::vector<uint32_t> &opcodes, const std::vector<bool> &entered) {
    std::vector<Kind> known;  // the kinds seen on top, the topmost last
    for (std::size_t n = 0; n < starts.size(); ++n) {
        if (entered[starts[n]]) known.clear();
        Effect effect{};
        if (!effect_of(opcodes[n], &effect)) {
            known.clear();
            continue;
        }
        for (uint8_t k = 0; k < effect.takes; ++k) {
            if (known.empty()) break;
            if (effect.takes_strings && known.back() == Kind::integer)
                load_program_error(
                    load_errors::INTEGER_FOR_STRING,
                    {static_cast<long>(starts[n]) * 4, std::string(VU_OPCODES[opcodes[n]].name), script.path});
            known.pop_back();
        }
        if (effect.leaves != NOTHING) known.push_back(static_cast<Kind>(effect.leaves));
    }
}
