// The event pass over fixture logs: timing pairs, per-line send starts,
// input bursts, HTTP connection starts, the tilde rule, event types that
// carry no response, and the pre-scan's load windows.
#include <gtest/gtest.h>

#include "platform/evlog/evlog.h"
#include "reports/common/log_reader.h"
#include "reports/common/tests/report_test_support.h"
#include "reports/resprep/response_collection.h"
#include "tests/fixtures/event_log_builder.h"

namespace {

using reports_test::ChannelCapture;
using reports_test::TempDir;
using zrtest::CommandEvent;

// These are the type numbers written into the fixture logs. The warning expected in
// ValidTypesWithoutResponsesArePassedOver spells out 45, so kVersion and that text have to change
// together.
constexpr uint8_t kActivate = 23, kDeactivate = 30, kVersion = 45, kSend = 58, kKeystroke = 66, kHttpRecv = 82,
                  kHttpSend = 86, kSqlNrecv = 105;

// Fills the first two stamps and leaves the other fields at their defaults. The status defaults to
// 1, which the collector files as expected; the tests pass 0 to get an unexpected record.
CommandEvent ev(uint8_t type, const std::string &name, uint32_t first, uint32_t last = 0, uint8_t status = 1) {
    CommandEvent e;
    e.type = type;
    e.name = name;
    e.status = status;
    e.stamps[0] = first;
    e.stamps[1] = last;
    return e;
}

// A test adds its events to the log builder, then either calls collect() for a single pass or
// finishes the log itself and opens it once per setting. dir has to be declared before user,
// because the initializer of user reads dir.path() and members are built in declaration order.
class ResprepCollection : public testing::Test {
protected:
    ResprepCollection() {
        // One window from 0 to the open end keeps every event of these logs inside, so a test
        // about windows has to set its own.
        windows.set({{0, kOpenTime}});
        // The user and script records have to precede the commands. The task name Task1 expected
        // of the responses comes from here.
        user.user_start("alice", 741476940);
        user.script_start("Task1", 0, 0);
    }
    // Closes the log that collect() leaves open, so that the next test can open its own.
    void TearDown() override { log_close(); }

    // Writes the log and runs the event pass with the settings.
    ResponseCollector &collect() {
        // The builder has to finish the log before it is opened, or the pass would read an
        // incomplete file.
        EXPECT_EQ(user.finish(), EVLOG_OK);
        EXPECT_EQ(log_open(user.log_path().c_str()), EVLOG_OK);
        // The fixture owns the collector, so the returned reference stays good after this call. A
        // second collect() in the same test would destroy the object behind the first reference.
        collector = std::make_unique<ResponseCollector>(settings, windows);
        // Runs the event loop without the final flush. An input burst still open at the end of the
        // log is therefore missing until the test calls final_flush().
        collector->run_event_loop();
        return *collector;
    }

