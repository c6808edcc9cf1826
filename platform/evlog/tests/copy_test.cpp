// The copy calls as the run master's user-log merge uses them: the loaded
// image, the end marker, blobs changed in place, the byte-swapped twin, and
// logs that end inside a record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/evlog/evlog.h"
#include "platform/evlog/tests/evlog_test_support.h"
#include "tests/fixtures/event_log_builder.h"

using namespace evlog_test;

namespace {

// A user log with a record of every class the report tools decode.
zrtest::UserLogBuilder sample_user(const std::string &dir, int number) {
    zrtest::UserLogBuilder u(dir, number, "Buyers [2]");
    u.user_start("user" + std::to_string(number), 1700000000);
    u.environment('n', 0, 7, "conn");
    u.script_start("script.s", 1, 2);
    zrtest::CommandEvent send;  // class 1
    send.type = 58;
    send.count = 5;
    send.source_line = 12;
    send.stamps[0] = 100;
    send.name = "cmd001";
    send.text = "hello";
    u.command(send);
    zrtest::CommandEvent sql;  // class 2, with a note
    sql.type = 101;
    sql.group = 3;
    sql.stamps[0] = 200;
    sql.stamps[1] = 250;
    sql.name = "sql002";
    sql.text = "select 1";
    sql.second_text = "note";
    u.command(sql);
    zrtest::CommandEvent http;  // class 3
    http.type = 85;
    http.group = 4;
    http.stamps[0] = 300;
    http.stamps[1] = 310;
    http.stamps[2] = 320;
    http.stamps[3] = 330;
    http.connection_id = 9;
    http.name = "http003";
    http.text = "GET /";
    u.command(http);
    u.script_end("script.s", 1, 2);
    u.user_end(0);
    return u;
}

// Holds one type per event read but a blob only for events that have one, so the two vectors do
// not run in step. The status is the one that ended the walk, or the failed open's.
struct WalkResult {
    std::vector<uint32_t> types;
    std::vector<zrtest::Blob> blobs;
    unsigned short status;
};

// Walks a log through the loaded-image calls until one gives a status other than 0. A log that
// does not open returns at once with both vectors empty and nothing to close.
WalkResult walk_loaded(const std::string &path) {
    WalkResult w;
    w.status = LogFileOpen(path.c_str(), EVLOG_MODE_LOAD);
    if (w.status != 0) return w;
    EvlogEvent ev;
    EventInit(&ev);
    w.status = LogFileGetFirstEvent(&ev);
    while (w.status == 0) {
        w.types.push_back(ev.type);
        uint32_t size = 0;
        void *blob = nullptr;
        // The size is asked for first, so an event without a blob is passed by. The bytes are
        // copied, which lets the result outlive LogFileClose.
        if (LogFileGetBlobSize(&size) == 0 && size && LogFileGetBlobPtr(&blob) == 0)
            w.blobs.emplace_back(static_cast<uint8_t *>(blob), static_cast<uint8_t *>(blob) + size);
        w.status = LogFileGetNextEvent(&ev);
    }
    // Reached for the end of the log and for damage alike, so the event's storage is released and
    // the next open finds no log still loaded.
    EventClear(&ev);
    LogFileClose();
    return w;
}

}  // namespace

