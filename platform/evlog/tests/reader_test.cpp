// The reader: a test log walked through its inserted user logs with the same
// blobs and texts, the child skip, size and location, a bare user log and its
// byte-swapped twin, and damaged logs that give a status, never an overread.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/evlog/evlog.h"
#include "platform/evlog/tests/evlog_test_support.h"
#include "tests/fixtures/event_log_builder.h"

using namespace evlog_test;

namespace {

// Builds an unfinished user log; the caller must call finish() before the file is used. Every user
// gets the same sequence of records, so all have equally many blobs, which the tests use to tell
// where one user's blobs end. A command's text follows from its name: user 2's second command is
// c21 with the text "text of c21", which lets a test work out the expected text from the blob
// alone.
zrtest::UserLogBuilder user_with_commands(const std::string &dir, int number) {
    zrtest::UserLogBuilder u(dir, number);
    u.user_start("user" + std::to_string(number), 1700000000 + number);
    u.script_start("s" + std::to_string(number), number, 1);
    for (int i = 0; i < 3; ++i) {
        zrtest::CommandEvent c;
        c.type = i == 0 ? 58 : i == 1 ? 96 : 28;  // classes 1, 2, 3
        c.name = "c" + std::to_string(number) + std::to_string(i);
        c.text = "text of " + c.name;
        c.second_text = i == 1 ? "note" : "";
        c.stamps[0] = 10 * i;
        u.command(c);
    }
    u.environment('l', 1, 3);
    u.script_end("s" + std::to_string(number), number, 1);
    u.user_end(0);
    return u;
}

// Locations has an entry for every event read, blobs only for events with a non-empty one, so
// locations.size() is the event count. The status is the one that ended the walk.
struct Walk {
    std::vector<zrtest::Blob> blobs;
    std::vector<uint32_t> locations;
    unsigned short status = 0;
};

// Reads events until a status ends the walk, keeping the non-empty blobs.
Walk walk(bool skip_first_user = false) {
    Walk w;
    bool skipped = false;
    // Getting the first event goes back to the start, so walk can be called again on the same open
    // log.
    w.status = LogGetFirstEvent();
    while (w.status == 0) {
        uint32_t loc = 0, size = 0;
        EXPECT_EQ(LogGetCurrentLocation(&loc), 0);
        w.locations.push_back(loc);
        EXPECT_EQ(LogGetBlobSize(&size), 0);
        if (size) {
            void *p = nullptr;
            EXPECT_EQ(LogGetBlobPtr(&p), 0);
            // Copied before the walk moves on, so the blobs stay valid after later events and
            // after LogClose.
            w.blobs.emplace_back(static_cast<uint8_t *>(p), static_cast<uint8_t *>(p) + size);
            // At the first user start, the reader is moved to that user's last event; the
            // LogGetNextEvent below then gives what follows the user. The flag keeps this to one
            // user.
            if (skip_first_user && !skipped && w.blobs.back()[0] == '+') {
                skipped = true;
                EXPECT_EQ(LogGetLastChildEvent(), 0);
            }
        }
        w.status = LogGetNextEvent();
    }
    return w;
}

// The result always has n characters. When the file is too short, the rest stay zero, so a wrong
// offset or length shows up as a failed comparison.
std::string read_text(const std::string &path, uint32_t at, uint32_t n) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(at);
    std::string s(n, '\0');
    in.read(s.data(), n);
    return s;
}

// Gives each test a fresh run folder with three users on two computers: users 1 and 2 are merged
// into u00 and d00, user 3 into u01 and d01. Tests may therefore overwrite or cut these files
// freely.
class EvlogPlaybackFolder : public ::testing::Test {
protected:
    // The order matters: the playback builder supplies the folder that the user logs are written
    // to, each user log is finished before it is merged, and the test log is finished once both
    // computers are merged.
    void SetUp() override {
        play = std::make_unique<zrtest::PlaybackBuilder>(dir.file("run"));
        for (int n : {1, 2, 3}) {
            users.push_back(user_with_commands(play->perfdata_dir(), n));
            ASSERT_EQ(users.back().finish(), 0);
        }
        ASSERT_TRUE(play->merge_computer(0, {1, 2}));
        ASSERT_TRUE(play->merge_computer(1, {3}));
        ASSERT_EQ(play->finish(), 0);
    }
    // Closes a log that a failed assertion left open, since the next LogOpen would otherwise give
    // EVLOG_ALREADY_OPEN. The result is ignored because most tests have nothing open by now.
    void TearDown() override { LogClose(); }

