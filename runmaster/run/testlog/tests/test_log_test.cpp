// The test log's events written through evlog and read back record by
// record: classes, types, verdicts with their exact texts, properties in
// order; the verdict tables; computer-log inserts and their size checks;
// and the internal and fatal errors of a log that was never opened.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/evlog/evlog.h"
#include "runmaster/run/testlog/test_log.h"
#include "runmaster/workload/launchfile/launch_settings.h"
#include "tests/fixtures/master_fatal_capture.h"
#include "runmaster/workload/suite/suite_file.h"
#include "tests/fixtures/temp_folder.h"

namespace {

// Writes events through the test-log calls, closes the file and reads it back with evlog's own
// load calls, so the checks cover what is really on disk. The verdict tables are tested on their
// own, without a file. The fixture resets the log flags and the launch settings around each of its
// tests, because both outlive a single test. Calls that should stop the run go through
// capture_.fatal_of, whose string is compared with the expected severity and message number, or
// with an empty string when nothing should be raised.
struct ReadEvent {
    uint32_t event_class, type, result, status;
    std::string text;
    std::vector<std::pair<std::string, std::string>> properties;
};

// Every record after the header, as the copy calls see it.
std::vector<ReadEvent> read_back(const std::string &path) {
    std::vector<ReadEvent> out;
    EXPECT_EQ(LogFileOpen(path.c_str(), EVLOG_MODE_LOAD), EVLOG_OK);
    EvlogEvent ev;
    EventInit(&ev);
    unsigned short s = LogFileGetFirstEvent(&ev);
    bool first = true;
    while (s == EVLOG_OK) {
        // The first record is the log's header, so it is read but not returned; a log without
        // events gives an empty vector.
        if (!first) {
            // ev is reused for the next record, so its texts are copied into strings before the
            // loop moves on.
            ReadEvent r{ev.event_class, ev.type, ev.result, ev.status, ev.result_text ? ev.result_text : "", {}};
            for (int i = 0; i < ev.property_count; ++i)
                r.properties.emplace_back(ev.properties[i].name, ev.properties[i].value);
            out.push_back(r);
        }
        first = false;
        s = LogFileGetNextEvent(&ev);
    }
    // The loop ends on any status other than EVLOG_OK; this check tells a proper end of the log
    // from a read error halfway.
    EXPECT_EQ(s, EVLOG_END_OF_LOG);
    EventClear(&ev);
    LogFileClose();
    return out;
}

// Clears the four bytes and sets only the first, so the value has to lie between 0 and 255.
void set_flag(LeI32 &field, int value) { std::memset(field.b, 0, 4), field.b[0] = static_cast<unsigned char>(value); }

class TestLog : public ::testing::Test {
protected:
    zrtest::TempDir temp_;
    void SetUp() override {
        dir_ = temp_.path();
        // Both resets come before the settings are filled in, since a failed earlier test could
        // have left its own values in these shared objects.
        reset_test_log_for_tests();
        reset_launch_settings();
        LaunchSettings &s = launch_settings();
        s.log_events = true;
        s.suite_name = "orders";
        s.suite_uid = "SU17";
        suite_file().rti = RunTimeInfo{};
        // The buffer starts zeroed and gethostname gets one byte less than its size, so even a
        // cut-off name ends in a NUL.
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        host_ = host;
    }
    void TearDown() override {
        // Closes a log the test left open while the temporary folder still exists, as temp_ is
        // destroyed only after TearDown.
        reset_test_log_for_tests();
        reset_launch_settings();
    }
    std::string path(const char *name) const { return dir_ + "/" + name; }
    void write_file(const char *name, std::size_t size) {
        std::ofstream(path(name), std::ios::binary) << std::string(size, 'x');
    }
    std::string dir_, host_;
    launch_test::DiagnosticCapture capture_;
};

// Rows with several flags false fix the order of the checks. A run that did not start fails even
// with no criteria set, a user stop wins over a system error, and the users' result is reported
// before the scripts'. With empty criteria, a started run passes whatever the other flags say.
TEST(TestLogVerdicts, SuiteVerdictTable) {
    struct Case {
        RunOutcome outcome;
        SuitePassCriteria criteria;
        uint32_t result, status;
        const char *text;
    };
    const RunOutcome good{true, true, true, true, true};
    const SuitePassCriteria all{true, true, true};
    const Case cases[] = {
        {good, all, 1, 0, ""},
        {{false, true, true, true, true}, all, 2, 6, "Run didn't start: see additional info"},
        {{false, false, false, false, false}, {}, 2, 6, "Run didn't start: see additional info"},
        {{true, false, true, true, true}, all, 2, 1, "System or Other Error Stopped the Run"},
        {{true, true, false, true, true}, all, 2, 1, "User Manually Stopped the Run"},
        {{true, false, false, false, false}, all, 2, 1, "User Manually Stopped the Run"},
        {{true, true, true, false, false}, all, 2, 8, "All users did not complete normally"},
        {{true, true, true, true, false}, all, 2, 8, "All test scripts did not return success"},
        {{true, false, false, false, false}, {}, 1, 0, ""},
        {{true, false, true, false, true}, {false, false, true}, 1, 0, ""},
        {{true, true, true, false, false}, {false, false, true}, 2, 8, "All test scripts did not return success"},
    };
    // Counts from 0 and is printed on a failure to name the table row.
    int row = 0;
    for (const Case &c : cases) {
        LogVerdict v = suite_verdict(c.outcome, c.criteria);
        EXPECT_EQ(v.result, c.result) << row;
        EXPECT_EQ(v.status, c.status) << row;
        EXPECT_STREQ(v.text, c.text) << row;
        ++row;
    }
}

TEST(TestLogVerdicts, TestCaseVerdictTable) {
    struct Case {
        int code;
        bool known;
        uint32_t result, status;
        const char *text;
    } cases[] = {{5, true, 1, 0, ""},
                 {1, true, 1, 0, ""},
                 {0, true, 2, 5, "TestCase Implementation Failed"},
                 {-2, true, 8, 12, "Test case is missing implementation"},
                 {-1, true, 8, 11, "Computer Did Not Match TestCase Configuration"},
                 {-3, false, 0, 0, ""}};
    for (const Case &c : cases) {
        LogVerdict v{};
        ASSERT_EQ(testcase_verdict(c.code, &v), c.known) << c.code;
        // For an unknown code only the false return is checked, as there is no verdict to compare.
        if (!c.known) continue;
        EXPECT_EQ(v.result, c.result) << c.code;
        EXPECT_EQ(v.status, c.status) << c.code;
        EXPECT_STREQ(v.text, c.text) << c.code;
    }
}

TEST_F(TestLog, EventsReadBackInOrder) {
    // SetUp cleared the run-time criteria, so this is the only one switched on. The false fourth
    // argument of the first log_suite_end call then gives result 2 and status 8, read back as the
    // last event.
    set_flag(suite_file().rti.PassAllUsersExitNormally, 1);
    ASSERT_EQ(open_test_log(path("t.log").c_str()), 0);
    log_suite_start();
    upshm::Upshm_tcase plain{}, configured{};
    std::strcpy(plain.uid, "TC1");
    std::strcpy(plain.name, "login");
    std::strcpy(configured.uid, "TC2");
    std::strcpy(configured.name, "order");
    std::strcpy(configured.config_uid, "CF9");
    std::strcpy(configured.config_name, "Linux boxes");
    configured.has_config = 1;
    log_a_testcase(plain, 3);
    log_a_testcase(configured, -1);
    write_file("u05", 150);
    // The sizes add up to the 150 bytes of u05, as insert_a_log requires. The zero in the middle
    // checks that an empty piece still gets a record of its own.
    const uint32_t sizes[] = {100, 0, 50};
    insert_a_log("agent5", (dir_ + "/u05").c_str(), 3, sizes, 5);
    EXPECT_EQ(log_additional_information("extra words"), 0);
    log_suite_end(true, true, true, false, true);
    log_suite_end(false, false, false, false, false);  // writes nothing
    // The suite end has closed the log, so read_back can open the same file for loading.
    EXPECT_FALSE(test_log_opened());

    std::vector<ReadEvent> ev = read_back(path("t.log"));
    // One suite start, two test cases, three inserts, one additional information and one suite end
    // make 8; the second suite end adds none.
    ASSERT_EQ(ev.size(), 8u);
    using P = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(ev[0].event_class, 3u);
    EXPECT_EQ(ev[0].type, 5u);
    EXPECT_EQ(ev[0].properties,
              (P{{"_QMS7", "orders"}, {"_QMS6", "SU17"}, {"_QMS22", host_}, {"_QMS81", "suitelog.wri"}}));
    EXPECT_EQ(ev[1].event_class, 4u);
    EXPECT_EQ(ev[1].type, 39u);
    EXPECT_EQ(ev[1].result, 1u);
    EXPECT_EQ(ev[1].properties, (P{{"_QMS9", "login"}, {"_QMS8", "TC1"}}));
    EXPECT_EQ(ev[2].result, 8u);
    EXPECT_EQ(ev[2].status, 11u);
    EXPECT_EQ(ev[2].text, "Computer Did Not Match TestCase Configuration");
    EXPECT_EQ(ev[2].properties,
              (P{{"_QMS9", "order"}, {"_QMS8", "TC2"}, {"_QMS10", "CF9"}, {"_QMS11", "Linux boxes"}}));
    // Each offset is the sum of the sizes before it: 0, then 0 + 100 = 100, then 100 + 0 = 100, so
    // the empty piece and the one after it share an offset.
    const char *offsets[] = {"0", "100", "100"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ev[3 + i].event_class, 1u);
        EXPECT_EQ(ev[3 + i].type, 38u);
        EXPECT_EQ(ev[3 + i].properties, (P{{"_QMS4", "u05"},
                                           {"_QMS1", std::to_string(sizes[i])},
                                           {"_QMS3", "1"},
                                           {"_QMS5", offsets[i]},
                                           {"_QMS84", "5"}}));
    }
    EXPECT_EQ(ev[6].event_class, 4u);
    EXPECT_EQ(ev[6].type, 41u);
    EXPECT_EQ(ev[6].properties, (P{{"_QMS13", "extra words"}}));
    EXPECT_EQ(ev[7].event_class, 3u);
    EXPECT_EQ(ev[7].type, 6u);
    EXPECT_EQ(ev[7].result, 2u);
    EXPECT_EQ(ev[7].status, 8u);
    EXPECT_EQ(ev[7].text, "All users did not complete normally");
    EXPECT_EQ(ev[7].properties, (P{{"_QMS7", "orders"}, {"_QMS6", "SU17"}, {"_QMS22", host_}}));
}

