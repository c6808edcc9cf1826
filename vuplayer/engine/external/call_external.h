// The call_external opcode: calls an external_C routine with its arguments
// converted to C words (integers, texts, addresses of integers and text
// words, row-major C blocks for arrays of up to three levels) and converts
// results and by-reference arguments back.
#pragma once

#include <cstdint>

struct VuMachine;
struct VuVariable;

// The most argument words one call passes.
constexpr uint32_t EXTERNAL_MAX_ARGUMENTS = 65;

// Installs the handler of opcode 142 in the machine's table (idempotent).
void install_external_handlers();
// The handler itself: operands routine variable and argument count.
void op_call_external(VuMachine &m);
// The C storage of a reference (external data) variable.
void *external_data_address(const VuVariable *variable);
