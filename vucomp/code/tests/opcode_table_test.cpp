// The opcode table: unique names over the whole range, the retired count,
// and the words the operands take in a file.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "formats/vu/vu_opcodes.h"

namespace {

// Counts over the whole opcode table and checks sample opcodes, then checks how many words an
// operand occupies for a given kind and count. A wrong word count would put a reader of the code
// out of step with the next instruction, so the cases sit on the boundaries where the count
// changes.
TEST(OpcodeTable, RangeNamesAndEnum) {
    EXPECT_EQ(opcode_info(221), nullptr);
    std::set<std::string_view> names;
    int retired = 0;
    for (const VuOpcodeInfo &op : VU_OPCODES) {
        names.insert(op.name);
        retired += op.retired;
    }
    // A set drops repeated names, so the sizes match only when the names are unique.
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
    // -1 answers for a number past the table as well as for opcodes without a fixed operand size.
    EXPECT_EQ(fixed_operand_words(221), -1);

    struct Case {
        int kind;
        uint32_t count;
        uint32_t words;
    } cases[] = {
        {KIND_SOURCE_POSITION, 5, 0},       {KIND_GLOBAL_SYMBOL, 0, 1},           {KIND_PACKED_ARG_TYPES, 0, 0},
        {KIND_PACKED_ARG_TYPES, 5, 1},      {KIND_PACKED_ARG_TYPES, 6, 2},        {KIND_LITERAL_WORDS, 0, 1},
        {KIND_LITERAL_WORDS, 16, 1},        {KIND_LITERAL_WORDS, 17, 16},         {KIND_LITERAL_WORDS, 256, 16},
        {KIND_LITERAL_WORDS, 257, 17},      {KIND_LITERAL_WORDS_PACKED, 0, 0},    {KIND_LITERAL_WORDS_PACKED, 16, 1},
        {KIND_LITERAL_WORDS_PACKED, 17, 2}, {KIND_LITERAL_WORDS_PACKED, 300, 19},
    };
    // Packed argument types fit five to a word, so 6 need 2. KIND_LITERAL_WORDS jumps from 1 word
    // at 16 to 16 words at 17 and stays there up to 256; the packed kind takes one word per 16
    // begun, so 300 gives 19.
    for (const Case &c : cases)
        EXPECT_EQ(operand_word_count(c.kind, c.count), c.words) << "kind " << c.kind << " count " << c.count;
}

}  // namespace
