// The fatal error line: user-id part, class and phase words, the source
// location from a line table, the errno text of system errors, and that
// every kind ends through the registered exit.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/msgcat/msgcat.h"
#include "platform/vusvc/vusvc.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/diagnostics/player_state.h"
#include "tests/fixtures/fatal_capture.h"

namespace {

using zrtest::FatalExit;

// Calls the fatal error functions and compares the exact text they print. The exits registered in
// SetUp throw FatalExit, so a call that would end the process comes back to fatal_line, which
// captures standard error around it and hands out text, status and final phase. Player state and
// position provider are process-wide, so SetUp resets them first and each test then changes what
// it needs. The location tests skip this path and call source_location_text on a hand-built table.
CodePosition provided;
bool provide(CodePosition *position) {
    *position = provided;
    return true;
}

// SetUp resets only program name, user id and phase of the shared record. A test that depends on
// another field has to set it itself, as ClassAndPhaseWords does with stopped_by_non_sut_error.
class PlayerDiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        mc_set_pid(12);
        set_fatal_exit_handler(zrtest::throw_fatal_exit);
        set_line_child_exit_handler(zrtest::throw_fatal_exit);
        // Without a provider the location printer falls back to a default CodePosition, so no test
        // inherits the position of an earlier one.
        set_code_position_provider(nullptr);
        PlayerState &state = player_state();
        state.program_name = "VUi";
        state.user_id = 0;
        state.phase = PHASE_ARGUMENTS;
    }
    // Runs the fatal call and returns what it printed on standard error.
    int ended_in_phase = 0;
    template <typename F>
    std::string fatal_line(F call, int *status = nullptr) {
        // The fatal path leaves the phase at PHASE_ENDING. It is saved here and restored after the
        // call, otherwise a second fatal_line in the same test would print "runtime" as its phase
        // word.
        int phase = player_state().phase;
        ::testing::internal::CaptureStderr();
        // A call that returns without reaching the exit leaves the status at 0, which differs from
        // the -1 expected of a user error.
        int got = 0;
        try {
            call();
        } catch (const FatalExit &e) {
            got = e.status;
        }
        if (status != nullptr) *status = got;
        ended_in_phase = player_state().phase;
        player_state().phase = phase;
        return ::testing::internal::GetCapturedStderr();
    }
};

// Both edges of the printed range are covered: 0 and 1000 give no id part, 7 is padded to #007,
// and 999 is the largest id shown.
TEST_F(PlayerDiagnosticsTest, UserIdPartOnlyForOneTo999) {
    struct Case {
        long uid;
        const char *head;
    } cases[] = {{0, "VUi: fatal user argument parsing error: \n"},
                 {7, "VUi #007: fatal user argument parsing error: \n"},
                 {999, "VUi #999: fatal user argument parsing error: \n"},
                 {1000, "VUi: fatal user argument parsing error: \n"}};
    for (const Case &c : cases) {
        player_state().user_id = c.uid;
        int status = 0;
        std::string line = fatal_line([] { user_error(140, "BLUE"); }, &status);
        EXPECT_EQ(line, std::string(c.head) + "VUP-36-140: -x: BLUE is not a screenview status\n");
        EXPECT_EQ(status, -1);
        EXPECT_EQ(ended_in_phase, PHASE_ENDING);
    }
}

TEST_F(PlayerDiagnosticsTest, ClassAndPhaseWords) {
    player_state().phase = PHASE_DEVICES;
    std::string line = fatal_line([] { program_error(242, "/dev/tty1", 1); });
    // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
    // wording of message 242 open.
    EXPECT_EQ(line.rfind("VUi: fatal program initialization error: \nVUP-39-242: ", 0), 0u) << line;
    EXPECT_EQ(last_error_class(), CLASS_PROGRAM);
    player_state().phase = PHASE_SCRIPT_INIT;
    // Cleared first because the check below must show that a SUT error leaves the flag alone.
    player_state().stopped_by_non_sut_error = false;
    line = fatal_line([] { sut_error(2, 7); });
    EXPECT_EQ(line.rfind("VUi: fatal SUT script initialization error: \n", 0), 0u) << line;
    EXPECT_FALSE(player_state().stopped_by_non_sut_error);
    EXPECT_STREQ(phase_word(6), "compilation");
    EXPECT_STREQ(phase_word(7), "runtime");
    EXPECT_STREQ(phase_word(8), "initialization");
}

