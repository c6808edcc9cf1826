// The writer: the bytes of a test log as the log carver reads them, events
// read back through the copy calls, refused events, the busy status while a
// writer holds a log, appending, and the two contexts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/evlog/evlog.h"
#include "platform/evlog/tests/evlog_test_support.h"
#include "tests/fixtures/event_log_builder.h"

using namespace evlog_test;
using zrtest::Properties;
using zrtest::write_event;

namespace {

// Offsets of the records of a log image, in order; `end` where they stop.
std::vector<size_t> record_offsets(const std::vector<uint8_t> &b, size_t *end) {
    // Walks the records by the four-byte length each one starts with. Requiring at least 52 keeps
    // a zero length from looping for ever, and the check against the bytes left keeps pos within
    // the image, so the subtraction cannot wrap. The single end marker stops the walk, since one
    // byte is fewer than four.
    std::vector<size_t> at;
    size_t pos = 0;
    while (b.size() - pos >= 4 && le32(b, pos) >= 52 && le32(b, pos) <= b.size() - pos) {
        at.push_back(pos);
        pos += le32(b, pos);
    }
    *end = pos;
    return at;
}

std::string text_at(const std::vector<uint8_t> &b, size_t at, size_t n) {
    return std::string(reinterpret_cast<const char *>(b.data() + at), n);
}

}  // namespace

// Writes a small log through the fixture and then checks the raw bytes at fixed offsets, without
// the reading calls, so a writer and a reader that were wrong in the same way would still fail
// here.
TEST(EvlogWriter, TestLogHasTheBytesTheLogCarverReads) {
    TempDir dir;
    std::string path = dir.file("test.log");
    ASSERT_EQ(zrtest::write_test_log(path, {{"u00", 100, 0, 0}, {"u00", 0, 100, 0}, {"u01", 50, 0, 1}}), 0);
    std::vector<uint8_t> b = read_bytes(path);
    size_t end = 0;
    std::vector<size_t> rec = record_offsets(b, &end);
    ASSERT_EQ(rec.size(), 7u);  // header, suite start, test case, 3 inserts, suite end
    // The walk has to stop exactly one byte before the end of the file, so nothing but the 0xFF
    // marker follows the last whole record.
    EXPECT_EQ(end + 1, b.size());
    EXPECT_EQ(b.back(), 0xFF);

    EXPECT_EQ(le32(b, 0), 52u);
    EXPECT_EQ(b[32], 2);
    EXPECT_EQ(rec[1], 52u);  // the suite start right after the header record
    EXPECT_EQ(text_at(b, 52 + 52, 5), "_QMS7");

    // Summed over the three inserts, to be compared with the total the suite start carries.
    uint32_t insert_bytes = 0;
    for (int i = 0; i < 3; ++i) {
        size_t r = rec[3 + i];
        // The inserts are records 3 to 5, and the number at offset 34 counts from 1, so they hold
        // 1, 2 and 3.
        EXPECT_EQ(le16(b, r + 34), i + 1) << "VT numbers follow the inserts' order";
        EXPECT_EQ(text_at(b, r + 52, 5), "_QMS4");
        // A property is laid out as name, two-byte value length, value, without padding: the name
        // fills 52 to 56, the length 57 and 58, "u00" 59 to 61, and the next name starts at 62.
        EXPECT_EQ(le16(b, r + 57), 3);
        EXPECT_EQ(text_at(b, r + 59, 3), i < 2 ? "u00" : "u01");
        EXPECT_EQ(text_at(b, r + 62, 5), "_QMS1");
        insert_bytes += le32(b, r);
    }
    // The suite start is written before any insert, yet its field at offset 10 must hold the sum
    // of the insert records' full lengths, fixed parts included.
    EXPECT_EQ(le32(b, 52 + 10), insert_bytes) << "VT information size of the suite start";

    size_t suite_end = rec[6];
    EXPECT_GT(le32(b, suite_end), 60u);
    // Class and kind are 16-bit little-endian values at 30 and 32. The suite end is stored as
    // class 3, kind 15, although callers write it, and read it back, as type 6.
    EXPECT_EQ(b[suite_end + 30], 3);
    EXPECT_EQ(b[suite_end + 31], 0);
    EXPECT_EQ(b[suite_end + 32], 15);
    EXPECT_EQ(b[suite_end + 33], 0);
    EXPECT_EQ(text_at(b, suite_end + 52, 5), "_QMS7");
    // Starts at 1 because the header record itself is kind 2. No other record of this log may
    // carry that kind, nor 6 or 31, the kinds whose text lies inline from offset 48.
    for (size_t i = 1; i < rec.size(); ++i) {
        uint8_t kind = b[rec[i] + 32];
        EXPECT_TRUE(kind != 2 && kind != 6 && kind != 31) << "record " << i;
    }
}