// Merges two user logs into one computer's files, then checks the joined log, the joined data and
// the base offset that leads from each user to its part of the data.
TEST(EvlogCopy, MergeAppendsLogsWithoutMarkerAndRewritesBaseOffsets) {
    TempDir dir;
    zrtest::PlaybackBuilder play(dir.file("run"));
    zrtest::UserLogBuilder u1 = sample_user(play.perfdata_dir(), 1), u2 = sample_user(play.perfdata_dir(), 2);
    ASSERT_EQ(u1.finish(), 0);
    ASSERT_EQ(u2.finish(), 0);
    ASSERT_TRUE(play.merge_computer(0, {1, 2}));

    std::vector<uint8_t> l1 = read_bytes(u1.log_path()), l2 = read_bytes(u2.log_path());
    std::vector<uint8_t> merged = read_bytes(play.agent_dir() + "/u00");
    ASSERT_EQ(merged.size(), l1.size() - 1 + l2.size() - 1);
    // The second log's first record, the 52-byte header, starts at the very place where the first
    // log had its marker.
    EXPECT_EQ(le32(merged, l1.size() - 1), 52u) << "the second user log follows without the 0xFF";
    std::vector<uint8_t> d1 = read_bytes(u1.data_path());
    // The two users differ by one digit only, so their data files are equally long and the merged
    // one is twice the size of either.
    EXPECT_EQ(read_bytes(play.perfdata_dir() + "/d00").size(), 2 * d1.size());

    WalkResult w = walk_loaded(play.agent_dir() + "/u00");
    EXPECT_EQ(w.status, EVLOG_END_OF_LOG);
    // A '+' is 43, the user start type. With data files of 40 bytes each, the bases would be 0 for
    // the first user and 40 for the second.
    std::vector<uint32_t> bases;
    for (const zrtest::Blob &b : w.blobs)
        if (b[0] == '+') bases.push_back(le32(b, EVLOG_USER_START_BASE_OFFSET));
    EXPECT_EQ(bases, (std::vector<uint32_t>{0, static_cast<uint32_t>(d1.size())}));
}

TEST(EvlogCopy, ImageGainsTheEndMarkerALogLacks) {
    TempDir dir;
    zrtest::UserLogBuilder u = sample_user(dir.path(), 3);
    ASSERT_EQ(u.finish(), 0);
    std::vector<uint8_t> b = read_bytes(u.log_path());
    // The first pass loads the finished log; the second drops its last byte, the marker, from both
    // the file and the expected bytes.
    for (bool cut : {false, true}) {
        if (cut) {
            b.pop_back();
            write_bytes(u.log_path(), b);
        }
        ASSERT_EQ(LogFileOpen(u.log_path().c_str(), EVLOG_MODE_LOAD), 0);
        uint32_t size = 0;
        int eof = -1;
        void *image = nullptr;
        ASSERT_EQ(LogFileGetSize(&size), 0);
        ASSERT_EQ(IsLastByteEOF(&eof), 0);
        ASSERT_EQ(LogFileGetStartLogFilePtr(&image), 0);
        EXPECT_EQ(size, b.size());
        // This tells whether the file itself ends in the marker, not whether the image does, since
        // the image has one in both passes.
        EXPECT_EQ(eof, cut ? 0 : 1);
        EXPECT_EQ(0, memcmp(image, b.data(), b.size()));
        // The image is one byte longer than LogFileGetSize reports, which is what makes reading at
        // index size valid. A file that already has a marker is followed by a second one.
        EXPECT_EQ(static_cast<uint8_t *>(image)[size], 0xFF) << "one byte past the file is the marker";
        LogFileClose();
    }
}

TEST(EvlogCopy, ByteSwappedTwinReadsTheSameAndSwapsBack) {
    TempDir dir;
    zrtest::UserLogBuilder u = sample_user(dir.path(), 4);
    ASSERT_EQ(u.finish(), 0);
    std::string twin = dir.file("twin"), back = dir.file("back");
    ASSERT_EQ(zrtest::write_byte_swapped_twin(u.log_path(), twin), 0);
    std::vector<uint8_t> t = read_bytes(twin);
    ASSERT_GE(t.size(), 4u);
    // 52 is stored as 00 00 00 34 hex. Read as little-endian that is 872415232, far above the
    // 16000000 threshold by which order_of_log tells a big-endian log.
    EXPECT_EQ(t[3], 52) << "big-endian first size";
    EXPECT_NE(t, read_bytes(u.log_path()));

    WalkResult le = walk_loaded(u.log_path()), be = walk_loaded(twin);
    EXPECT_EQ(be.status, EVLOG_END_OF_LOG);
    EXPECT_EQ(be.types, le.types);
    ASSERT_EQ(be.blobs.size(), le.blobs.size());
    // The loaded-image calls hand out blobs in the file's own byte order, so each of the twin's
    // blobs must be turned before it equals the original.
    for (size_t i = 0; i < be.blobs.size(); ++i) {
        zrtest::Blob swapped = be.blobs[i];
        ASSERT_EQ(EvlogByteSwapBlob(swapped.data(), static_cast<uint32_t>(swapped.size())), 0);
        EXPECT_EQ(swapped, le.blobs[i]) << "blob " << i;
    }
    ASSERT_EQ(zrtest::write_byte_swapped_twin(twin, back), 0);
    EXPECT_EQ(read_bytes(back), read_bytes(u.log_path()));
}

