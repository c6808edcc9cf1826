// The opcode table against a sample across the whole range: names, operand
// kinds, the retired range, and the words the operands take in a file.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "formats/vu/vu_opcodes.h"

namespace {

struct Expected {
    uint32_t number;
    const char *name;
    std::vector<int> kinds;
    bool retired;
};

TEST(OpcodeTable, SampleAcrossTheRange) {
    const Expected samples[] = {
        {0, "end", {}, false},
        {1, "assign_int_var", {1}, false},
        {12, "if_else", {3, 4, 3}, false},
        {14, "precv", {21, 6}, false},
        {29, "and_then", {3}, false},
        {49, "call_builtin_varargs", {1, 6, 7}, false},
        {62, "for_loop", {3, 3, 3, 3}, false},
        {69, "send_brk", {21, 5}, false},
        {71, "push_int_readonly", {12}, false},
        {72, "push_string_readonly", {13}, false},
        {78, "bank_count", {14}, false},
        {84, "incdec_shared_var", {9, 1}, false},
        {95, "assign_string_slot", {8}, false},
        {96, "retired_96", {15}, true},
        {100, "retired_100", {16}, true},
        {114, "push_array", {17}, true},
        {117, "retired_117", {19}, true},
        {133, "retired_133", {}, true},
        {134, "push_array_3", {17}, false},
        {138, "op_assign_element", {9, 10}, false},
        {148, "sqlexec", {21, 6, 20}, false},
        {154, "retired_154", {21, 0}, false},
        {160, "testcase", {21, 4, 4, 3}, false},
        {165, "sqlopen_cursor", {21, 8, 6, 20}, false},
        {173, "emulate", {21, 4, 4, 3}, false},
        {200, "nop_200", {21, 6}, false},  // http_precv: the count of addresses
        {203, "sync_point", {11}, false},
        {204, "source_file_line", {2, 11}, false},
        {205, "source_line", {11}, false},
        {208, "iiop_invoke", {21, 8, 6, 22}, false},
        {211, "iiop_get_response", {21, 6, 22}, false},
        {217, "sqlsysteminfo", {21, 8, 6, 7}, false},
        {220, "sqlsessionend", {21, 8}, false},
    };
    for (const Expected &e : samples) {
        SCOPED_TRACE(e.number);
        const VuOpcodeInfo *info = opcode_info(e.number);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->name, e.name);
        EXPECT_EQ(info->retired, e.retired);
        ASSERT_EQ(info->operand_count, e.kinds.size());
        for (std::size_t i = 0; i < e.kinds.size(); ++i)
            EXPECT_EQ(info->kinds[i], e.kinds[i]) << "operand " << i + 1;
    }
}

TEST(OpcodeTable, RangeNamesAndEnum) {
    EXPECT_EQ(opcode_info(221), nullptr);
    std::set<std::string_view> names;
    int retired = 0;
    for (const VuOpcodeInfo &op : VU_OPCODES) {
        names.insert(op.name);
        retired += op.retired;
    }
    EXPECT_EQ(names.size(), VU_OPCODE_COUNT);
    EXPECT_EQ(retired, 38);
    EXPECT_EQ(OP_while_loop, 11u);
    EXPECT_EQ(OP_call_external, 142u);
    EXPECT_EQ(OP_tux_tpunsubscribe, 194u);
}

// A source-position operand takes no word; count-sized operands follow the
// count before them.
TEST(OpcodeTable, OperandWords) {
    EXPECT_EQ(fixed_operand_words(OP_send), 0);
    EXPECT_EQ(fixed_operand_words(OP_precv), 1);
    EXPECT_EQ(fixed_operand_words(OP_if_else), 3);
    EXPECT_EQ(fixed_operand_words(OP_testcase), 3);
    EXPECT_EQ(fixed_operand_words(OP_source_file_line), 2);
    EXPECT_EQ(fixed_operand_words(OP_sqlexec), -1);
    EXPECT_EQ(fixed_operand_words(OP_call_builtin_varargs), -1);
    EXPECT_EQ(fixed_operand_words(221), -1);

    struct Case {
        int kind;
        uint32_t count;
        uint32_t words;
    } cases[] = {
        {KIND_SOURCE_POSITION, 5, 0},       {KIND_GLOBAL_SYMBOL, 0, 1},
        {KIND_PACKED_ARG_TYPES, 0, 0},      {KIND_PACKED_ARG_TYPES, 5, 1},
        {KIND_PACKED_ARG_TYPES, 6, 2},      {KIND_LITERAL_WORDS, 0, 1},
        {KIND_LITERAL_WORDS, 16, 1},        {KIND_LITERAL_WORDS, 17, 16},
        {KIND_LITERAL_WORDS, 256, 16},      {KIND_LITERAL_WORDS, 257, 17},
        {KIND_LITERAL_WORDS_PACKED, 0, 0},  {KIND_LITERAL_WORDS_PACKED, 16, 1},
        {KIND_LITERAL_WORDS_PACKED, 17, 2}, {KIND_LITERAL_WORDS_PACKED, 300, 19},
    };
    for (const Case &c : cases)
        EXPECT_EQ(operand_word_count(c.kind, c.count), c.words)
            << "kind " << c.kind << " count " << c.count;
}

}  // namespace