TEST(EvlogWriter, EventsReadBackThroughTheCopyCalls) {
    TempDir dir;
    std::string path = dir.file("t.log");
    ASSERT_EQ(LogFileOpen(path.c_str(), EVLOG_MODE_CREATE), 0);
    Properties suite{{"_QMS7", "s"}, {"_QMS6", "id"}};
    // A value of 3000 characters must come back whole, so neither writing nor reading may cut a
    // long property.
    Properties info{{"_QMS13", std::string(3000, 'x')}};
    zrtest::Blob blob = zrtest::script_blob('b', 1, 2, "script.s");
    ASSERT_EQ(write_event(3, 5, &suite), 0);
    ASSERT_EQ(write_event(3, 6, &suite, nullptr, 2, 8, "All users did not complete normally"), 0);
    ASSERT_EQ(write_event(4, 41, &info), 0);
    ASSERT_EQ(write_event(0, 12, nullptr, &blob, 7, 9, "text and blob"), 0);
    ASSERT_EQ(LogFileClose(), 0);

    ASSERT_EQ(LogFileOpen(path.c_str(), EVLOG_MODE_LOAD), 0);
    EvlogEvent ev;
    EventInit(&ev);
    ASSERT_EQ(LogFileGetFirstEvent(&ev), 0);
    // The header record is itself returned as the first event, so the four written events begin
    // with the next call.
    EXPECT_EQ(ev.type, 2u);
    // Starts at 1 so that the 0 checked below proves the call stored a size for an event without a
    // blob.
    uint32_t size = 1;
    EXPECT_EQ(LogFileGetBlobSize(&size), 0);
    EXPECT_EQ(size, 0u);

    ASSERT_EQ(LogFileGetNextEvent(&ev), 0);
    EXPECT_EQ(ev.event_class, 3u);
    EXPECT_EQ(ev.type, 5u);
    // The test passes no times to write_event; 1000 and 1001 are what that helper fills in.
    EXPECT_EQ(ev.start_time, 1000u);
    EXPECT_EQ(ev.end_time, 1001u);
    ASSERT_EQ(ev.property_count, 2);
    EXPECT_STREQ(ev.properties[0].name, "_QMS7");
    EXPECT_STREQ(ev.properties[1].value, "id");
    // An event written without text reads back with a null pointer, not an empty string.
    EXPECT_EQ(ev.result_text, nullptr);

    ASSERT_EQ(LogFileGetNextEvent(&ev), 0);
    EXPECT_EQ(ev.type, 6u) << "the suite end reads back as type 6";
    EXPECT_EQ(ev.result, 2u);
    EXPECT_EQ(ev.status, 8u);
    EXPECT_STREQ(ev.result_text, "All users did not complete normally");

    ASSERT_EQ(LogFileGetNextEvent(&ev), 0);
    ASSERT_EQ(ev.property_count, 1);
    EXPECT_EQ(std::string(ev.properties[0].value), std::string(3000, 'x'));

    ASSERT_EQ(LogFileGetNextEvent(&ev), 0);
    EXPECT_EQ(ev.type, 12u);
    EXPECT_STREQ(ev.result_text, "text and blob");
    ASSERT_EQ(ev.blob_size, blob.size());
    EXPECT_EQ(0, memcmp(ev.blob, blob.data(), blob.size()));
    void *ptr = nullptr;
    // The second way to the current event's blob must lead to the same bytes as the copy in ev.
    ASSERT_EQ(LogFileGetBlobPtr(&ptr), 0);
    EXPECT_EQ(0, memcmp(ptr, blob.data(), blob.size()));

    EXPECT_EQ(LogFileGetNextEvent(&ev), EVLOG_END_OF_LOG);
    EventClear(&ev);
    EXPECT_EQ(LogFileClose(), 0);
}