    // Declared first and so destroyed last: the folder outlasts the builders that hold paths into
    // it.
    TempDir dir;
    std::unique_ptr<zrtest::PlaybackBuilder> play;
    std::vector<zrtest::UserLogBuilder> users;
};

}  // namespace

// Compares what the reader gives with what the builders recorded, user by user, then follows each
// command's offsets into the data file to its text.
TEST_F(EvlogPlaybackFolder, TestLogWalksEveryUserWithItsBlobsAndTexts) {
    ASSERT_EQ(LogOpen(play->log_path().c_str(), EVLOG_MODE_READ), 0);
    uint32_t total = 0, size = 0;
    ASSERT_EQ(LogGetTotalUsers(&total), 0);
    EXPECT_EQ(total, 3u);
    ASSERT_EQ(LogGetSize(&size), 0);
    // The size of a test log includes the merged user logs it refers to, not just its own file.
    size_t expected_size = read_bytes(play->log_path()).size() + read_bytes(play->agent_dir() + "/u00").size() +
                           read_bytes(play->agent_dir() + "/u01").size();
    EXPECT_EQ(size, expected_size);

    Walk w = walk();
    EXPECT_EQ(w.status, EVLOG_END_OF_LOG);
    std::vector<zrtest::Blob> expected;
    // Users 1, 2, 3 is also the order of the inserts, so the two lists can be compared index by
    // index.
    for (const auto &u : users) expected.insert(expected.end(), u.blobs().begin(), u.blobs().end());
    ASSERT_EQ(w.blobs.size(), expected.size());
    uint32_t base = 0;
    for (size_t i = 0; i < w.blobs.size(); ++i) {
        zrtest::Blob got = w.blobs[i];
        // The merge rewrites the base offset in each user start, while the builder's copy still
        // has 0 there. The value is kept for the commands that follow, then cleared so that the
        // rest of the blob can be compared.
        if (got[0] == '+') {
            base = le32(got, EVLOG_USER_START_BASE_OFFSET);
            std::memset(got.data() + EVLOG_USER_START_BASE_OFFSET, 0, 4);
            uint32_t data_file = le32(got, 4);
            EXPECT_EQ(data_file, 0u);
        }
        EXPECT_EQ(got, expected[i]) << "blob " << i;
        if (EvlogEventTypeClass(got[0]) >= 1 && EvlogEventTypeClass(got[0]) <= 3) {
            // The text lies in the computer's data file at base + offset.
            std::string d = play->perfdata_dir() + (i < 2 * expected.size() / 3 ? "/d00" : "/d01");
            // The name follows the class's header, which takes 24, 28 or 40 bytes for classes 1, 2
            // and 3. It is read up to its terminating zero.
            std::string name(reinterpret_cast<const char *>(got.data()) + (EvlogEventTypeClass(got[0]) == 1   ? 24
                                                                           : EvlogEventTypeClass(got[0]) == 2 ? 28
                                                                                                              : 40));
            // The u32 at 12 is the text's offset within the user's own data and the u32 at 16 its
            // length. With a base of 40 and an offset of 10, the text starts at byte 50 of the
            // merged file.
            EXPECT_EQ(read_text(d, base + le32(got, 12), le32(got, 16)), "text of " + name);
        }
    }
    // Equal neighbours are allowed; the location must only never go back, also when the walk
    // passes from one file to another.
    for (size_t i = 1; i < w.locations.size(); ++i) EXPECT_LE(w.locations[i - 1], w.locations[i]);
    uint32_t at_end = 0;
    ASSERT_EQ(LogGetCurrentLocation(&at_end), 0);
    EXPECT_EQ(at_end, size);
    EXPECT_EQ(LogGetNextEvent(), EVLOG_END_OF_LOG) << "the end stays the end";
    void *p = nullptr;
    // The log is still open here, but past the end there is no current event, and that gives the
    // same status.
    EXPECT_EQ(LogGetBlobPtr(&p), EVLOG_NOT_OPEN);

    Walk again = walk();  // LogGetFirstEvent rewinds
    EXPECT_EQ(again.blobs.size(), w.blobs.size());
}

