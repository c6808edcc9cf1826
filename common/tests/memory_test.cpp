#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/memory.h"

namespace {

void reporting_exit(const char *call, unsigned long size) {
    std::fprintf(stderr, "reporter: %s %lu\n", call, size);
    std::exit(7);
}

void returning_reporter(const char *, unsigned long) {}

// Sizes no allocator can give: the wrappers must end the program through
// the installed reporter, naming the call and the size.
constexpr std::size_t huge = SIZE_MAX / 2;
void *volatile kept_block = nullptr;

TEST(MemoryDeathTest, FailedAllocationEndsThroughTheReporter) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    set_memory_failure_reporter(reporting_exit);
    EXPECT_EXIT(safe_malloc(huge), testing::ExitedWithCode(7), "reporter: malloc " + std::to_string(huge));
    EXPECT_EXIT(
        {
            // Held where the leak check at the child's exit still sees it.
            kept_block = safe_malloc(16);
            safe_realloc(kept_block, huge);
        },
        testing::ExitedWithCode(7), "reporter: realloc " + std::to_string(huge));
    EXPECT_EXIT(safe_calloc(huge / 4, 2), testing::ExitedWithCode(7),
                "reporter: calloc " + std::to_string(huge / 4 * 2));
    EXPECT_EXIT(safe_calloc(SIZE_MAX, 16), testing::ExitedWithCode(7), "reporter: calloc");
    set_memory_failure_reporter(returning_reporter);
    EXPECT_DEATH(safe_malloc(huge), "");
    set_memory_failure_reporter(nullptr);
}

TEST(MemoryDeathTest, DefaultReporterPrintsTheCatalogMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    set_memory_failure_reporter(nullptr);
    EXPECT_EXIT(safe_malloc(huge), testing::ExitedWithCode(255),
                "-38-001: malloc of " + std::to_string(huge) + " bytes failed");
}

// The wrappers' own rules beside the C library's: a zero-byte request is
// not an allocation failure, and there is no copy of no text.
TEST(Memory, ZeroBytesAndNoTextAreNotFailures) {
    void *block = safe_malloc(0);
    ASSERT_NE(block, nullptr);
    std::free(block);
    EXPECT_EQ(safe_strdup(nullptr), nullptr);
}

}  // namespace