// Each refused event must leave the log open and its bytes untouched, so that the next case runs
// against the same state and the file ends up as if nothing had been written.
TEST(EvlogWriter, RefusesEventsTheFormatCannotHold) {
    TempDir dir;
    std::string path = dir.file("t.log");
    ASSERT_EQ(LogFileOpen(path.c_str(), EVLOG_MODE_CREATE), 0);
    Properties empty_name{{"_QMS4", ""}, {"_QMS1", "10"}};
    Properties wrong_first{{"_QMS1", "10"}, {"_QMS4", "u00"}};
    Properties long_name{{std::string(256, 'n'), "v"}};
    Properties blank_name{{"", "v"}};
    Properties one{{"_QMS7", "s"}};
    struct Case {
        const char *what;
        uint32_t cls, type;
        Properties *props;
    } cases[] = {
        {"insert with an empty log name", 1, 38, &empty_name},
        {"insert not naming its log first", 1, 38, &wrong_first},
        {"insert without properties", 1, 38, nullptr},
        {"kind 2 is the header record's", 0, 2, nullptr},
        {"class 3 kind 15 is the suite end's", 3, 15, nullptr},
        {"class beyond 16 bits", 70000, 5, nullptr},
        {"type beyond 16 bits", 3, 70000, nullptr},
        {"property name of 256 characters", 4, 41, &long_name},
        {"empty property name", 4, 41, &blank_name},
        {"inline-text kind with properties", 9, 6, &one},
    };
    // For the two 70000 cases a plain cut to 16 bits would store 4464 and look like a valid
    // record, which is why the range has to be checked before anything is written.
    for (const Case &c : cases) EXPECT_EQ(write_event(c.cls, c.type, c.props), EVLOG_BAD_EVENT) << c.what;
    EvlogEvent ev;
    EventInit(&ev);
    ev.property_count = 1;  // properties missing
    EXPECT_EQ(LogFileWriteEvent(&ev), EVLOG_BAD_EVENT);
    // A null event is a bad argument, kept apart from an event whose contents are refused.
    EXPECT_EQ(LogFileWriteEvent(nullptr), EVLOG_BAD_ARGUMENT);
    ASSERT_EQ(LogFileClose(), 0);
    EXPECT_EQ(read_bytes(path).size(), 53u) << "nothing but the header record and the end marker";
    // The same property list would be accepted in an open log, so the status here comes from the
    // closed log alone.
    EXPECT_EQ(write_event(4, 41, &one), EVLOG_NOT_OPEN);
}

TEST(EvlogWriter, PlaybackSummaryKindsCarryTheirTextFrom48) {
    TempDir dir;
    std::string path = dir.file("t.log");
    ASSERT_EQ(LogFileOpen(path.c_str(), EVLOG_MODE_CREATE), 0);
    ASSERT_EQ(write_event(9, 6, nullptr, nullptr, 0, 0, "Playback summary text"), 0);
    ASSERT_EQ(write_event(9, 31, nullptr, nullptr, 0, 0, "ab"), 0);
    ASSERT_EQ(LogFileClose(), 0);
    std::vector<uint8_t> b = read_bytes(path);
    // The first event starts right after the 52-byte header record.
    size_t r = 52;
    EXPECT_EQ(b[r + 32], 6);
    // For these kinds the text length stands at 46 and the text at 48, so the text begins inside
    // what is the fixed part of other records.
    EXPECT_EQ(le16(b, r + 46), 21);
    EXPECT_EQ(text_at(b, r + 48, 21), "Playback summary text");
    r += le32(b, r);
    EXPECT_EQ(b[r + 32], 31);
    // "ab" ends at offset 50, so a record cut to its text would be too short; the writer must make
    // it longer than the text needs.
    EXPECT_GT(le32(b, r), 52u) << "the carver classifies only records longer than 52 bytes";
    EXPECT_EQ(text_at(b, r + 48, 2), "ab");

    ASSERT_EQ(LogFileOpen(path.c_str(), EVLOG_MODE_LOAD), 0);
    EvlogEvent ev;
    EventInit(&ev);
    ASSERT_EQ(LogFileGetFirstEvent(&ev), 0);
    ASSERT_EQ(LogFileGetNextEvent(&ev), 0);
    EXPECT_STREQ(ev.result_text, "Playback summary text");
    ASSERT_EQ(LogFileGetNextEvent(&ev), 0);
    EXPECT_STREQ(ev.result_text, "ab");
    EventClear(&ev);
    LogFileClose();
}

