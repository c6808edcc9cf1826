// The log reader over real logs written by the fixture builder: empty and
// reserved events, push-back, rewind, the child skip, the header pre-read,
// and the status messages and fatal end of a log that cannot be opened.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "platform/evlog/evlog.h"
#include "reports/common/header_preread.h"
#include "reports/common/log_reader.h"
#include "reports/common/progress.h"
#include "reports/common/tests/report_test_support.h"
#include "tests/fixtures/event_log_builder.h"

namespace {

using reports_test::channel_text;
using reports_test::ChannelCapture;
using reports_test::TempDir;
using zrtest::CommandEvent;

// Tests tell these type 58 events apart by name, so each name is used once within a log.
CommandEvent send(const std::string &name, uint32_t stamp) {
    CommandEvent ev;
    ev.type = 58;
    ev.name = name;
    ev.stamps[0] = stamp;
    return ev;
}

// One user: start, environment "n" 7, an empty event, a send, a reserved
// type, a script start, a send.
std::string write_one_user_log(const TempDir &dir) {
    zrtest::UserLogBuilder user(dir.path(), 1);
    user.user_start("alice", 1000);
    // The 'n' event sets connection 7, which later commands report as their connection_id although
    // they do not carry it themselves.
    user.environment('n', 0, 7);
    user.raw(zrtest::Blob{});
    user.command(send("cmd1", 10));
    // The first byte of a raw event is its type, here 5, which log_raw_type gives back to the
    // caller.
    user.raw(zrtest::Blob{5, 2});
    user.script_start("Task1", 1, 2);
    user.command(send("cmd2", 20));
    EXPECT_EQ(user.finish(), EVLOG_OK);
    return user.log_path();
}

// Status and type come from one step of the reader and are kept together, since asking again would
// move the log on.
struct Read {
    uint16_t status;
    uint8_t type;
};

// Only status and type are returned. The decoded fields stay in the reader and are read through
// current_user, current_event and current_script, so a test checks them before it steps again.
Read next() {
    Read r{};
    r.status = log_next_event(&r.type);
    return r;
}

// The reader works on one open log shared by the whole program, as its calls take no handle.
// TearDown closes it even when an ASSERT leaves a test early, and does so before the temporary
// folder goes away.
class ReportsLogReader : public testing::Test {
protected:
    void TearDown() override { log_close(); }
    TempDir dir;
};

TEST_F(ReportsLogReader, WalksEventsSkippingEmptyOnesAndReportsReservedTypes) {
    ASSERT_EQ(log_open(write_one_user_log(dir).c_str()), EVLOG_OK);
    uint32_t users = 0;
    EXPECT_EQ(log_total_users(&users), EVLOG_OK);
    EXPECT_EQ(users, 1u);

    Read r = next();
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.type, 43);
    EXPECT_EQ(current_user().name, "alice");
    EXPECT_EQ(current_user().index, 1u);
    EXPECT_EQ(next().type, 33);
    r = next();  // the empty event never reaches the caller
    EXPECT_EQ(r.type, 58);
    EXPECT_EQ(current_event().name, "cmd1");
    EXPECT_EQ(current_event().connection_id, 7u);
    r = next();
    // A reserved type has a non-zero status of its own and type 0, so a caller that stops at any
    // non-zero status would lose the rest of the log. The stored type is still available from
    // log_raw_type.
    EXPECT_EQ(r.status, kLogReservedTypeStatus);
    EXPECT_EQ(r.type, 0);
    EXPECT_EQ(log_raw_type(), 5);
    EXPECT_EQ(next().type, 35);  // the walk goes on past a reserved type
    EXPECT_EQ(current_script().name, "Task1");
    EXPECT_EQ(next().type, 58);
    EXPECT_EQ(current_event().name, "cmd2");
    r = next();
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(log_status_is_end(r.status));
    EXPECT_EQ(r.type, 0);
}