    ChannelCapture channel;
    TempDir dir;
    zrtest::UserLogBuilder user{dir.path(), 1};
    CollectionSettings settings;
    TimeWindows windows;
    std::unique_ptr<ResponseCollector> collector;
};

TEST_F(ResprepCollection, TimingPairsChooseTheStampsOfSendAndReceive) {
    user.command(ev(kSend, "s1", 1200));
    user.command(ev(kSqlNrecv, "r1", 1500, 1900));
    user.command(ev(kSqlNrecv, "r2", 2000, 2100, 0));
    EXPECT_EQ(user.finish(), EVLOG_OK);
    // The send is stamped 1200 and the good receive 1500 and 1900. Index 4 gives 1900 - 1200 =
    // 700, index 1 gives 1500 - 1200 = 300, and index 5 measures within the receive, 1900 - 1500 =
    // 400.
    struct Case {
        int index;
        bool send_last, receive_last;
        int32_t response, end;
    } cases[] = {{4, true, true, 700, 1900}, {1, false, false, 300, 1500}, {5, true, true, 400, 1900}};
    for (const Case &c : cases) {
        settings.timing_index = c.index;
        settings.send_last = c.send_last;
        settings.receive_last = c.receive_last;
        // The log is opened and closed once per case, so each new collector reads it from the
        // start.
        ASSERT_EQ(log_open(user.log_path().c_str()), EVLOG_OK);
        ResponseCollector r(settings, windows);
        r.run_event_loop();
        log_close();
        ASSERT_EQ(r.expected.size(), 1u) << c.index;
        EXPECT_EQ(r.expected[0].response_time, c.response) << c.index;
        EXPECT_EQ(r.expected[0].end_time, c.end) << c.index;
        // A record holds an index, not the text, so it has to be looked up in the table of the
        // collector that made it.
        EXPECT_EQ(r.command_ids.text(r.expected[0].command_id), "r1");
        EXPECT_EQ(r.tasks.name(r.expected[0].task), "Task1");
        EXPECT_EQ(r.expected[0].user, 1u);
        // The failed receive is unexpected.
        ASSERT_EQ(r.unexpected.size(), 1u);
        EXPECT_EQ(r.command_ids.text(r.unexpected[0].command_id), "r2");
    }
}

TEST_F(ResprepCollection, AReceiveIsTimedFromTheLastSendOnItsOwnLine) {
    user.environment('C', 0, 1);
    user.command(ev(kSend, "s1", 1000));
    user.environment('C', 0, 2);
    user.command(ev(kSend, "s2", 2000));
    user.environment('C', 0, 1);
    user.command(ev(kSqlNrecv, "r1", 2500, 3000));
    EXPECT_EQ(user.finish(), EVLOG_OK);
    for (bool no_substitution : {false, true}) {
        settings.no_substitution = no_substitution;
        ASSERT_EQ(log_open(user.log_path().c_str()), EVLOG_OK);
        ResponseCollector r(settings, windows);
        r.run_event_loop();
        log_close();
        ASSERT_EQ(r.expected.size(), 1u);
        // The receive ends at 3000. Timed from s1 on its own line it took 2000 ms; with
        // no_substitution the latest send of any line counts, and 3000 - 2000 gives 1000.
        EXPECT_EQ(r.expected[0].response_time, no_substitution ? 1000 : 2000);
    }
}

TEST_F(ResprepCollection, AReceiveWithoutASendGivesNothing) {
    user.command(ev(kSqlNrecv, "r1", 2500, 3000));
    // With no send there is no start to subtract, and the receive is left out instead of being
    // timed from 0, which would give 3000.
    EXPECT_TRUE(collect().expected.empty());
}

TEST_F(ResprepCollection, InputBurstsAreOneResponse) {
    // Timing index 0 measures typing: the receive below closes the burst but adds no response of
    // its own.
    settings.timing_index = 0;
    user.command(ev(kKeystroke, "k", 100));
    user.command(ev(kKeystroke, "k", 150));
    user.command(ev(kKeystroke, "k", 420));
    user.command(ev(kSqlNrecv, "r1", 500, 600));
    user.command(ev(kKeystroke, "k2", 700));
    ResponseCollector &r = collect();
    ASSERT_EQ(r.expected.size(), 1u);
    // The burst runs from its first keystroke to its last, 420 - 100 = 320; the one at 150 changes
    // nothing.
    EXPECT_EQ(r.expected[0].response_time, 320);
    EXPECT_EQ(r.expected[0].end_time, 420);
    // No later event closes the burst of k2, so the flush has to. A single keystroke starts and
    // ends at 700 and gives 0 ms.
    r.final_flush();
    ASSERT_EQ(r.expected.size(), 2u);
    EXPECT_EQ(r.command_ids.text(r.expected[1].command_id), "k2");
    EXPECT_EQ(r.expected[1].response_time, 0);
}

TEST_F(ResprepCollection, HttpReceivesNeedAStoredConnectionStart) {
    user.environment('n', 0, 7);
    user.command(ev(kHttpRecv, "lost", 100, 200));  // no start stored for connection 7
    user.command(ev(kHttpSend, "req", 300, 320));
    user.command(ev(kHttpRecv, "page", 400, 500));
    ResponseCollector &r = collect();
    ASSERT_EQ(r.expected.size(), 1u);
    EXPECT_EQ(r.command_ids.text(r.expected[0].command_id), "page");
    // The time counts from the second stamp of the request, 500 - 320 = 180. From the first stamp
    // it would be 200.
    EXPECT_EQ(r.expected[0].response_time, 180);
    EXPECT_EQ(r.expected[0].client, 7);
}

TEST_F(ResprepCollection, TildeIdsCountOnlyWhenAskedForUnderTheCurrentRelease) {
    user.command(ev(kSend, "s", 100));
    user.command(ev(kSqlNrecv, "~hidden", 200, 300));
    EXPECT_EQ(user.finish(), EVLOG_OK);
    // Without a list the tilde id is hidden under the current release and counted under an older
    // one. The list "~*" asks for it and brings it back; "!x" does not, so the count stays 0.
    struct Case {
        bool current;
        const char *list;
        std::size_t want;
    } cases[] = {{true, nullptr, 0}, {false, nullptr, 1}, {true, "~*", 1}, {true, "!x", 0}};
    for (const Case &c : cases) {
        settings.current_release = c.current;
        // The settings are shared by the cases, so the list of the case before has to go; a null
        // list stands for none at all.
        settings.command_ids.reset();
        if (c.list) settings.command_ids = parse_name_list(c.list, 'c');
        ASSERT_EQ(log_open(user.log_path().c_str()), EVLOG_OK);
        ResponseCollector r(settings, windows);
        r.run_event_loop();
        log_close();
        EXPECT_EQ(r.expected.size(), c.want) << c.current << (c.list ? c.list : "");
    }
}

TEST_F(ResprepCollection, ResponsesOutsideTheWindowsOrTheRangeAreDropped) {
    windows.set({{1000, 5000}});
    settings.range.upper = 500;
    settings.range.clamp_upper = true;
    // The lower bound has no clamp flag, so a shorter time is dropped, not raised to 50.
    settings.range.lower = 50;
    user.command(ev(kSend, "s", 900));
    user.command(ev(kSqlNrecv, "early", 950, 1000));  // starts before the window
    // A start exactly on the window's start, 1000, is still inside.
    user.command(ev(kSend, "s", 1000));
    user.command(ev(kSqlNrecv, "slow", 1500, 1800));  // 800 ms clamped to 500
    user.command(ev(kSend, "s", 2000));
    user.command(ev(kSqlNrecv, "fast", 2010, 2020));  // 20 ms below the lower bound
    user.command(ev(kSend, "s", 3000));
    user.command(ev(kSqlNrecv, "end", 4000, 5000));  // ends on the window's end
    ResponseCollector &r = collect();
    ASSERT_EQ(r.expected.size(), 2u);
    EXPECT_EQ(r.command_ids.text(r.expected[0].command_id), "slow");
    EXPECT_EQ(r.expected[0].response_time, 500);
    // This one took 5000 - 3000 = 2000 ms and is clamped as well. Clamping changes the time alone,
    // and the end stays 5000.
    EXPECT_EQ(r.expected[1].response_time, 500);
    EXPECT_EQ(r.expected[1].end_time, 5000);
}

TEST_F(ResprepCollection, EmulateStopTimeAndTestCaseRecords) {
    constexpr uint8_t kStopTime = 27, kEmulate = 32, kTestcase = 40;
    settings.status_report = true;
    user.environment('n', 0, 9);
    user.command(ev(kEmulate, "emu_ok", 100, 250, 1));
    user.command(ev(kEmulate, "emu_bad", 300, 320, 0));
    user.command(ev(kStopTime, "timer", 400, 900, 0));  // always expected
    user.command(ev(kTestcase, "tc_pass", 1000, 1000, 1));
    user.command(ev(kTestcase, "tc_fail", 1100, 1100, 0));
    user.command(ev(kTestcase, "tc_other", 1200, 1200, 2));  // neither verdict: nothing
    ResponseCollector &r = collect();
    ASSERT_EQ(r.expected.size(), 2u);
    // An emulate event carries its own start and end, 250 - 100 = 150, and needs no send before
    // it.
    EXPECT_EQ(r.expected[0].response_time, 150);
    // The client is 0 although 9 was set before the event, while the test case records below do
    // take the 9.
    EXPECT_EQ(r.expected[0].client, 0);
    EXPECT_EQ(r.command_ids.text(r.expected[1].command_id), "timer");
    EXPECT_EQ(r.expected[1].response_time, 500);
    ASSERT_EQ(r.unexpected.size(), 1u);
    EXPECT_EQ(r.unexpected[0].response_time, 20);
    ASSERT_EQ(r.testcases.size(), 2u);
    EXPECT_EQ(r.testcases[0].outcome, 'P');
    EXPECT_EQ(r.testcases[1].outcome, 'F');
    EXPECT_EQ(r.testcases[1].client, 9);
}

TEST_F(ResprepCollection, SessionHeadingAndLogVersionComeFromTheUserStart) {
    // No commands are added: the heading and the version come from the records that the fixture
    // writes.
    ResponseCollector &r = collect();
    // 741476940 is Wed Jun 30 1993 21:49 UTC; TZ is set for the test.
    EXPECT_EQ(r.log_version, 29);
    EXPECT_NE(r.heading.find("Time of Emulation Session: "), std::string::npos);
    EXPECT_NE(r.heading.find("1993"), std::string::npos);
}

TEST_F(ResprepCollection, ValidTypesWithoutResponsesArePassedOver) {
    user.command(ev(kVersion, "v", 1));
    user.command(ev(kVersion, "v", 2));
    user.command(ev(kSend, "s", 100));
    user.command(ev(kSqlNrecv, "r", 200, 300));
    ResponseCollector &r = collect();
    EXPECT_EQ(r.expected.size(), 1u);
    const std::string bytes = channel.bytes();
    // One warning for the type, however often it occurs.
    const std::string needle = "event type 45 (version)";
    // This has to be an ASSERT. Were the text missing, npos + 1 would wrap to 0 and the search for
    // a second occurrence would pass for the wrong reason.
    ASSERT_NE(bytes.find(needle), std::string::npos);
    EXPECT_EQ(bytes.find(needle, bytes.find(needle) + 1), std::string::npos);
}

TEST_F(ResprepCollection, AnUnknownTypeEndsWithStatusOne) {
    user.raw(zrtest::Blob{5, 2});
    EXPECT_EQ(user.finish(), EVLOG_OK);
    ASSERT_EQ(log_open(user.log_path().c_str()), EVLOG_OK);
    ResponseCollector r(settings, windows);
    // The call ends the process, so it runs in a child. The dot in the pattern matches the one
    // character printed for the type before its number.
    EXPECT_EXIT(r.run_event_loop(), testing::ExitedWithCode(1), "Unknown command name .\\(5\\)");
}

TEST_F(ResprepCollection, PrescanBuildsWindowsFromActivations) {
    user.command(ev(kActivate, "", 1000));
    user.command(ev(kDeactivate, "", 4000));
    user.command(ev(kActivate, "", 6000));
    EXPECT_EQ(user.finish(), EVLOG_OK);
    ASSERT_EQ(log_open(user.log_path().c_str()), EVLOG_OK);
    LoadSettings load;
    TimeWindows built;
    prescan_log(load, built);
    ASSERT_EQ(built.windows().size(), 2u);
    EXPECT_EQ(built.windows()[0].start, 1000);
    EXPECT_EQ(built.windows()[0].end, 4000);
    // The second activation has no deactivation after it, so its window stays open.
    EXPECT_EQ(built.windows()[1].end, kOpenTime);
    // With -T the windows are cut to the periods.
    log_close();
    ASSERT_EQ(log_open(user.log_path().c_str()), EVLOG_OK);
    load.periods = {{2000, 7000}};
    // The same object is filled again and must be replaced, not added to. Cut to 2000-7000, the
    // windows 1000-4000 and 6000-open become 2000-4000 and 6000-7000.
    prescan_log(load, built);
    ASSERT_EQ(built.windows().size(), 2u);
    EXPECT_EQ(built.windows()[0].start, 2000);
    EXPECT_EQ(built.windows()[1].start, 6000);
    EXPECT_EQ(built.windows()[1].end, 7000);
}

}  // namespace
