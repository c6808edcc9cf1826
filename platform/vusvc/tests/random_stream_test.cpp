// Random streams: the documented algorithm (re-derived here), reproducible
// sequences, the ranges of the draws and the stream sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "platform/vusvc/vusvc.h"

namespace {

// The algorithm as vusvc.h's random-stream comment writes it down.
std::vector<long> reference_outputs(long seed, int table_size, int count) {
    const long long m = 2147483647;
    // The modulus is 2^31 - 1, so x stays below 2^31 and 16807 * x stays below about 3.7e13. The
    // product needs 64 bits, which is why the lambda works in long long even where long has 32.
    auto next = [&](long long x) { return (16807 * x) % m; };
    // The sign of the seed is dropped, so -44 gives the same stream as 44. A remainder of 0 would
    // stay 0 through each multiplication, so it becomes 1: seed 2147483647 therefore gives the
    // same sequence as seed 1.
    long long x = (seed < 0 ? -seed : seed) % m;
    if (x == 0) x = 1;
    for (int i = 0; i < 8; ++i) x = next(x);
    std::vector<long long> table(static_cast<size_t>(table_size));
    for (long long &slot : table) {
        x = next(x);
        slot = x;
    }
    // One more step after the table is filled gives the value that picks the first slot. Without
    // it the last table entry would pick that slot and the outputs would come in another order.
    x = next(x);
    long long last = x;
    std::vector<long> out;
    for (int i = 0; i < count; ++i) {
        // The previous output picks the slot, the slot's old content becomes the new output, and a
        // fresh generator value refills it. With 17 slots and a last output of 40, slot 40 % 17 =
        // 6 is returned and replaced.
        size_t j = static_cast<size_t>(last % table_size);
        long long value = table[j];
        x = next(x);
        table[j] = x;
        last = value;
        out.push_back(static_cast<long>(value));
    }
    return out;
}

TEST(VusvcRandomStreams, MatchTheDocumentedAlgorithm) {
    for (long seed : {1L, 19527L, -44L, 2147483647L}) {
        std::vector<long> expected = reference_outputs(seed, 17, 50);
        tss_rand_stream *s = alloc_rand(17);
        seed_rand(s, seed);
        // Outputs lie between 1 and 2147483646, so subtracting 1 and dividing by 2147483646 gives
        // a double from 0 up to but not including 1. Exact comparison works because both sides are
        // expected to do the same division.
        for (long value : expected)
            EXPECT_EQ(next_uniform_dbl(s), static_cast<double>(value - 1) / 2147483646.0) << seed;
        free_rand(s);
    }
    // The user's own stream has a table of 32 slots, not the 17 used above, and TSSRand returns
    // the output minus 1 without scaling it.
    std::vector<long> user = reference_outputs(19527, 32, 20);
    tss_init_rng(19527);
    for (long value : user) EXPECT_EQ(TSSRand(), value - 1);
}

TEST(VusvcRandomStreams, SameSeedSameSequence) {
    tss_init_rng(7);
    std::vector<int> first;
    for (int i = 0; i < 10; ++i) first.push_back(TSSUniform(1, 1000));
    // Reseeding must also reset the table, or values left from the first ten draws would come out
    // again.
    TSSSeedRand(7);
    for (int value : first) EXPECT_EQ(TSSUniform(1, 1000), value);
    TSSSeedRand(8);
    std::vector<int> other;
    for (int i = 0; i < 10; ++i) other.push_back(TSSUniform(1, 1000));
    EXPECT_NE(other, first);
}

TEST(VusvcRandomStreams, DrawsStayInTheirRanges) {
    tss_init_rng(3);
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        int v = TSSUniform(5, 1);  // either order
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 5);
        seen.insert(v);
        ASSERT_GE(TSSRand(), 0);
    }
    // Missing one of five values in 2000 even draws is practically impossible, so the set shows
    // that both ends, 1 and 5, can be drawn.
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(TSSUniform(9, 9), 9);
    EXPECT_EQ(TSSNegExp(0), 0);
    long long sum = 0;
    for (int i = 0; i < 5000; ++i) sum += TSSNegExp(400);
    // The mean of 5000 exponential draws has a standard deviation of about 400 / sqrt(5000) = 5.7,
    // so 25 leaves over four deviations. The fixed seed makes the result repeatable.
    EXPECT_NEAR(sum / 5000.0, 400.0, 25.0);

    tss_rand_stream *s = alloc_rand(97);
    seed_rand(s, 19170);
    std::vector<int> counts(10, 0);
    for (int i = 0; i < 10000; ++i) {
        long v = next_uniform(s, 10);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 10);
        ++counts[static_cast<size_t>(v)];
    }
    // A count has a standard deviation of about sqrt(10000 * 0.1 * 0.9) = 30, so 150 allows five
    // of them.
    for (int c : counts) EXPECT_NEAR(c, 1000, 150);
    EXPECT_EQ(next_uniform(s, 0), 0);
    double mean = 0;
    for (int i = 0; i < 5000; ++i) mean += next_negexp_dbl(s, 50.0);
    EXPECT_NEAR(mean / 5000, 50.0, 4.0);
    free_rand(s);
    EXPECT_EQ(alloc_rand(0), nullptr);
    free_rand(nullptr);
}

}  // namespace
