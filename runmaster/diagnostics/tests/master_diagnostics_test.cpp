// The printers' output rule, the fatal line of each class, workload
// diagnostics with their counting and the 50th error, and the exact read.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/msgcat/msgcat.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_log.h"
#include "runmaster/diagnostics/master_settings.h"

namespace {

// These tests call the diagnostics printers and compare what reaches standard error, the log file,
// the launch message sink and the error and warning counters. A fatal call must not come back to
// its caller, so the fixture installs a handler that throws this type with the termination reason,
// and the tests catch it. Settings and counters are process-wide; SetUp resets them and gives each
// test a new temporary folder with an empty log. Standard error is captured around the calls under
// test, because the expected texts are compared byte for byte or searched for a piece.
struct Terminated {
    int reason;
};

void throwing_handler(int reason) { throw Terminated{reason}; }

// collect is a free function without access to the fixture, so the pieces gather in this global,
// which SetUp empties before each test.
std::vector<std::string> launch_messages;
void collect(const char *text) { launch_messages.emplace_back(text); }

class MasterDiagnostics : public ::testing::Test {
protected:
    void SetUp() override {
        mc_set_pid(1);
        reset_master_settings_for_tests();
        reset_master_diagnostics_for_tests();
        set_termination_handler(throwing_handler);
        launch_messages.clear();
        // mkdtemp writes the final name over the six X characters, so this must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/mdiag-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        log_ = folder_ + "/master.log";
        open_master_log(log_.c_str(), false);
    }
    // rmdir removes only an empty folder, so the log and the file of the exact-read test go first.
    // Removing a file that a test did not create just fails without effect.
    void TearDown() override {
        close_master_log();
        std::remove(log_.c_str());
        std::remove((folder_ + "/short").c_str());
        rmdir(folder_.c_str());
    }
    // The log is normally still open for writing here, so a test sees only text that has already
    // been flushed to the file.
    std::string log_text() {
        std::ifstream in(log_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string folder_, log_;
};

TEST_F(MasterDiagnostics, FatalUserLineNamesClassAndPhaseAndEndsWithMinusOne) {
    set_master_phase(PHASE_COMMAND_LINE);
    testing::internal::CaptureStderr();
    try {
        master_fatal_user(7, 0, 255);
        // Reached only if the fatal call returns. FAIL leaves the test function, so the checks
        // below run only after the throw.
        FAIL() << "returned";
    } catch (const Terminated &t) {
        EXPECT_EQ(t.reason, -1);
    }
    std::string err = testing::internal::GetCapturedStderr();
    std::string expected = std::string("ZRmaster: fatal user argument parsing error: \nRMA-16-007 ") +
                           "the key offset of -k must be from 0 to 255\n";
    EXPECT_EQ(err, expected);
    // The log must hold the same two lines as the console, with nothing added. The fatal error
    // itself counts as one error.
    EXPECT_EQ(log_text(), expected);
    EXPECT_EQ(master_error_count(), 1);
}

TEST_F(MasterDiagnostics, SystemClassOnlyWithAnErrorNumber) {
    struct Case {
        int error_number;
        const char *line;
    } cases[] = {
        {ENOENT,
         "ZRmaster: fatal system workload parsing error: \nRMA-18-144 cannot open the workload "
         "file w.wdl, No such file or directory\n"},
        {0, "ZRmaster: fatal user workload parsing error: \nRMA-18-144 cannot open the workload file w.wdl\n"},
    };
    set_master_phase(PHASE_WORKLOAD_READING);
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        // The error number travels through errno, so it is set after the capture has started, as
        // that call may change errno. With 0 the line changes from "system" to "user" and loses
        // the error text after the comma.
        errno = c.error_number;
        EXPECT_THROW(master_fatal_system(1, 144, "w.wdl"), Terminated);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
}

TEST_F(MasterDiagnostics, PhaseNamesOfTheFatalLine) {
    // Phases 1 and 5 share a name, and 7 and -1 stand for values without a name of their own,
    // which read as "runtime".
    struct Case {
        int phase;
        const char *name;
    } cases[] = {{1, "initialization"},   {5, "initialization"}, {2, "argument parsing"}, {3, "suite processing"},
                 {4, "workload parsing"}, {7, "runtime"},        {-1, "runtime"}};
    for (const Case &c : cases) {
        set_master_phase(c.phase);
        testing::internal::CaptureStderr();
        EXPECT_THROW(master_fatal_internal(1, 502), Terminated);
        std::string err = testing::internal::GetCapturedStderr();
        // Only the first line is compared. The substring stops before the newline, so the expected
        // text ends in the blank after the colon.
        EXPECT_EQ(err.substr(0, err.find('\n')), std::string("ZRmaster: fatal program ") + c.name + " error: ");
    }
}

TEST_F(MasterDiagnostics, WorkloadDiagnosticsNameFileAndLineAndCount) {
    set_diagnostic_file_name("run.wdf");
    diagnostic_line() = 12;
    testing::internal::CaptureStderr();
    workload_error(132, 3);
    workload_warning(51, 4);
    // Class 0 is an error and class 1 a warning, both printed without a message number. They count
    // like the numbered ones, which gives two errors and two warnings below.
    workload_diagnostic(0, "parse error");
    workload_diagnostic(1, "odd %s", "thing");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "run.wdf(12): RMA-15-132 user 3 has no task\n"
              "run.wdf(12): RMA-14-051 warning: user 4 has no lines\n"
              "run.wdf(12): parse error\n"
              "run.wdf(12): warning: odd thing\n");
    EXPECT_EQ(master_error_count(), 2);
    EXPECT_EQ(master_warning_count(), 2);
}

TEST_F(MasterDiagnostics, WarningLevelZeroHidesAndDoesNotCountWarnings) {
    set_workload_warning_level(0);
    testing::internal::CaptureStderr();
    workload_warning(51, 4);
    workload_diagnostic(1, "hidden");
    workload_error(132, 1);
    std::string err = testing::internal::GetCapturedStderr();
    // The search covers the whole output, which works because the text of error 132 does not
    // contain the word.
    EXPECT_EQ(err.find("warning"), std::string::npos);
    EXPECT_NE(err.find("RMA-15-132"), std::string::npos);
    EXPECT_EQ(master_warning_count(), 0);
    EXPECT_EQ(master_error_count(), 1);
}

TEST_F(MasterDiagnostics, FiftiethWorkloadErrorIsFatalUserErrorFive) {
    testing::internal::CaptureStderr();
    // i runs from 1 to 49, one short of the limit, so none of these calls may throw.
    for (int i = 1; i < 50; ++i) workload_error(132, i);
    EXPECT_EQ(master_error_count(), 49);
    try {
        workload_error(132, 50);
        FAIL() << "the 50th error did not end the program";
    } catch (const Terminated &t) {
        EXPECT_EQ(t.reason, -1);
    }
    std::string err = testing::internal::GetCapturedStderr();
    // The 50th error is printed in full before the run gives up. No file name or line was set
    // after the reset, hence the bare "(0)".
    EXPECT_NE(err.find("(0): RMA-15-132 user 50 has no task\n"), std::string::npos);
    EXPECT_NE(err.find("RMA-16-005 too many workload errors (50), giving up\n"), std::string::npos);
    // The closing fatal error 5 is not added to the count, although a fatal user error raised
    // directly counts as one.
    EXPECT_EQ(master_error_count(), 50);
}

TEST_F(MasterDiagnostics, LaunchModeKeepsTheConsoleQuietAndFeedsThePipe) {
    set_master_launch_mode(true);
    set_launch_message_sink(collect);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    master_warning(56, 3);
    master_verbose("listing\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(log_text(), "RMA-14-056 wait for users interrupted, 3 users still exist\nlisting\n");
    // The warning arrives in pieces, with its number first and its newline last. Nothing follows
    // that newline, so the verbose listing went to the log and not to the sink.
    ASSERT_EQ(launch_messages.size(), 3u);
    EXPECT_EQ(launch_messages[0], "RMA-14-056 ");
    EXPECT_EQ(launch_messages[2], "\n");
    EXPECT_EQ(master_warning_count(), 1);
}

TEST_F(MasterDiagnostics, ReportIsNotCountedAndGoesAsTwoMessages) {
    set_master_launch_mode(true);
    set_launch_message_sink(collect);
    master_report(54, "ZRmaster");
    EXPECT_EQ(master_warning_count(), 0);
    EXPECT_EQ(master_error_count(), 0);
    ASSERT_EQ(launch_messages.size(), 2u);
    EXPECT_EQ(launch_messages[0], "RMA-14-054 ");
    // Unlike a warning, a report carries its newline inside the second piece, so there are two
    // messages and not three.
    EXPECT_EQ(launch_messages[1], "ZRmaster: interrupted, terminating\n");
}

TEST_F(MasterDiagnostics, SideCommandSilencesTheConsoleButNotTheLog) {
    set_side_command_running(true);
    testing::internal::CaptureStderr();
    master_print("quiet %d\n", 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(log_text(), "quiet 1\n");
}

TEST_F(MasterDiagnostics, DebugTraceOnlyWithTheDebugLevel) {
    testing::internal::CaptureStderr();
    // After the reset the debug level is off and this line is dropped, not kept for later: raising
    // the level brings out only the second text.
    master_debug("hidden\n");
    set_master_debug_levels(1, 0);
    master_debug("shown\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "shown\n");
}

TEST_F(MasterDiagnostics, SystemErrorTexts) {
    EXPECT_STREQ(system_error_text(0), "");
    EXPECT_STREQ(system_error_text(ENOENT), "No such file or directory");
    EXPECT_STREQ(system_error_text(999), "System Errno = 999");
    EXPECT_STREQ(system_error_text(7), "Argument list too long");
    // The two blanks before -3 fit a number field three characters wide, which 999 fills
    // completely.
    EXPECT_STREQ(system_error_text(-3), "System Errno =  -3");
}

TEST_F(MasterDiagnostics, FileNameIsCutAtAQuoteAndAt255Characters) {
    // The name ends before the quote, so the quote and everything after it are lost.
    set_diagnostic_file_name("a.wdf\" junk");
    EXPECT_STREQ(diagnostic_file_name(), "a.wdf");
    std::string long_name(300, 'x');
    set_diagnostic_file_name(long_name.c_str());
    EXPECT_EQ(std::string(diagnostic_file_name()), std::string(255, 'x'));
}

TEST_F(MasterDiagnostics, ExactReadReportsShortScriptFiles) {
    std::string path = folder_ + "/short";
    {
        std::ofstream out(path);
        out << "abc";
    }
    // The file holds 3 bytes and the loop asks for 4 * 2 = 8, so both reads fall short and return
    // 0. The header word alone decides which message is printed.
    struct Case {
        std::uint32_t header_word;
        const char *message;
    } cases[] = {{0, "RMA-15-165"}, {0x5FC07FC0u, "RMA-15-166"}};
    for (const Case &c : cases) {
        std::FILE *f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buffer[8];
        testing::internal::CaptureStderr();
        EXPECT_EQ(read_script_exact(buffer, 4, 2, f, "short", c.header_word), 0);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.message), std::string::npos);
    }
    std::FILE *f = std::fopen(path.c_str(), "rb");
    char buffer[3];
    // One item size of 1 times 3 is exactly what the file holds, so the read succeeds with 1 and
    // the stream is still the caller's to close.
    EXPECT_EQ(read_script_exact(buffer, 1, 3, f, "short", 0), 1);
    std::fclose(f);
}

TEST_F(MasterDiagnostics, AppendingLogKeepsEarlierText) {
    master_print("first\n");
    close_master_log();
    open_master_log(log_.c_str(), true);
    master_print("second\n");
    EXPECT_EQ(log_text(), "first\nsecond\n");
    // Reopening without the append flag empties the file, so both earlier lines are gone.
    close_master_log();
    open_master_log(log_.c_str(), false);
    EXPECT_EQ(log_text(), "");
}

}  // namespace
