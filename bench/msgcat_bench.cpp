// Catalog look-ups: every diagnostic and fixed text goes through them.
#include <benchmark/benchmark.h>

#include "common/message_id.h"
#include "platform/msgcat/msgcat.h"

// Times one text look-up per iteration; DoNotOptimize keeps the compiler from dropping the unused
// result.
static void BM_MessageText(benchmark::State &state) {
    mc_set_pid(15);
    for (auto _ : state) benchmark::DoNotOptimize(mc_get_msg_text(10, 3, 3));
}
BENCHMARK(BM_MessageText);

static void BM_MessageIdentity(benchmark::State &state) {
    // Set before the loop, so its cost stays out of the timed iterations.
    mc_set_pid(15);
    for (auto _ : state) benchmark::DoNotOptimize(mc_get_msg_identity(0, 3, 5, 12));
}
BENCHMARK(BM_MessageIdentity);

// Times a look-up keyed by one string, where BM_MessageText passes separate numbers.
static void BM_ResolveMessageIdFull(benchmark::State &state) {
    mc_set_pid(15);
    for (auto _ : state) benchmark::DoNotOptimize(resolve_message_id_full("MC_10_3_3"));
}
BENCHMARK(BM_ResolveMessageIdFull);