TEST_F(EvlogPlaybackFolder, LastChildEventPassesOverTheRestOfAUser) {
    ASSERT_EQ(LogOpen(play->log_path().c_str(), EVLOG_MODE_READ), 0);
    Walk w = walk(true);
    EXPECT_EQ(w.status, EVLOG_END_OF_LOG);
    // The first user shows only its start; users 2 and 3 follow whole.
    size_t per_user = users[0].blobs().size();
    // One blob for the first user's start, then all blobs of the two others, as every user has the
    // same number.
    ASSERT_EQ(w.blobs.size(), 1 + 2 * per_user);
    EXPECT_EQ(w.blobs[1][0], '+');
    EXPECT_EQ(le32(w.blobs[1], 16), 2u) << "user number 2 follows";
}

// Follows the first five events the walk gives: header record, suite start, test case, and two
// inserts, the first user's log having been passed over between them.
TEST_F(EvlogPlaybackFolder, LastChildEventOutsideAUserLog) {
    ASSERT_EQ(LogOpen(play->log_path().c_str(), EVLOG_MODE_READ), 0);
    auto type_of_current = [] {
        EvlogEvent ev;
        EventInit(&ev);
        EXPECT_EQ(LogGetCurrentEvent(&ev), 0);
        uint32_t t = ev.type;
        EventClear(&ev);
        return t;
    };
    ASSERT_EQ(LogGetFirstEvent(), 0);
    ASSERT_EQ(LogGetNextEvent(), 0);
    ASSERT_EQ(type_of_current(), uint32_t(EVLOG_TYPE_SUITE_START));
    ASSERT_EQ(LogGetLastChildEvent(), 0) << "the suite start belongs to no user: nothing is passed over";
    ASSERT_EQ(LogGetNextEvent(), 0);
    EXPECT_EQ(type_of_current(), uint32_t(EVLOG_TYPE_TEST_CASE));
    ASSERT_EQ(LogGetNextEvent(), 0);
    ASSERT_EQ(type_of_current(), uint32_t(EVLOG_TYPE_COMPUTER_LOG_INSERT));
    ASSERT_EQ(LogGetLastChildEvent(), 0) << "at an insert its whole user log is passed over";
    ASSERT_EQ(LogGetNextEvent(), 0);
    EXPECT_EQ(type_of_current(), uint32_t(EVLOG_TYPE_COMPUTER_LOG_INSERT));
    uint32_t loc = 0;
    ASSERT_EQ(LogGetCurrentLocation(&loc), 0);
    // The first four records (header, suite start, test case, first insert) add up to the second
    // insert's offset in the test log's own file. The passed user log, without its marker, is
    // added to that: an insert at 300 after a user log of 1000 bytes has location 1300.
    std::vector<uint8_t> log = read_bytes(play->log_path());
    size_t second_insert = 0;
    for (int i = 0; i < 4; ++i) second_insert += le32(log, second_insert);
    size_t first_user_log = read_bytes(users[0].log_path()).size() - 1;
    EXPECT_EQ(loc, second_insert + first_user_log) << "the location counts the passed user log";
}