// The same log is read in both byte orders and each step is reduced to a tuple of type, name,
// stamp and connection, so a multi-byte field left unswapped shows up as a difference.
TEST_F(ReportsLogReader, AByteSwappedLogDecodesAlike) {
    std::string little = write_one_user_log(dir);
    std::string big = dir.file("u001.be");
    ASSERT_EQ(zrtest::write_byte_swapped_twin(little, big), EVLOG_OK);
    std::vector<std::tuple<int, std::string, uint32_t, uint32_t>> seen[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(log_open((i == 0 ? little : big).c_str()), EVLOG_OK);
        // The loop has to go on past the reserved-type status, or it would end at the fourth step
        // and never compare the script start and the second send.
        for (Read r = next(); r.status == 0 || r.status == kLogReservedTypeStatus; r = next())
            seen[i].emplace_back(r.type, r.type == 43 ? current_user().name : current_event().name,
                                 current_event().stamp1, current_event().connection_id);
        log_close();
    }
    // Seven events were written and the empty one is never delivered, which leaves six. The count
    // also keeps two empty walks from passing as equal.
    EXPECT_EQ(seen[0].size(), 6u);
    EXPECT_EQ(seen[0], seen[1]);
}

// The third step delivers "cmd1". Pushing it back makes the next call return it once more from the
// same location and clears the flag, so the step after that is the reserved event and nothing is
// lost or repeated.
TEST_F(ReportsLogReader, PushBackReturnsTheSameEventWithoutMoving) {
    ASSERT_EQ(log_open(write_one_user_log(dir).c_str()), EVLOG_OK);
    next();
    next();
    ASSERT_EQ(next().type, 58);
    uint32_t before = 0, after = 0;
    log_location(&before);
    log_push_back(true);
    EXPECT_TRUE(log_pushed_back());
    Read r = next();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.type, 58);
    EXPECT_EQ(current_event().name, "cmd1");
    log_location(&after);
    EXPECT_EQ(before, after);
    EXPECT_FALSE(log_pushed_back());
    EXPECT_EQ(next().status, kLogReservedTypeStatus);  // then the walk goes on
}

// Command "a" comes before the 'n' event and so has connection 0. If the rewind kept the 7 from
// the end of the first pass, the second pass would show "a" with 7.
TEST_F(ReportsLogReader, RewindStartsAgainWithTheConnectionIdForgotten) {
    zrtest::UserLogBuilder user(dir.path(), 1);
    user.user_start("alice", 1000);
    user.command(send("a", 1));
    user.environment('n', 0, 7);
    user.command(send("b", 2));
    ASSERT_EQ(user.finish(), EVLOG_OK);
    ASSERT_EQ(log_open(user.log_path().c_str()), EVLOG_OK);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::pair<std::string, uint32_t>> seen;
        for (Read r = next(); r.status == 0; r = next())
            if (r.type == 58) seen.emplace_back(current_event().name, current_event().connection_id);
        EXPECT_EQ(seen, (std::vector<std::pair<std::string, uint32_t>>{{"a", 0}, {"b", 7}})) << "pass " << pass;
        log_push_back(true);  // a rewind forgets a pushed-back event as well
        EXPECT_EQ(log_rewind(), EVLOG_OK);
    }
}

TEST_F(ReportsLogReader, SkipChildrenPassesOverTheRestOfAUser) {
    zrtest::PlaybackBuilder playback(dir.path());
    for (int n : {1, 2}) {
        zrtest::UserLogBuilder user(playback.perfdata_dir(), n);
        user.user_start(n == 1 ? "alice" : "bob", 1000);
        user.command(send("c" + std::to_string(n), 10));
        user.command(send("d" + std::to_string(n), 20));
        ASSERT_EQ(user.finish(), EVLOG_OK);
    }
    // The order matters: each user log is finished before it is merged, and the playback is
    // finished before the reader opens it.
    ASSERT_TRUE(playback.merge_computer(0, {1, 2}));
    ASSERT_EQ(playback.finish(), EVLOG_OK);
    ASSERT_EQ(log_open(playback.log_path().c_str()), EVLOG_OK);
    ASSERT_EQ(next().type, 43);
    EXPECT_EQ(current_user().name, "alice");
    // The skip starts from the user just delivered, so c1 and d1 are passed over and bob's start
    // comes next. Bob's own events are not affected.
    EXPECT_EQ(skip_child_events(), EVLOG_OK);
    ASSERT_EQ(next().type, 43);
    EXPECT_EQ(current_user().name, "bob");
    ASSERT_EQ(next().type, 58);
    EXPECT_EQ(current_event().name, "c2");
}

