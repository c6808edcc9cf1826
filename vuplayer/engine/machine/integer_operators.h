// The machine's integer operators, declared once: each by the name of its
// opcode (formats/vu/vu_opcodes.h) and what it computes from its operands.
// The plain handlers, the fused instructions and the straight-line steps
// take their operators, their order and their arithmetic from these lists;
// every table indexed by an operator says ORDER BinaryOp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "formats/vu/vu_opcodes.h"
#include "vuplayer/engine/machine/opcode_support.h"

// Binary operators on a (below) and b (on top); ORDER BinaryOp. The
// comparisons come last, gt to ne, as the counted loops test them.
#define VU_BINARY_OPERATORS(X)                                                                                         \
    X(add, wrap_add(a, b))                                                                                             \
    X(sub, wrap_sub(a, b)) X(mul, wrap_mul(a, b)) X(div, checked_div(a, b)) X(mod, checked_mod(a, b)) X(bit_and, a &b) \
        X(bit_or, a | b) X(bit_xor, a ^ b) X(shl, static_cast<int32_t>(uint32_t(a) << (b & 31)))                       \
            X(shr, static_cast<int32_t>(uint32_t(a) >> (b & 31))) X(gt, a > b) X(ge, a >= b) X(lt, a < b)              \
                X(le, a <= b) X(eq, a == b) X(ne, a != b)

// Unary operators on a.
#define VU_UNARY_OPERATORS(X) X(neg, wrap_sub(0, a)) X(bit_not, ~a) X(not, a == 0) X(to_bool, a != 0)

enum class BinaryOp : uint8_t {
#define VU_OPERATOR_ENUM(name, expression) name,
    VU_BINARY_OPERATORS(VU_OPERATOR_ENUM)
#undef VU_OPERATOR_ENUM
};

template <BinaryOp K>
[[gnu::always_inline]] inline int32_t apply_binary(int32_t a, int32_t b) {
#define VU_OPERATOR_APPLY(name, expression) \
    if constexpr (K == BinaryOp::name) return (expression);
    VU_BINARY_OPERATORS(VU_OPERATOR_APPLY)
#undef VU_OPERATOR_APPLY
}

// apply_neg, apply_bit_not, apply_not, apply_to_bool.
#define VU_OPERATOR_APPLY(name, expression) \
    [[gnu::always_inline]] inline int32_t apply_##name(int32_t a) { return (expression); }
VU_UNARY_OPERATORS(VU_OPERATOR_APPLY)
#undef VU_OPERATOR_APPLY

// Each binary operator's plain handler and opcode number; ORDER BinaryOp.
struct IntegerOperator {
    OpcodeHandler handler;
    uint32_t opcode;
};
inline constexpr IntegerOperator BINARY_OPERATORS[] = {
#define VU_OPERATOR_ROW(name, expression) {&op_##name, OP_##name},
    VU_BINARY_OPERATORS(VU_OPERATOR_ROW)};
#undef VU_OPERATOR_ROW

inline constexpr std::size_t BINARY_OPERATOR_COUNT = std::size(BINARY_OPERATORS);
inline constexpr int FIRST_COMPARISON = static_cast<int>(BinaryOp::gt);
inline constexpr int COMPARISON_COUNT = static_cast<int>(BinaryOp::ne) - FIRST_COMPARISON + 1;

// Every operator is an opcode of the instruction set, under its own name,
// with no operands.
constexpr bool names_an_operator_opcode(uint32_t opcode, std::string_view name) {
    return VU_OPCODES[opcode].number == opcode && VU_OPCODES[opcode].name == name &&
           VU_OPCODES[opcode].operand_count == 0;
}
#define VU_OPERATOR_CHECK(name, expression) \
    static_assert(names_an_operator_opcode(OP_##name, #name), #name " is no operator opcode");
VU_BINARY_OPERATORS(VU_OPERATOR_CHECK)
VU_UNARY_OPERATORS(VU_OPERATOR_CHECK)
#undef VU_OPERATOR_CHECK
static_assert(BINARY_OPERATOR_COUNT == static_cast<std::size_t>(BinaryOp::ne) + 1);