TEST(EvlogCopy, LogEndingInsideARecordGivesDamagedAtThatRecord) {
    TempDir dir;
    zrtest::UserLogBuilder u = sample_user(dir.path(), 5);
    ASSERT_EQ(u.finish(), 0);
    std::vector<uint8_t> whole = read_bytes(u.log_path());
    std::vector<size_t> ends;  // where each record ends
    // Adds up record sizes from the start. One byte, the end marker, is left after the last
    // record, and that stops the loop.
    for (size_t pos = 0; whole.size() - pos > 4; pos += le32(whole, pos)) ends.push_back(pos + le32(whole, pos));
    std::string cut_path = dir.file("cut");
    // Starting at 52 keeps the header record whole, so complete is at least 1 and ends[complete -
    // 1] exists.
    for (size_t cut = 52; cut < whole.size(); ++cut) {
        write_bytes(cut_path, std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
        size_t complete = 0;
        for (size_t e : ends)
            if (e <= cut) ++complete;
        // The first record ends at 52: cuts at 52 to 55 leave at most three bytes and count as the
        // end, while a cut at 56 leaves a full size field whose record runs past the file.
        bool at_boundary = cut - ends[complete - 1] < 4;  // fewer than four bytes: the records end
        WalkResult w = walk_loaded(cut_path);
        EXPECT_EQ(w.status, at_boundary ? EVLOG_END_OF_LOG : EVLOG_DAMAGED) << "cut at " << cut;
        EXPECT_EQ(w.types.size(), complete) << "cut at " << cut;
    }
    // One byte short of the header record is refused by the open itself, before any walk.
    write_bytes(cut_path, std::vector<uint8_t>(whole.begin(), whole.begin() + 51));
    EXPECT_EQ(LogFileOpen(cut_path.c_str(), EVLOG_MODE_LOAD), EVLOG_DAMAGED) << "no whole header record";
}

TEST(EvlogCopy, CallsWithoutALoadedLog) {
    void *p = nullptr;
    uint32_t n = 0;
    int eof = 0;
    EXPECT_EQ(LogFileGetStartLogFilePtr(&p), EVLOG_NOT_OPEN);
    EXPECT_EQ(LogFileGetSize(&n), EVLOG_NOT_OPEN);
    EXPECT_EQ(IsLastByteEOF(&eof), EVLOG_NOT_OPEN);
    // Without a log, the null event is not what gets reported; LogFileGetSize below does the
    // opposite and reports its null argument first.
    EXPECT_EQ(LogFileGetFirstEvent(nullptr), EVLOG_NOT_OPEN);
    EXPECT_EQ(LogFileGetBlobPtr(&p), EVLOG_NOT_OPEN);
    EXPECT_EQ(LogFileByteSwapEvent(), EVLOG_NOT_OPEN);
    EXPECT_EQ(LogFileGetSize(nullptr), EVLOG_BAD_ARGUMENT);
    EXPECT_EQ(LogFileOpen("/nonexistent/dir/u001", EVLOG_MODE_LOAD), EVLOG_CANNOT_OPEN);
    // An unknown mode is reported as a bad argument, not as a file that cannot be opened.
    EXPECT_EQ(LogFileOpen("x", 7), EVLOG_BAD_ARGUMENT);
    // This differs from LogClose, which gives EVLOG_NOT_OPEN when nothing is open.
    EXPECT_EQ(LogFileClose(), 0) << "closing nothing is harmless";
}
