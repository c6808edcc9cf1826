// The read-only variable maps, the environment variable map and the
// reserved built-in numbers.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "formats/vu/vu_numberings.h"

namespace {

// Looks up sample compiler numbers and compares the results with literal run-time numbers, then
// tries numbers just outside the range, which must give -1. Samples cannot show that two compiler
// numbers share a target, so the read-only and environment tests also sweep the whole range into a
// multiset and count how often a target was reached. The tests share no state and can run in any
// order.
TEST(Numberings, IntegerReadOnlyMap) {
    struct Case {
        int compiler;
        int runtime;
        const char *name;
    } cases[] = {
        {1, 0, "_fcs_ts"},          {16, 15, "_col"},       {17, 26, "_ig_fs_ts"},     {18, 27, "_ig_ls_ts"},
        {19, 29, "_prev_ig_fs_ts"}, {21, 28, "_ig_eot_ts"}, {22, 23, "_fuxe_ts"},      {25, 22, "_button_no"},
        {26, 31, "_npixels_act"},   {30, 36, "_error"},     {32, 35, "_screen"},       {33, 38, "_statement_id"},
        {35, 41, "_fc_ts"},         {38, 40, "_cursor_id"}, {40, 45, "_tux_tpurcode"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(int_readonly_runtime_number(c.compiler), c.runtime) << c.compiler;
        EXPECT_STREQ(READONLY_RUNTIME_NAMES[c.runtime], c.name);
    }
    // 0 and 41 lie just outside the compiler numbers 1 to 40, so both ends of the range check are
    // exercised.
    EXPECT_EQ(int_readonly_runtime_number(0), -1);
    EXPECT_EQ(int_readonly_runtime_number(41), -1);
}

TEST(Numberings, StringReadOnlyMapAndUnreachedNumbers) {
    EXPECT_EQ(string_readonly_runtime_number(1), 46);
    EXPECT_STREQ(READONLY_RUNTIME_NAMES[46], "_command");
    EXPECT_EQ(string_readonly_runtime_number(10), 55);
    // Number 10 gives 55 but 11 gives 57: the map steps over 56, so it is not a plain offset of
    // 45.
    EXPECT_EQ(string_readonly_runtime_number(11), 57);
    EXPECT_STREQ(READONLY_RUNTIME_NAMES[57], "_version");
    EXPECT_EQ(string_readonly_runtime_number(14), 60);
    EXPECT_STREQ(READONLY_RUNTIME_NAMES[60], "_reference_URI");
    EXPECT_EQ(string_readonly_runtime_number(15), -1);

    // Run-time numbers 16 to 21 (_fs_ts .. _nrecv) and 56 (_script) have no
    // compiler number of their own; every other one is reached once.
    std::multiset<int> reached;
    // A multiset keeps duplicates, so a count of 2 would expose two compiler numbers with the same
    // run-time number.
    for (int n = 1; n <= INT_READONLY_COMPILER_COUNT; ++n) reached.insert(int_readonly_runtime_number(n));
    for (int n = 1; n <= STRING_READONLY_COMPILER_COUNT; ++n) reached.insert(string_readonly_runtime_number(n));
    for (int runtime = 0; runtime < READONLY_RUNTIME_COUNT; ++runtime) {
        bool unreached = (runtime >= 16 && runtime <= 21) || runtime == 56;
        EXPECT_EQ(reached.count(runtime), unreached ? 0u : 1u) << READONLY_RUNTIME_NAMES[runtime];
    }
}

TEST(Numberings, EnvironmentMap) {
    struct Case {
        int compiler;
        int services;
    } cases[] = {
        {1, 0},   {25, 24}, {27, 25}, {29, 26}, {36, 28}, {37, 27}, {38, 29}, {41, 31},
        {42, 32}, {44, 33}, {45, 34}, {48, 35}, {52, 39}, {54, 42}, {55, 41}, {56, 43},
        {57, 44}, {60, 47}, {61, 49}, {66, 54}, {67, 55}, {70, 58}, {73, 61},
    };
    for (const Case &c : cases) EXPECT_EQ(env_services_number(c.compiler), c.services) << c.compiler;
    // The compiler numbers without a name, Initial_dly_max (40) among them,
    // share the catch-all.
    for (int compiler : {26, 28, 30, 31, 32, 33, 34, 35, 39, 40, 43, 46, 47, 53})
        EXPECT_EQ(env_services_number(compiler), ENV_SERVICES_CATCH_ALL) << compiler;
    EXPECT_EQ(env_services_number(0), -1);
    EXPECT_EQ(env_services_number(74), -1);
    EXPECT_EQ(ENV_SERVICES_NUMBER.size(), 74u);

    std::multiset<int> reached;
    for (int n = ENV_COMPILER_FIRST; n <= ENV_COMPILER_LAST; ++n) reached.insert(env_services_number(n));
    for (int services : {30, 40, 48}) EXPECT_EQ(reached.count(services), 0u) << services;
    // Fourteen is the length of the catch-all list above, so no further compiler number falls into
    // it.
    EXPECT_EQ(reached.count(ENV_SERVICES_CATCH_ALL), 14u);
}

TEST(Numberings, ReservedBuiltinNumbers) {
    for (int reserved : {63, 68, 70, 84, 98, 101, 106, 108, 112, 113})
        EXPECT_TRUE(is_reserved_builtin_number(reserved)) << reserved;
    // Apart from 1 and 197 these sit next to reserved numbers, such as 69 between 68 and 70, so a
    // check by ranges would fail here.
    for (int named : {1, 62, 69, 99, 100, 107, 109, 111, 114, 197})
        EXPECT_FALSE(is_reserved_builtin_number(named)) << named;
}

}  // namespace
