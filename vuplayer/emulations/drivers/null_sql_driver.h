// The SQL driver that stands in for every server type under "-q": connects
// succeed with a small local object and results end at once.
#pragma once

#include <cstdint>

#include "formats/drivers/driver_abi.h"

// The connection object it hands out in word 2.
struct NullSqlConnection {
    int32_t status;
    char message[260];
};
static_assert(sizeof(NullSqlConnection) == 264);

extern "C" int32_t null_sql_driver(void *block);
