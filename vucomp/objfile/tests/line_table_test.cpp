// The line table's records in both byte orders: file records unpadded, so
// the line records after a file name lose their 4-byte alignment.
#include "vucomp/objfile/line_table.h"

#include <gtest/gtest.h>

namespace {

class LineTableTest : public ::testing::Test {
protected:
    void SetUp() override { reset_line_table(); }
    void TearDown() override { reset_line_table(); }
};

TEST_F(LineTableTest, FileAndLineRecordsInBothOrders) {
    line_table_add_file("ab");
    line_table_add_line(0x0102, 0x0304);
    const std::vector<uint8_t> native = {0,    0,    0, 0, 'a',  'b',  0,      // file record
                                         0x02, 0x01, 0, 0, 0x04, 0x03, 0, 0};  // line 0x102 at 0x304
    const std::vector<uint8_t> swapped = {0, 0, 0, 0, 'a', 'b', 0, 0, 0, 0x01, 0x02, 0, 0, 0x03, 0x04};
    EXPECT_EQ(line_table_bytes(0), native);
    EXPECT_EQ(line_table_bytes(1), swapped);
    EXPECT_EQ(line_table_size(), native.size());
    EXPECT_EQ(line_table_records().output(1), swapped);
}

TEST_F(LineTableTest, NothingIsRecordedWhileTurnedOff) {
    set_line_table_enabled(false);
    line_table_add_file("x.s");
    line_table_add_line(3, 8);
    EXPECT_EQ(line_table_size(), 0u);
    EXPECT_TRUE(line_table_bytes(1).empty());
    // A reset turns it back on.
    reset_line_table();
    line_table_add_line(3, 8);
    EXPECT_EQ(line_table_size(), 8u);
}

}  // namespace
