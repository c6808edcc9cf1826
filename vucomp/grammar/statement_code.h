// Code of the control statements (placeholders first, patched when their
// parts are done), break and continue, return with its type checks, and
// the VU environment commands.
#pragma once

#include <cstdint>

// while, do, for: the opcode with `operands` placeholders; the loop depth
// rises until the statement ends. Returns the opcode's offset.
int32_t begin_loop(uint32_t opcode, int operands);
void end_while(int32_t opcode_offset, int32_t body, int32_t exit);
void end_do(int32_t opcode_offset, int32_t condition, int32_t exit);
void end_for(int32_t opcode_offset, int32_t condition, int32_t increment, int32_t body, int32_t exit);
int32_t begin_if();
void end_if(int32_t opcode_offset, int32_t then_block, int32_t else_block, int32_t exit);

// 60 / 61 with the level (at most the loop depth); error 27 outside loops.
void emit_loop_exit(uint32_t opcode, int32_t level, const char *keyword);
// RETURN without and with a value of the given type word.
void emit_return_nothing();
void emit_return_value(int type);

void set_environment_opcode(uint32_t opcode);
void emit_environment_op(int32_t variable);