// The first call runs from the user start to the "Task2" script start, the second from there to
// the end of the log. Both update the same env, so the second starts with the first one's client
// and connection.
TEST_F(ReportsLogReader, HeaderPrereadAppliesTheEnvironmentAndStopsAtTheNextScript) {
    zrtest::UserLogBuilder user(dir.path(), 1);
    user.user_start("alice", 1000);
    user.environment('C', 0, 4);
    user.environment('n', 0, 8);
    user.environment('d', 0, 99);  // Think_dist: passed over
    user.environment('l', 0, 2);   // an X line: the client stays
    user.command(send("skipped", 5));
    user.script_start("Task2", 1, 2);
    user.environment('l', 0, 3);  // a terminal line: the client becomes 0
    user.environment('L', 0, 6);
    ASSERT_EQ(user.finish(), EVLOG_OK);
    ASSERT_EQ(log_open(user.log_path().c_str()), EVLOG_OK);
    ASSERT_EQ(next().type, 43);

    HeaderEnvironment env;
    env.line_kind = [](uint32_t line) { return line == 2 ? 'X' : 'T'; };
    // Starting at 1 shows that the 0 checked below was written by the call.
    uint16_t status = 1;
    EXPECT_TRUE(preread_header_events(env, &status));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(env.current_client, 4u);
    EXPECT_TRUE(env.x_line);
    EXPECT_EQ(env.current_connection, 8u);
    // The script start that ended the pre-read is pushed back, so the caller's own loop still
    // receives it. The command "skipped" before it is used up.
    EXPECT_TRUE(log_pushed_back());
    ASSERT_EQ(next().type, 35);
    EXPECT_EQ(current_script().name, "Task2");

    EXPECT_FALSE(preread_header_events(env, &status));
    EXPECT_TRUE(log_status_is_end(status));
    EXPECT_FALSE(env.x_line);
    EXPECT_EQ(env.current_client, 6u);
}

TEST(ReportsLogStatusMessages, NamedStatusesBecomeCatalogErrors) {
    // The number given to the capture goes with the prefix of the messages: 19 with RSP, 20 with
    // TRC and 21 with USG.
    ChannelCapture channel(19);
    report_log_status(181);
    report_log_status(182);
    report_log_status(12);
    // Statuses 181, 182 and 12 send nothing; checking here keeps them apart from the three that
    // do.
    EXPECT_EQ(channel.bytes(), "");
    report_log_status(EVLOG_END_OF_LOG);
    report_log_status(EVLOG_BAD_ARGUMENT);
    report_log_status(EVLOG_DAMAGED);
    EXPECT_EQ(channel.bytes(), channel_text('e', "RSP-59-408 the event log holds no events to report") +
                                   channel_text('e', "RSP-59-399 the event log library was given a bad argument") +
                                   channel_text('e', "RSP-59-405 the event log is damaged"));
}

// EXPECT_EXIT runs the call in a child process, which inherits the 12 percent and writes to the
// same channel. The exact cause comes first, then the general error 397, then the done message
// with that percent.
TEST(ReportsLogStatusMessages, AnUnopenableLogEndsTheProgramAfterItsMessages) {
    TempDir dir;
    std::string missing = dir.file("missing.log");
    ChannelCapture channel(20);
    progress_set(12);
    EXPECT_EXIT(log_open_or_exit(missing.c_str()), testing::ExitedWithCode(255), "");
    EXPECT_EQ(channel.bytes(), "p 12" + channel_text('e', "TRC-59-404 the event log file cannot be opened") +
                                   channel_text('e', "TRC-59-397 the event log cannot be opened") + "d 12");
}

// With no log open the cause is 401, followed by the same 397 and fatal end. No progress was set,
// so done carries 0.
TEST(ReportsLogStatusMessages, UnreadableUserCountEndsTheProgram) {
    ChannelCapture channel(19);
    EXPECT_EXIT(log_total_users_or_exit(), testing::ExitedWithCode(255), "");  // no log open
    EXPECT_EQ(channel.bytes(), channel_text('e', "RSP-59-401 no event log is open") +
                                   channel_text('e', "RSP-59-397 the event log cannot be opened") + "d  0");
}

// Unlike a missing log, an unknown size does not stop the report. Answering 1 and not 0 gives the
// caller a total that can be divided by.
TEST(ReportsLogStatusMessages, AnUnknownSizeIsAWarningAndSizeOne) {
    ChannelCapture channel(21);
    EXPECT_EQ(log_size_for_progress(), 1u);  // no log open
    EXPECT_EQ(channel.bytes(),
              channel_text('w', "USG-54-350 the size of the event log cannot be read or is 0; progress is not shown"));
}

}  // namespace