// A user log can be opened directly, without a test log around it. The log must be closed before
// the twin is opened, as only one can be open at a time.
TEST_F(EvlogPlaybackFolder, BareUserLogAndItsByteSwappedTwinReadAlike) {
    std::string log = users[1].log_path(), twin = dir.file("twin");
    ASSERT_EQ(zrtest::write_byte_swapped_twin(log, twin), 0);
    std::vector<Walk> walks;
    for (const std::string &path : {log, twin}) {
        ASSERT_EQ(LogOpen(path.c_str(), EVLOG_MODE_READ), 0) << path;
        uint32_t total = 0;
        ASSERT_EQ(LogGetTotalUsers(&total), 0);
        EXPECT_EQ(total, 1u);
        walks.push_back(walk());
        EXPECT_EQ(walks.back().status, EVLOG_END_OF_LOG);
        ASSERT_EQ(LogClose(), 0);
    }
    EXPECT_EQ(walks[0].blobs, users[1].blobs());
    // LogOpen's calls turn the blobs themselves, unlike the LogFile calls, which leave them in the
    // file's order.
    EXPECT_EQ(walks[1].blobs, walks[0].blobs) << "the twin's blobs come back in this computer's order";

    // A merged log of two users read bare: the skip stops at the next user.
    ASSERT_EQ(LogOpen((play->agent_dir() + "/u00").c_str(), EVLOG_MODE_READ), 0);
    uint32_t total = 0;
    ASSERT_EQ(LogGetTotalUsers(&total), 0);
    // Users are counted in the merged file too, though no insert tells where the second one
    // begins.
    EXPECT_EQ(total, 2u);
    Walk skipped = walk(true);
    // The start of user 1, then everything of user 2.
    EXPECT_EQ(skipped.blobs.size(), 1 + users[1].blobs().size());
}

// Each insert spec gives a file name, the block's size, its offset in that file and a number. The
// third case asks for 100 bytes where only 50 are left; the fourth starts in the middle of the
// first header record.
TEST_F(EvlogPlaybackFolder, DamagedInsertsGiveAStatusAtTheirEvent) {
    uint32_t u00 = static_cast<uint32_t>(read_bytes(play->agent_dir() + "/u00").size());
    struct Case {
        const char *what;
        zrtest::InsertSpec insert;
        unsigned short status;
    } cases[] = {
        {"a name leaving agentlogfiles", {"../", 10, 0, 0}, EVLOG_DAMAGED},
        {"a name that is no data file", {"x00", 10, 0, 0}, EVLOG_DAMAGED},
        {"a block past the file's end", {"u00", 100, u00 - 50, 0}, EVLOG_DAMAGED},
        {"a block not starting at a user log", {"u00", 100, 4, 0}, EVLOG_DAMAGED},
        {"a missing data file", {"u07", 100, 0, 7}, EVLOG_CANNOT_OPEN},
    };
    // Written beside the run's own log, so that the inserts find the same agent files.
    std::string path = dir.file("run/bad.log");
    for (const Case &c : cases) {
        // The first insert has size 0 and adds no events of its own, which keeps the expected
        // counts small.
        ASSERT_EQ(zrtest::write_test_log(path, {{"u01", 0, 0, 1}, c.insert}), 0);
        ASSERT_EQ(LogOpen(path.c_str(), EVLOG_MODE_READ), 0) << c.what;
        Walk w = walk();
        EXPECT_EQ(w.status, c.status) << c.what;
        // A bad name stops the walk at the insert itself, after the header, suite start, test case
        // and first insert: 4 events. A bad block or a missing file is found only on moving into
        // it, so the insert has been read as well: 5 events.
        EXPECT_EQ(w.locations.size(), 4u + (c.status == EVLOG_CANNOT_OPEN || c.insert.offset > 0 ? 1 : 0))
            << c.what << ": the events before the damage were read";
        ASSERT_EQ(LogClose(), 0);
    }
}

