// Emulation commands: their operands are pushed in source order (the
// command id first), then the opcode with its inline words: repeat counts,
// SQL flag words, literal slot counts and bitmaps, IIOP request forms.
// Each family sets its feature flag in the object file.
#pragma once

#include <cstdint>
#include <vector>

#include "vucomp/grammar/grammar_value.h"

// SQL flag words.
constexpr int32_t SQL_STATEMENT_ID = 2;
constexpr int32_t SQL_READ_ONLY = 16;
constexpr int32_t SQL_UPDATABLE = 32;
constexpr int32_t SQL_UPDATABLE_COLUMNS = 48;
constexpr int32_t SQL_FETCH_NEXT = 256;
constexpr int32_t SQL_FETCH_FIRST = 512;
constexpr int32_t SQL_FETCH_LAST = 768;
constexpr int32_t SQL_FETCH_PREVIOUS = 1024;
constexpr int32_t SQL_FETCH_ABSOLUTE = 1280;
constexpr int32_t SQL_FETCH_RELATIVE = 1536;
constexpr int32_t SQL_ROW_COUNT = 2048;
constexpr int32_t SQL_EXPECT_ERROR = 0x1000;
constexpr int32_t SQL_EXPECT_ROWS = 0x2000;
constexpr int32_t SQL_LOCK = 0x4000;
constexpr int32_t SQL_UNLOCK = 0x8000;

// 2-bit literal slots of SQL value lists and IIOP parameter lists.
constexpr uint8_t SQL_SLOT_NULL = 0;
constexpr uint8_t SQL_SLOT_INT = 1;
constexpr uint8_t SQL_SLOT_STRING = 2;
constexpr uint8_t SQL_SLOT_BIND = 3;
constexpr uint8_t IIOP_SLOT_NAME = 0;
constexpr uint8_t IIOP_SLOT_IN = 1;
constexpr uint8_t IIOP_SLOT_OUT = 2;

// IIOP request forms.
constexpr int32_t IIOP_BY_OPERATION = 1;
constexpr int32_t IIOP_BY_REQUEST_ID = 2;
constexpr int32_t IIOP_REQUEST_ID_VARIABLE = 4;

// At `mark`: opens the command; returns the offset where its code begins.
int32_t begin_command();
void emit_command(uint32_t opcode);
void emit_send_break(int32_t repeat_constant);
// precv / http_precv: {address count, 1 when a response expression follows}.
void emit_precv(uint32_t opcode, GrammarValue list);

// testcase / emulate: the opcode with its three block placeholders.
void set_test_block_opcode(uint32_t opcode);
int32_t begin_test_block();
void end_test_block(int32_t opcode_offset, int32_t log1, int32_t log2);

void add_sql_slot(uint8_t slot);
void add_sysinfo_argument(uint32_t code);
void emit_sqlprepare(int32_t expect_flags, int32_t has_sizes);
void emit_sqlexec(int32_t expect_flags, int32_t statement_flags);
void emit_sqlnrecv(int32_t expect_flags);
void emit_sql_flagged(uint32_t opcode, int32_t flags);
void emit_sql_with_values(uint32_t opcode, int32_t flags);
void emit_sqlsysteminfo(int32_t flags);

void set_feature_http();
void emit_http(uint32_t opcode);
void add_http_request_argument(uint32_t code);
void emit_http_request();
void emit_socket(uint32_t opcode);
void emit_tuxedo(uint32_t opcode);

void add_iiop_slot(uint8_t slot);
// 206, or 207 with an IOR; the repository goes to the IDL list.
void emit_iiop_bind(int32_t repository_text, int32_t has_ior);
void emit_iiop_request(uint32_t opcode, int32_t form);
void emit_iiop_parameters(uint32_t opcode);
void emit_iiop_exception();
void emit_iiop(uint32_t opcode);

// The words of a literal slot list: the count, then the bitmap words
// (16 slots a word). SQL lists always have at least one bitmap word and
// 16 for 17 to 256 slots; IIOP lists have (count + 15) / 16.
void emit_slot_words(const std::vector<uint8_t> &slots, bool sql_rule);
