// The flag groups of datapool_open, examined in a fixed order: a group set
// both in the call and in the configuration, or exclusive flags together in
// the call, stops the user; otherwise the configuration adds its bits of
// the group. Persistence excludes random access and private datapools.
#include "vuplayer/engine/datapools/datapool_flags.h"

#include "vuplayer/engine/diagnostics/player_diagnostics.h"

namespace {

using namespace vuobj;

constexpr uint32_t SHARING = DATAPOOL_SHARED | DATAPOOL_PRIVATE;
constexpr uint32_t ORDER = DATAPOOL_RANDOM | DATAPOOL_SEQUENTIAL | DATAPOOL_SHUFFLE;
constexpr uint32_t WRAPPING = DATAPOOL_WRAP | DATAPOOL_NOWRAP;

// Exclusive pairs of the order group in the call, with their names.
struct OrderPair {
    uint32_t bits;
    const char *first, *second;
};
constexpr OrderPair ORDER_PAIRS[] = {
    {DATAPOOL_RANDOM | DATAPOOL_SEQUENTIAL, "RANDOM", "SEQUENTIAL"},
    {DATAPOOL_RANDOM | DATAPOOL_SHUFFLE, "RANDOM", "SHUFFLE"},
    {DATAPOOL_SHUFFLE | DATAPOOL_SEQUENTIAL, "SHUFFLE", "SEQUENTIAL"},
};

}  // namespace

uint32_t combine_datapool_flags(uint32_t call, uint32_t config) {
    uint32_t effective = call;

    if ((call & SHARING) != 0 && (config & SHARING) != 0) user_error(42, "SHARED", "PRIVATE");
    if ((call & SHARING) == SHARING) user_error(43, "SHARED", "PRIVATE");
    effective |= config & SHARING;

    if ((call & ORDER) != 0 && (config & ORDER) != 0) user_error(44, "RANDOM", "SHUFFLE", "SEQUENTIAL");
    if ((call & ORDER) == ORDER) user_error(45, "RANDOM", "SHUFFLE", "SEQUENTIAL");
    for (const OrderPair &p : ORDER_PAIRS)
        if ((call & ORDER) == p.bits) user_error(43, p.first, p.second);
    effective |= config & ORDER;

    if ((call & WRAPPING) != 0 && (config & WRAPPING) != 0) user_error(42, "WRAP", "NOWRAP");
    if ((call & WRAPPING) == WRAPPING) user_error(43, "WRAP", "NOWRAP");
    effective |= config & WRAPPING;

    if (((call | config) & DATAPOOL_PERSISTENT) != 0) {
        if ((effective & DATAPOOL_RANDOM) != 0) user_error(43, "PERSISTENT", "RANDOM");
        if ((effective & DATAPOOL_PRIVATE) != 0) user_error(43, "PERSISTENT", "PRIVATE");
    }
    effective |= config & DATAPOOL_PERSISTENT;
    return effective;
}