TEST_F(EvlogPlaybackFolder, MissingPartsOfALogThatWasNotFinished) {
    // Returns the missing parts known right after the open and those known after a full walk. Both
    // start as 99, so a call that left its output unset would not pass for 0.
    auto missing_after_open_and_walk = [](const std::string &path, unsigned short end_status) {
        uint32_t at_open = 99, after = 99;
        EXPECT_EQ(LogOpen(path.c_str(), EVLOG_MODE_READ), 0) << path;
        EXPECT_EQ(LogGetMissingParts(&at_open), 0);
        EXPECT_EQ(walk().status, end_status) << path;
        EXPECT_EQ(LogGetMissingParts(&after), 0);
        EXPECT_EQ(LogClose(), 0);
        return std::make_pair(at_open, after);
    };
    using Parts = std::pair<uint32_t, uint32_t>;
    const std::string log = play->log_path();
    const std::vector<uint8_t> whole = read_bytes(log);
    EXPECT_EQ(missing_after_open_and_walk(log, EVLOG_END_OF_LOG), Parts(0, 0));
    // A bare user log without its end marker is a user whose writer died.
    std::vector<uint8_t> bare = read_bytes(users[0].log_path());
    bare.pop_back();
    write_bytes(dir.file("bare"), bare);
    EXPECT_EQ(missing_after_open_and_walk(dir.file("bare"), EVLOG_END_OF_LOG), Parts(0, 0));

    // The test log without its end marker, or cut before its suite end.
    size_t last_record = 0;  // the suite end
    // Steps from record to record, leaving the end marker out of the range, so the last offset
    // kept is that of the suite end.
    for (size_t at = 0; at + 4 <= whole.size() - 1; at += le32(whole, at)) last_record = at;
    // The first cut removes the marker alone, the second the suite end as well. Both are known at
    // the open already, and neither keeps the walk from reaching a normal end.
    for (size_t cut : {whole.size() - 1, last_record}) {
        write_bytes(log, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)));
        EXPECT_EQ(missing_after_open_and_walk(log, EVLOG_END_OF_LOG),
                  Parts(EVLOG_MISSING_TEST_LOG_END, EVLOG_MISSING_TEST_LOG_END))
            << cut;
    }

    // The last insert counts its user log's end marker, which its file lacks:
    // its events are read, and the walk notes the missing marker.
    uint32_t sizes[3];
    // Without the marker, this is the length that each user log takes up in the merged file.
    for (int i = 0; i < 3; ++i) sizes[i] = static_cast<uint32_t>(read_bytes(users[i].log_path()).size() - 1);
    // User 2's block starts at sizes[0], right behind user 1's. The third size is one too large,
    // so its block runs one byte past the end of u01; this is noticed only when the walk gets
    // there.
    ASSERT_EQ(zrtest::write_test_log(
                  log, {{"u00", sizes[0], 0, 0}, {"u00", sizes[1], sizes[0], 0}, {"u01", sizes[2] + 1, 0, 1}}),
              0);
    EXPECT_EQ(missing_after_open_and_walk(log, EVLOG_END_OF_LOG), Parts(0, EVLOG_MISSING_USER_LOG_MARKER));
    ASSERT_EQ(LogOpen(log.c_str(), EVLOG_MODE_READ), 0);
    // The missing marker costs no events: the blobs of all three users are still read.
    EXPECT_EQ(walk().blobs.size(), users[0].blobs().size() + users[1].blobs().size() + users[2].blobs().size());
    ASSERT_EQ(LogClose(), 0);
    // When the byte missing is part of the last record, the block is damaged.
    ASSERT_EQ(zrtest::write_test_log(log, {{"u01", sizes[2], 0, 1}}), 0);
    // Here the insert's size is exact and the file loses a byte instead, so what is missing
    // belongs to a record, not to a marker.
    std::vector<uint8_t> u01 = read_bytes(play->agent_dir() + "/u01");
    u01.pop_back();
    write_bytes(play->agent_dir() + "/u01", u01);
    EXPECT_EQ(missing_after_open_and_walk(log, EVLOG_DAMAGED), Parts(0, 0));
}