TEST_F(PlayerDiagnosticsTest, SystemErrorTakesItsClassFromErrno) {
    std::string line = fatal_line([] {
        // errno is set inside the lambda, directly before the call, since the capture set-up in
        // fatal_line may change it. With 0 the line says "user" and stops after the number; with
        // ENOENT it says "system" and adds the errno text.
        errno = 0;
        system_error(97, 11);
    });
    EXPECT_EQ(line,
              "VUi: fatal user argument parsing error: \n"
              "VUP-38-097: the signal thread cannot be created: error 11\n");
    line = fatal_line([] {
        errno = ENOENT;
        system_error(97, 2);
    });
    EXPECT_EQ(line,
              "VUi: fatal system argument parsing error: \n"
              "VUP-38-097: the signal thread cannot be created: error 2, " +
                  std::string(strerrordesc_np(ENOENT)) + "\n");
}

TEST_F(PlayerDiagnosticsTest, ErrnoTexts) {
    EXPECT_EQ(errno_text(0), "");
    EXPECT_EQ(errno_text(EACCES), strerrordesc_np(EACCES));
    // A number without a known description falls back to the number itself, and a negative one
    // keeps two digits after the sign.
    EXPECT_EQ(errno_text(4321), "System Errno = 4321");
    EXPECT_EQ(errno_text(-5), "System Errno = -05");
}

// A line table: file "a.s" lines 3 (code to 8) and 4 (to 20), file "b.h" line 9 (to 40).
std::vector<uint8_t> line_table(bool swapped) {
    std::vector<uint8_t> bytes;
    auto word = [&](uint32_t w) {
        // Only the words are swapped. Names are byte strings and stay as they are, and a zero word
        // reads the same in both orders.
        if (swapped) w = __builtin_bswap32(w);
        uint8_t b[4];
        std::memcpy(b, &w, 4);
        bytes.insert(bytes.end(), b, b + 4);
    };
    auto name = [&](const char *n) { bytes.insert(bytes.end(), n, n + std::strlen(n) + 1); };
    // A zero word opens a file record and its name follows; any other word is a line number
    // followed by the offset where its code ends. This gives 24 bytes for "a.s" and 16 for "b.h",
    // 40 in total.
    word(0), name("a.s"), word(3), word(8), word(4), word(20), word(0), name("b.h"), word(9), word(40);
    return bytes;
}

TEST_F(PlayerDiagnosticsTest, SourceLocationFromTheLineTable) {
    for (bool swapped : {false, true}) {
        std::vector<uint8_t> table = line_table(swapped);
        CodePosition p;
        p.inside_code = true;
        p.line_table = table.data();
        p.line_table_size = table.size();
        p.byte_swapped = swapped;
        p.code_offset = 0;
        EXPECT_EQ(source_location_text(p), "a.s, line 3\n\t");
        p.code_offset = 8;
        EXPECT_EQ(source_location_text(p), "a.s, line 3\n\t");
        p.code_offset = 12;
        EXPECT_EQ(source_location_text(p), "a.s, line 4\n\t");
        p.code_offset = 21;
        EXPECT_EQ(source_location_text(p), "b.h, line 9\n\t");
        p.code_offset = 41;
        EXPECT_EQ(source_location_text(p), "source file location not found\n\t");
        // A table cut inside a record ends the walk without reading past it.
        p.line_table_size = table.size() - 2;
        // With 38 of the 40 bytes, line word 9 is still read at byte 32, but only two bytes remain
        // for its offset, so read_word returns false and the walk breaks off.
        EXPECT_EQ(source_location_text(p), "source file location not found\n\t");
    }
    CodePosition outside;
    EXPECT_EQ(source_location_text(outside), "source file location unknown\n\t");
}

TEST_F(PlayerDiagnosticsTest, RuntimeLineNamesTheScriptAndLocation) {
    player_state().phase = PHASE_RUNNING;
    player_state().user_id = 12;
    // 49 is the number that iv::task_file is asserted to have; its text appears after the phase
    // word in the expected line.
    tss_ivset_str(49, "loop.vux");
    provided = CodePosition{};
    provided.inside_code = true;
    set_code_position_provider(provide);
    std::string line = fatal_line([] { program_error(262, -3, "broken"); });
    // The location text ends in a newline and a tab, which is what puts the message identity on
    // its own indented line.
    EXPECT_EQ(line,
              "VUi #012: fatal program runtime error: loop.vux: no source file information:\n"
              "\t\t\t\t(cross-reference section stripped)\n"
              "\tVUP-39-262: the test-script services failed with code -3: broken\n");
}

TEST_F(PlayerDiagnosticsTest, CatalogTextJoinsIdentityAndText) {
    // The text comes back unformatted, with %d still in place.
    EXPECT_EQ(catalog_text(9, 211), "VUP-39-211: log text outcome %d is not known");
}

}  // namespace
