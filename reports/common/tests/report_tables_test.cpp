// The graph options block as the host reads it, the string pool of client
// names, and the user-name table with its labels and unnamed-user warning.
#include <gtest/gtest.h>

#include <cstdio>

#include "reports/common/graph_options.h"
#include "reports/common/string_pool.h"
#include "reports/common/tests/report_test_support.h"
#include "reports/common/user_names.h"

namespace {

using reports_test::channel_text;
using reports_test::ChannelCapture;

std::string written(const GraphOptions &options) {
    char *text = nullptr;
    std::size_t size = 0;
    std::FILE *f = open_memstream(&text, &size);
    graph_options_write(f, options);
    std::fclose(f);
    std::string out(text, size);
    std::free(text);
    return out;
}

TEST(ReportsGraphOptions, DefaultsInTheirWrittenOrder) {
    GraphOptions options;
    options.graph_style = 7;
    graph_options_init(options);
    EXPECT_EQ(written(options),
              "# GRAPHSTYLE 2\n# GRAPHTYPE 2\n# LOGSCALE OFF\n# INVERTAXES OFF\n# DATALABELS OFF\n# LEGEND OFF\n"
              "# GRIDLINES ON\n# RESPONSEFILTER OFF\n# RESPONSELOWER -2147483648\n# RESPONSEUPPER 2147483647\n"
              "# CMDIDFILTER OFF\n# CIDFILTERTYPE STRING\n# CIDFILTERSTRING \"*\"\n# FILTEROPERATION AND\n");
}

TEST(ReportsGraphOptions, TextValuesKeepTheirWidthAndOneLine) {
    GraphOptions options;
    options.cid_filter_type = "WILDCARDS";
    options.cid_filter_string = std::string(70, 'x') + "tail";
    options.legend = "ON\n# GRAPHTYPE 9";
    std::string text = written(options);
    EXPECT_NE(text.find("# CIDFILTERTYPE WILDCAR\n"), std::string::npos);
    EXPECT_NE(text.find("# CIDFILTERSTRING \"" + std::string(63, 'x') + "\"\n"), std::string::npos);
    EXPECT_NE(text.find("# LEGEND ON\n"), std::string::npos);
    EXPECT_EQ(text.find("GRAPHTYPE 9"), std::string::npos);
}

TEST(ReportsStringPool, NamesAreStoredOnceAndIndexesMapToThem) {
    StringPool pool;
    pool.intern("client-a", 3);
    pool.intern("client-b", 7);
    pool.intern("client-a", 9);
    pool.intern("client-b", 4000000000u);  // a large index costs one map entry
    EXPECT_EQ(pool.count(), 2u);
    EXPECT_EQ(pool.offset(3), pool.offset(9));
    EXPECT_NE(pool.offset(3), pool.offset(7));
    EXPECT_EQ(pool.name(9), "client-a");
    EXPECT_EQ(pool.name(4000000000u), "client-b");
    EXPECT_FALSE(pool.name(5));  // never interned: no name, not a neighbour's
    EXPECT_EQ(pool.buffer(), std::string("client-a\0client-b\0", 18));
    pool.intern("client-c", 3);  // an index can be mapped again
    EXPECT_EQ(pool.name(3), "client-c");
}

TEST(ReportsUserNameTable, LabelsAndTheUnnamedUserWarning) {
    ChannelCapture channel(19);
    UserNameTable users;
    users.init(2);
    users.add(1, "", 1);
    EXPECT_EQ(channel.bytes(), "");
    users.add(2, "bob", 2);
    users.add(3, "carol", 3);  // more users than the log's count: kept
    users.add(2, "bobby", 9);  // a second entry of a number: the first labels it
    std::string warning = channel_text('w', "RSP-54-243 a user without a name is reported as AllUsers");
    EXPECT_EQ(channel.bytes(), warning + warning + warning);
    EXPECT_EQ(users.label(1), "AllUsers[1]");
    EXPECT_EQ(users.label(2), "bob[2]");
    EXPECT_EQ(users.label(3), "carol[3]");
    EXPECT_EQ(users.label(42), "AllUsers[42]");
    EXPECT_EQ(users.size(), 4u);
    EXPECT_EQ(users.unnamed(), 1u);
}

}  // namespace