TEST_F(EvlogPlaybackFolder, AnyDamagedByteEndsTheWalkWithAStatus) {
    // Every byte of the test log and of the first inserted block in turn set
    // to values that break sizes, lengths and names: each walk ends with a
    // status, within the log's event count, and (under the sanitizers)
    // without reading outside what was loaded.
    std::string log_path = play->log_path(), block_path = play->agent_dir() + "/u00";
    const std::vector<uint8_t> log = read_bytes(log_path), block = read_bytes(block_path);
    // u00 also holds user 2, but only user 1's part is damaged.
    const size_t block_span = read_bytes(users[0].log_path()).size() - 1;
    // Path is the file to damage. The reader opens the test log in either case and reaches the
    // block through its insert.
    struct Target {
        const std::string &path;
        const std::vector<uint8_t> &bytes;
        size_t span;
    } targets[] = {{log_path, log, log.size()}, {block_path, block, block_span}};
    for (const Target &t : targets) {
        for (size_t at = 0; at < t.span; ++at) {
            // The cast makes the last value wrap, so a byte of 0xFF becomes 0x00.
            for (uint8_t v : {uint8_t(0x00), uint8_t(0xFF), uint8_t(t.bytes[at] + 1)}) {
                std::vector<uint8_t> bad = t.bytes;
                bad[at] = v;
                write_bytes(t.path, bad);
                unsigned short s = LogOpen(log_path.c_str(), EVLOG_MODE_READ);
                if (s != 0) {
                    EXPECT_EQ(s, EVLOG_DAMAGED) << t.path << " byte " << at;
                    // A failed open leaves nothing to close, so the next value can be tried at
                    // once.
                    continue;
                }
                size_t events = 0;
                // The limit of 1000 stops a walk that a damaged size keeps from ending; the check
                // after the loop then reports it.
                for (s = LogGetFirstEvent(); s == 0 && events < 1000; s = LogGetNextEvent()) {
                    uint32_t n = 0;
                    void *p = nullptr;
                    if (LogGetBlobSize(&n) == 0 && n) {
                        // Even in a damaged log, an event that reports a blob size must also give
                        // its pointer.
                        ASSERT_EQ(LogGetBlobPtr(&p), 0);
                    }
                    ++events;
                }
                // EVLOG_CANNOT_OPEN belongs here because a changed byte may name another file: u00
                // can become u10, which does not exist.
                EXPECT_TRUE(s == EVLOG_END_OF_LOG || s == EVLOG_DAMAGED || s == EVLOG_CANNOT_OPEN)
                    << t.path << " byte " << at << " status " << s;
                EXPECT_LT(events, 1000u);
                LogClose();
            }
        }
        // Restores the file before the next target, as damage to the block is reached only through
        // an intact test log.
        write_bytes(t.path, t.bytes);
    }
}

TEST(EvlogReader, LogsThatAreNotWholeGiveAStatus) {
    TempDir dir;
    std::string path = dir.file("x.log");
    EXPECT_EQ(LogOpen(path.c_str(), EVLOG_MODE_READ), EVLOG_CANNOT_OPEN);
    write_bytes(path, {});
    EXPECT_EQ(LogOpen(path.c_str(), EVLOG_MODE_READ), EVLOG_DAMAGED);
    // Long enough for a header record, but its size field reads 0x41414141 in either byte order
    // instead of 52.
    write_bytes(path, std::vector<uint8_t>(60, 0x41));
    EXPECT_EQ(LogOpen(path.c_str(), EVLOG_MODE_READ), EVLOG_DAMAGED);
    EXPECT_EQ(LogOpen(path.c_str(), 0), EVLOG_BAD_ARGUMENT);

    ASSERT_EQ(zrtest::write_test_log(path, {}), 0);
    std::vector<uint8_t> b = read_bytes(path);
    // Removes the marker and 19 bytes of the suite end. Its size field is still there and now runs
    // past the file, so this is damage, not a plain end of the records.
    b.resize(b.size() - 20);  // the suite end is cut short
    write_bytes(path, b);
    ASSERT_EQ(LogOpen(path.c_str(), EVLOG_MODE_READ), 0);
    // The refused second open leaves the first one as it was: the walk below still works on it.
    EXPECT_EQ(LogOpen(path.c_str(), EVLOG_MODE_READ), EVLOG_ALREADY_OPEN);
    Walk w = walk();
    EXPECT_EQ(w.status, EVLOG_DAMAGED);
    // Header record, suite start and test case; the cut suite end is not counted.
    EXPECT_EQ(w.locations.size(), 3u);
    EXPECT_EQ(LogClose(), 0);
    EXPECT_EQ(LogClose(), EVLOG_NOT_OPEN);
    uint32_t n;
    EXPECT_EQ(LogGetSize(&n), EVLOG_NOT_OPEN);
    EXPECT_EQ(LogGetNextEvent(), EVLOG_NOT_OPEN);
}
