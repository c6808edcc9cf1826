// The null SQL driver: every operation answers from a 264-byte connection
// object without any server (see the operation table in null_sql_driver).
#include "vuplayer/emulations/drivers/null_sql_driver.h"

#include <cstdlib>
#include <cstring>

namespace {

// Answers the SQL driver operations in memory: the operation word picks a case, which writes its
// results into the caller's block and returns a status. Connect allocates the connection object
// and stores it in the handle word, where later operations find it and disconnect frees it. This
// constant serves as the empty result text; it is static, so the pointer stays valid after the
// call and must not be freed.
const char EMPTY_TEXT[] = "";

void clear(NullSqlConnection *connection) {
    if (connection == nullptr) return;
    connection->status = 0;
    connection->message[0] = '\0';
}

}  // namespace

extern "C" int32_t null_sql_driver(void *block_address) {
    auto *block = static_cast<vu_sql_block *>(block_address);
    intptr_t *w = block->w;
    auto *connection = reinterpret_cast<NullSqlConnection *>(w[SQL_W_HANDLE]);
    switch (w[SQL_W_OP]) {
    case SQL_OP_NONE: return SQL_STATUS_UNSUPPORTED;
    case SQL_OP_CONNECT: {
        // calloc zeroes the object, so it starts with status 0 and an empty message.
        auto *made = static_cast<NullSqlConnection *>(std::calloc(1, sizeof(NullSqlConnection)));
        if (made == nullptr) return SQL_STATUS_INTERNAL;
        w[SQL_W_HANDLE] = reinterpret_cast<intptr_t>(made);
        return SQL_STATUS_OK;
    }
    case SQL_OP_DISCONNECT:
        std::free(connection);
        // Zeroing the handle makes later operations see no connection instead of freed memory; a
        // second disconnect then frees null, which does nothing.
        w[SQL_W_HANDLE] = 0;
        return SQL_STATUS_OK;
    case SQL_OP_HEADERS:
        // Set before the connection check, so the caller finds a valid text even when the status
        // is an error.
        w[5] = reinterpret_cast<intptr_t>(EMPTY_TEXT);
        if (connection == nullptr) return SQL_STATUS_INTERNAL;
        clear(connection);
        return SQL_STATUS_OK;
    case SQL_OP_MESSAGES: w[SQL_W_MESSAGES] = 0; return SQL_STATUS_OK;
    case SQL_OP_NRECV:
        clear(connection);
        if (connection != nullptr) {
            std::strcpy(connection->message, "End of results");
            connection->status = SQL_STATUS_END_OF_RESULTS;
        }
        w[5] = reinterpret_cast<intptr_t>(EMPTY_TEXT);
        w[6] = 0;
        return SQL_STATUS_END_OF_RESULTS;
    case SQL_OP_LONG_DATA:
        // The player frees the data of operation 14, so even the empty text
        // is allocated.
        w[6] = 0;
        w[7] = reinterpret_cast<intptr_t>(std::calloc(1, 1));
        w[8] = 0;
        if (connection == nullptr) return SQL_STATUS_INTERNAL;
        clear(connection);
        return SQL_STATUS_OK;
    default: return SQL_STATUS_OK;
    }
}