TEST(EvlogWriter, LogHeldByAWriterIsBusyForEveryReader) {
    TempDir dir;
    std::string path = dir.file("u001");
    // Probing comes before the log exists, to keep "missing" and "busy" apart as two statuses.
    EXPECT_EQ(LogFileOpen(path.c_str(), EVLOG_MODE_PROBE), EVLOG_CANNOT_OPEN) << "a missing log is not busy";
    ASSERT_EQ(LogFileOpen(path.c_str(), EVLOG_MODE_CREATE), 0);
    Properties one{{"_QMS13", "kept"}};
    ASSERT_EQ(write_event(4, 41, &one), 0);

    // Context 1 has this log open itself and still gets busy, not already open: a probe asks about
    // the file and does not take the context's place.
    EXPECT_EQ(LogFileOpen(path.c_str(), EVLOG_MODE_PROBE), EVLOG_BUSY);
    // The other modes need a context with no log open, or they would be refused as already open
    // before the file mattered.
    ASSERT_EQ(LogFileSetContext(2), 0);
    EXPECT_EQ(LogFileOpen(path.c_str(), EVLOG_MODE_LOAD), EVLOG_BUSY);
    // Create must find the log busy before it truncates; the property read back at the end shows
    // that the contents survived.
    EXPECT_EQ(LogFileOpen(path.c_str(), EVLOG_MODE_CREATE), EVLOG_BUSY);
    EXPECT_EQ(LogFileOpen(path.c_str(), EVLOG_MODE_APPEND), EVLOG_BUSY);
    EXPECT_EQ(LogOpen(path.c_str(), EVLOG_MODE_READ), EVLOG_BUSY);
    // Closing acts on the selected context, so the writer's context has to be selected again
    // first.
    ASSERT_EQ(LogFileSetContext(1), 0);
    ASSERT_EQ(LogFileClose(), 0);

    // A successful probe leaves nothing open, so no close follows it.
    EXPECT_EQ(LogFileOpen(path.c_str(), EVLOG_MODE_PROBE), 0);
    ASSERT_EQ(LogOpen(path.c_str(), EVLOG_MODE_READ), 0);
    ASSERT_EQ(LogGetFirstEvent(), 0);
    // Steps over the header record to the one event written above.
    ASSERT_EQ(LogGetNextEvent(), 0);
    EvlogEvent ev;
    EventInit(&ev);
    ASSERT_EQ(LogGetCurrentEvent(&ev), 0);
    ASSERT_EQ(ev.property_count, 1);
    EXPECT_STREQ(ev.properties[0].value, "kept") << "the refused second writer truncated nothing";
    EventClear(&ev);
    EXPECT_EQ(LogClose(), 0);
}

TEST(EvlogWriter, AppendContinuesVtNumbersAndDropsACutTail) {
    TempDir dir;
    std::string path = dir.file("t.log");
    // The last argument, false, leaves out the suite end, so the log has four records and the
    // insert is the last.
    ASSERT_EQ(zrtest::write_test_log(path, {{"u00", 10, 0, 0}}, "s", false), 0);
    // A crash mid-write: the end marker is gone and half a record follows.
    std::vector<uint8_t> b = read_bytes(path);
    b.pop_back();
    size_t whole = b.size();
    // The tail claims a length of 200 but only seven bytes are there, so it is no whole record.
    b.insert(b.end(), {200, 0, 0, 0, 1, 2, 3});
    write_bytes(path, b);

    ASSERT_EQ(LogFileOpen(path.c_str(), EVLOG_MODE_APPEND), 0);
    Properties p{{"_QMS4", "u01"}, {"_QMS1", "5"}, {"_QMS3", "1"}, {"_QMS5", "0"}, {"_QMS84", "1"}};
    ASSERT_EQ(write_event(1, 38, &p), 0);
    ASSERT_EQ(LogFileClose(), 0);

    b = read_bytes(path);
    size_t end = 0;
    std::vector<size_t> rec = record_offsets(b, &end);
    ASSERT_EQ(rec.size(), 5u);
    // The new record starts where the last whole one ended, so the cut tail was overwritten and
    // not kept in between.
    EXPECT_EQ(rec[4], whole);
    EXPECT_EQ(end + 1, b.size());
    EXPECT_EQ(b.back(), 0xFF);
    EXPECT_EQ(le16(b, rec[4] + 34), 2) << "the second insert is VT 2";
    // Offset 62 is the suite start's field at 52 + 10; the append has to bring it up to date so
    // that it covers the old insert and the new one.
    EXPECT_EQ(le32(b, 62), le32(b, rec[3]) + le32(b, rec[4]));

    // A whole record whose parts do not add up is not cut away by an append.
    std::vector<uint8_t> damaged = b;
    // The record's length stays right, so it still counts as whole; only the count inside it no
    // longer fits its contents.
    damaged[52 + 8] = 0xFF;  // the suite start's property count
    write_bytes(path, damaged);
    EXPECT_EQ(LogFileOpen(path.c_str(), EVLOG_MODE_APPEND), EVLOG_DAMAGED);
    // The refusal must come before any byte changes, end marker included.
    EXPECT_EQ(read_bytes(path), damaged);
    EXPECT_EQ(LogFileOpen(path.c_str(), EVLOG_MODE_CREATE), 0) << "the refused append holds nothing";
    ASSERT_EQ(LogFileClose(), 0);

    std::string fresh = dir.file("new.log");
    ASSERT_EQ(LogFileOpen(fresh.c_str(), EVLOG_MODE_APPEND), 0) << "append creates a missing log";
    ASSERT_EQ(LogFileClose(), 0);
    EXPECT_EQ(read_bytes(fresh).size(), 53u);
}