// Opening and closing do not depend on log_events, so the file is created and can be read back,
// but it holds no events.
TEST_F(TestLog, NothingIsWrittenWithoutLogEvents) {
    launch_settings().log_events = false;
    ASSERT_EQ(open_test_log(path("t.log").c_str()), 0);
    log_suite_start();
    upshm::Upshm_tcase tc{};
    log_a_testcase(tc, 1);
    log_suite_end(true, true, true, true, true);
    ASSERT_EQ(close_test_log(), 0);
    EXPECT_TRUE(read_back(path("t.log")).empty());
    EXPECT_EQ(open_test_log(nullptr), 1);
    // A null path is refused with 1 before evlog is called, while a missing folder reaches evlog
    // and gives 2. The library status checked next therefore belongs to this call.
    EXPECT_EQ(open_test_log((dir_ + "/missing/t.log").c_str()), 2);
    EXPECT_NE(test_log_library_status(), 0);
}

// The final clean-up of a run that failed before its suite start: with the
// log never opened, or opened but without a suite start, nothing is written
// and nothing more is reported; the opened log is closed.
TEST_F(TestLog, FinalSuiteEndOfARunThatFailedBeforeItsSuiteStartIsSilent) {
    EXPECT_EQ(capture_.fatal_of([] { log_suite_end(false, false, true, true, true); }), "");
    ASSERT_EQ(open_test_log(path("t.log").c_str()), 0);
    EXPECT_EQ(capture_.fatal_of([] { log_suite_end(false, false, true, true, true); }), "");
    EXPECT_FALSE(test_log_opened());
    EXPECT_TRUE(read_back(path("t.log")).empty());
    EXPECT_EQ(capture_.log_text(), "");
}

