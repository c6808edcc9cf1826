// The null SQL driver's table: each operation's status and the words it sets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "vuplayer/emulations/drivers/null_sql_driver.h"

namespace {

// Calls the null driver directly with one block that is reused from step to step, first without a
// connection and then through connect, fetch, headers, long data and disconnect. The order
// matters: the handle stored by connect serves the later operations, and each step checks traces
// the one before it left behind.
const char *text(intptr_t word) { return reinterpret_cast<const char *>(word); }

TEST(NullSqlDriverTest, AnswersEveryOperationFromItsConnectionObject) {
    vu_sql_block b{};
    // Without a connection object.
    struct Case {
        int op;
        int32_t status;
    };
    // The handle is zero here: operations 3 and 14 report 40000 without a connection, while 9
    // answers 40012 either way.
    for (Case c : {Case{0, 40021}, Case{3, 40000}, Case{14, 40000}, Case{4, 0}, Case{9, 40012}, Case{12, 0}}) {
        b.w[SQL_W_OP] = c.op;
        // A nonzero start value, so the 0 expected after operation 4 must have been written by the
        // driver.
        b.w[SQL_W_MESSAGES] = 1234;
        int32_t status = null_sql_driver(&b);
        EXPECT_EQ(status, c.status) << "op " << c.op;
        if (c.op == 4) {
            EXPECT_EQ(b.w[SQL_W_MESSAGES], 0);
        }
        // Operation 14 allocates its text even when it returns 40000, so it is freed here too.
        if (c.op == 14) std::free(reinterpret_cast<void *>(b.w[7]));
    }

    b.w[SQL_W_OP] = SQL_OP_CONNECT;
    ASSERT_EQ(null_sql_driver(&b), 0);
    auto *connection = reinterpret_cast<NullSqlConnection *>(b.w[SQL_W_HANDLE]);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->status, 0);
    EXPECT_STREQ(connection->message, "");

    b.w[SQL_W_OP] = SQL_OP_NRECV;
    b.w[6] = 99;
    EXPECT_EQ(null_sql_driver(&b), 40012);
    EXPECT_STREQ(connection->message, "End of results");
    EXPECT_EQ(connection->status, 40012);
    EXPECT_STREQ(text(b.w[5]), "");
    EXPECT_EQ(b.w[6], 0);

    // The fetch left "End of results" in the object, so the empty message below proves the
    // clearing.
    b.w[SQL_W_OP] = SQL_OP_HEADERS;
    EXPECT_EQ(null_sql_driver(&b), 0);
    EXPECT_STREQ(text(b.w[5]), "");
    EXPECT_STREQ(connection->message, "") << "operation 3 clears the object";

    b.w[SQL_W_OP] = SQL_OP_LONG_DATA;
    EXPECT_EQ(null_sql_driver(&b), 0);
    EXPECT_EQ(b.w[6], 0);
    EXPECT_STREQ(text(b.w[7]), "");
    std::free(reinterpret_cast<void *>(b.w[7]));  // the player frees long data

    b.w[SQL_W_OP] = SQL_OP_DISCONNECT;
    EXPECT_EQ(null_sql_driver(&b), 0);
    EXPECT_EQ(b.w[SQL_W_HANDLE], 0);
}

}  // namespace
