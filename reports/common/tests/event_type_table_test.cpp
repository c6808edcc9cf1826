// EventTypeTable: the report tools' view keeps the stored names exactly.
#include <gtest/gtest.h>

#include <string>

#include "platform/evlog/evlog.h"
#include "reports/common/event_type_table.h"

namespace {

// Each row's type indexes EventTypeTable directly, so class, group and name have to agree for the
// same type; names are compared byte for byte, the spelling "sattelite" included.
TEST(ReportsEventTypeTable, NamesClassesAndTypesOutsideTheTable) {
    struct Case {
        unsigned type;
        int cls;
        unsigned group;
        const char *name;
    } cases[] = {
        {0, 2, 0, "user_defined"},
        {5, 0, 255, "Reserved"},
        {20, 4, 0, "UserStart"},
        {33, 5, 0, "environment"},
        {35, 6, 0, "script start"},
        {37, 1, 0, "sattelite"},
        {46, 2, 0, "server_connect"},
        {47, 2, 0, "server_connect"},
        {78, 3, 4, "http_connect"},
        {85, 3, 4, "http_request"},
        {112, 2, 5, "bq"},
        {133, 1, 5, "wsnaddr"},
        {137, 2, 0, "sqlsessionend"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(event_class(c.type), c.cls) << c.type;
        EXPECT_EQ(EventTypeTable[c.type].group, c.group) << c.type;
        EXPECT_STREQ(EventTypeTable[c.type].name, c.name) << c.type;
    }
    // 137 still has a row and 138 has none. Class 0 is also what type 5 gets, so the null row is
    // what tells an unknown type from a class 0 one.
    EXPECT_EQ(event_class(138), 0);
    EXPECT_EQ(event_class(255), 0);
    EXPECT_EQ(event_type_row(138), nullptr);
}

}  // namespace
