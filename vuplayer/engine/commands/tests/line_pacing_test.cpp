// Typing pacing over a fake clock: even spreading for slow typists, chunked
// writes for fast ones, "-z", short writes; and the baud table.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "vuplayer/engine/commands/line_pacing.h"

namespace {

// A clock that only the waits move; the writes are recorded with their time.
struct FakeLine {
    uint32_t clock = 1000;
    std::vector<std::pair<uint32_t, std::string>> writes;
    long short_after = -1;  // total bytes after which writes come up short
    long total = 0;
    TypingIo io() {
        TypingIo io;
        io.now = [this] { return clock; };
        io.wait_ms = [this](uint32_t ms) { clock += ms; };
        io.write = [this](const char *data, std::size_t n) -> long {
            writes.emplace_back(clock - 1000, std::string(data, n));
            long wrote = static_cast<long>(n);
            if (short_after >= 0 && total + wrote > short_after) wrote = short_after - total;
            total += wrote;
            return wrote;
        };
        return io;
    }
};

TEST(PlayerTypingPacing, SlowTypistIsSpreadEvenlyToTheDeadline) {
    FakeLine line;
    ASSERT_TRUE(paced_write("hello world", 11, 20, false, false, line.io()));
    ASSERT_EQ(line.writes.size(), 11u);
    for (std::size_t i = 0; i < 11; ++i) {
        EXPECT_EQ(line.writes[i].first, 20 * i) << i;
        EXPECT_EQ(line.writes[i].second, std::string(1, "hello world"[i]));
    }
}

TEST(PlayerTypingPacing, ReleaseTwoCountsOneGapMore) {
    FakeLine line;
    ASSERT_TRUE(paced_write("abc", 3, 30, true, false, line.io()));
    // Deadline 90 ms: waits of 90/2 and then 45/1.
    ASSERT_EQ(line.writes.size(), 3u);
    EXPECT_EQ(line.writes[1].first, 45u);
    EXPECT_EQ(line.writes[2].first, 90u);
}

TEST(PlayerTypingPacing, FastTypistWritesInChunksUntilTheLastFiveMilliseconds) {
    FakeLine line;
    std::string text(40, 'x');
    ASSERT_TRUE(paced_write(text.data(), text.size(), 1, false, false, line.io()));
    std::size_t sent = 0;
    for (auto &w : line.writes) sent += w.second.size();
    EXPECT_EQ(sent, 40u);
    // Deadline 39 ms: one character a millisecond until at most 5 ms remain,
    // then everything left at once.
    EXPECT_EQ(line.writes.front().second.size(), 1u);
    EXPECT_EQ(line.writes.back().first, 34u);
    EXPECT_EQ(line.writes.back().second.size(), 6u);
}

TEST(PlayerTypingPacing, NoDelayKeepsTheFirstChunkAndZeroDelayWritesAtOnce) {
    FakeLine fast;
    ASSERT_TRUE(paced_write("abcd", 4, 2, false, true, fast.io()));
    EXPECT_EQ(fast.writes.size(), 4u);
    FakeLine instant;
    ASSERT_TRUE(paced_write("abcd", 4, 0, false, false, instant.io()));
    ASSERT_EQ(instant.writes.size(), 1u);
    EXPECT_EQ(instant.writes[0].second, "abcd");
}

TEST(PlayerTypingPacing, ShortWriteIsReported) {
    FakeLine line;
    line.short_after = 2;
    EXPECT_FALSE(paced_write("abcdef", 6, 20, false, false, line.io()));
    EXPECT_EQ(line.writes.size(), 3u);
}

TEST(PlayerBaudTable, RowsAndMissingRates) {
    ASSERT_NE(find_baud(9600), nullptr);
    EXPECT_EQ(find_baud(9600)->speed_code, 13);
    EXPECT_EQ(find_baud(110)->char_time_ms, 91);
    EXPECT_EQ(find_baud(38400)->char_time_ms, -4);
    EXPECT_EQ(find_baud(0)->char_time_ms, 0);
    EXPECT_EQ(find_baud(9601), nullptr);
}

}  // namespace
