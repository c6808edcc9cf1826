// The event-type table and the byte swap of an EventBlob by record class.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/evlog/evlog.h"

// Each row gives a type's class, group and name. Names are compared character by character, so the
// spelling in the rows is the one the table must keep; types 20 and 43 share class 4 but not a
// name.
TEST(EvlogEventTypes, TableHoldsTheClassesGroupsAndNames) {
    struct Row {
        unsigned type;
        int cls, group;
        const char *name;
    } rows[] = {
        {0, 2, 0, "user_defined"},    {1, 0, 255, "Reserved"},      {19, 0, 255, "Reserved"},
        {20, 4, 0, "UserStart"},      {28, 3, 0, "sync_point"},     {33, 5, 0, "environment"},
        {35, 6, 0, "script start"},   {37, 1, 0, "sattelite"},      {43, 4, 0, "user_start"},
        {46, 2, 0, "server_connect"}, {47, 2, 0, "server_connect"}, {59, 1, 1, "send_brk"},
        {78, 3, 4, "http_connect"},   {85, 3, 4, "http_request"},   {112, 2, 5, "bq"},
        {133, 1, 5, "wsnaddr"},       {134, 1, 0, "nusers"},        {137, 2, 0, "sqlsessionend"},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(EvlogEventTypeClass(r.type), r.cls) << r.type;
        EXPECT_EQ(EvlogEventTypeGroup(r.type), r.group) << r.type;
        EXPECT_STREQ(EvlogEventTypeName(r.type), r.name) << r.type;
    }
    // 138 comes right after 137, the highest type in the rows: a type past the table gives class
    // -1 and a null name, not an empty one.
    EXPECT_EQ(EvlogEventTypeClass(138), -1);
    EXPECT_EQ(EvlogEventTypeName(138), nullptr);
}

TEST(EvlogBlobSwap, EachClassTurnsItsOwnFieldsOnly) {
    struct Case {
        uint8_t type;
        size_t size;
        std::vector<size_t> u32, u16;
    } cases[] = {
        {58, 24, {4, 12, 16, 20}, {8, 10}},
        {96, 28, {4, 12, 16, 20, 24}, {8, 10}},
        {85, 40, {4, 12, 16, 20, 24, 28, 32, 36}, {8, 10}},
        {43, 32, {4, 8, 12, 16, 20, 24}, {28}},
        {33, 8, {4}, {}},
        {35, 12, {4, 8}, {}},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> b(c.size + 12);  // a command id or text after the header
        // Each byte after the first equals its own offset, so a field turned at the wrong place or
        // width shows: the u32 at 4 must go from 4 5 6 7 to 7 6 5 4. The 12 bytes past the header
        // must stay as they are.
        for (size_t i = 1; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i);
        b[0] = c.type;
        std::vector<uint8_t> want = b;
        for (size_t at : c.u32) std::reverse(want.begin() + at, want.begin() + at + 4);
        for (size_t at : c.u16) std::reverse(want.begin() + at, want.begin() + at + 2);
        std::vector<uint8_t> got = b;
        ASSERT_EQ(EvlogByteSwapBlob(got.data(), static_cast<uint32_t>(got.size())), 0) << int(c.type);
        EXPECT_EQ(got, want) << int(c.type);
        // The exact header size is the smallest one accepted. The first call left the bytes after
        // the header alone, so turning just the header restores the whole blob.
        ASSERT_EQ(EvlogByteSwapBlob(got.data(), static_cast<uint32_t>(c.size)), 0);
        EXPECT_EQ(got, b) << "swapping twice gives the record back";
        EXPECT_EQ(EvlogByteSwapBlob(got.data(), static_cast<uint32_t>(c.size - 1)), EVLOG_BAD_EVENT)
            << "a blob shorter than its class's header";
    }
    // Refused for its type, not its length: 24 bytes would hold a class 1 header.
    uint8_t reserved[24] = {5};
    EXPECT_EQ(EvlogByteSwapBlob(reserved, sizeof reserved), EVLOG_BAD_EVENT);
    EXPECT_EQ(EvlogByteSwapBlob(nullptr, 4), EVLOG_BAD_ARGUMENT);
}