TEST(EvlogWriter, TwoContextsWriteTwoLogs) {
    TempDir dir;
    std::string a = dir.file("a"), b = dir.file("b");
    ASSERT_EQ(LogFileOpen(a.c_str(), EVLOG_MODE_CREATE), 0);
    // The limit is one log for each context, so even a different file is refused while context 1
    // has one open.
    EXPECT_EQ(LogFileOpen(b.c_str(), EVLOG_MODE_CREATE), EVLOG_ALREADY_OPEN);
    ASSERT_EQ(LogFileSetContext(2), 0);
    ASSERT_EQ(LogFileOpen(b.c_str(), EVLOG_MODE_CREATE), 0);
    Properties pa{{"_QMS13", "a"}}, pb{{"_QMS13", "bb"}};
    // Switches the context before each write: a gets events 0 and 2, b gets event 1. Each event
    // must land in the log of the context selected at that moment.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(LogFileSetContext(1 + i % 2), 0);
        ASSERT_EQ(write_event(4, 41, i % 2 ? &pb : &pa), 0);
    }
    ASSERT_EQ(LogFileClose(), 0);  // context 1 after the loop
    ASSERT_EQ(LogFileSetContext(2), 0);
    ASSERT_EQ(LogFileClose(), 0);
    // The selected context outlasts the test, so it is put back to 1 for whatever runs next in the
    // process.
    ASSERT_EQ(LogFileSetContext(1), 0);
    EXPECT_EQ(LogFileSetContext(3), EVLOG_BAD_ARGUMENT);
    // A record here is 52 fixed bytes, the 6-character name, a two-byte length, the value and one
    // more byte: 62 for "a" and 63 for "bb". The files are therefore 177 and 116 bytes long.
    EXPECT_EQ(read_bytes(a).size(), 53u + 2 * (52 + 6 + 2 + 1 + 1));
    EXPECT_EQ(read_bytes(b).size(), 53u + (52 + 6 + 2 + 2 + 1));
}

TEST(EvlogWriter, VtStartRecordHasTheLayoutParseModeReads) {
    TempDir dir;
    // One number is padded to three digits and one is longer than the padding, since the width
    // moves everything behind it.
    for (int uid : {7, 1234}) {
        zrtest::UserLogBuilder u(dir.path(), uid, "Buyers [3]");
        u.user_start("x", 1);
        ASSERT_EQ(u.finish(), 0);
        std::vector<uint8_t> b = read_bytes(u.log_path());
        EXPECT_EQ(le32(b, 0), 52u) << "the block begins with the header record";
        ASSERT_GT(b.size(), 52u + 60u);
        size_t q = 52 + 52;  // the VT start follows the header record, "_QMS82" first
        ASSERT_EQ(text_at(b, q, 6), "_QMS82");
        bool four = uid >= 1000;
        // The length counts the "V" as well: "V007" is 4 and "V1234" is 5.
        EXPECT_EQ(b[q + 6], four ? 5 : 4);
        EXPECT_EQ(text_at(b, q + 8, 1), "V");
        EXPECT_EQ(text_at(b, q + 9, four ? 4 : 3), four ? "1234" : "007");
        // The fourth digit moves the group name by two bytes, not one: one byte in this value and
        // another between it and the group name.
        size_t group_at = q + (four ? 36 : 34);
        EXPECT_EQ(le16(b, group_at), 10);
        EXPECT_EQ(text_at(b, group_at + 2, 10), "Buyers [3]");
    }
}