TEST_F(TestLog, UnopenedLogAndBadInputsStopTheRun) {
    upshm::Upshm_tcase tc{};
    std::strcpy(tc.name, "x");
    std::strcpy(tc.uid, "y");
    EXPECT_EQ(capture_.fatal_of([] { log_suite_start(); }), "19-209");
    EXPECT_EQ(capture_.fatal_of([&] { log_a_testcase(tc, 1); }), "19-301");
    EXPECT_EQ(capture_.fatal_of([] { log_a_suite_end(true, true, true, true, true); }), "19-210");
    // Puts the flags back to their defaults, so the checks below start from a freshly opened log.
    reset_test_log_for_tests();
    ASSERT_EQ(open_test_log(path("t.log").c_str()), 0);
    EXPECT_EQ(capture_.fatal_of([&] { log_a_testcase(tc, -7); }), "19-317");
    // The same call gave 19-210 while the log was closed; with the log open but no suite start
    // written it gives 19-211.
    EXPECT_EQ(capture_.fatal_of([] { log_a_suite_end(true, true, true, true, true); }), "19-211");
    launch_settings().suite_name.clear();
    EXPECT_EQ(capture_.fatal_of([] { log_suite_start(); }), "16-120");

    // Inserts: sizes that do not add up to the file, missing sizes; a
    // missing or empty file is passed over.
    write_file("u01", 150);
    const uint32_t short_sizes[] = {100, 40};
    std::string line;
    EXPECT_EQ(capture_.fatal_of([&] { insert_a_log("a1", path("u01").c_str(), 2, short_sizes, 1); }, &line), "16-162");
    EXPECT_NE(line.find("add up to 140 bytes, but the file has 150"), std::string::npos) << line;
    // Missing sizes count as an internal error (19), while sizes that do not match the file are a
    // user error (16).
    EXPECT_EQ(capture_.fatal_of([&] { insert_a_log("a1", path("u01").c_str(), 2, nullptr, 1); }), "19-308");
    write_file("u02", 0);
    EXPECT_EQ(capture_.fatal_of([&] {
        insert_a_log("a2", path("u02").c_str(), 1, short_sizes, 2);
        insert_a_log("a3", path("u03").c_str(), 1, short_sizes, 3);
        // This file exists and has 150 bytes, but a count of 0 also makes the call return without
        // an error or a record.
        insert_a_log("a3", path("u01").c_str(), 0, short_sizes, 3);
    }),
              "");
    ASSERT_EQ(close_test_log(), 0);
    // Every refused call above must fail before it writes, so the log still has no events.
    EXPECT_TRUE(read_back(path("t.log")).empty());
}

}  // namespace
