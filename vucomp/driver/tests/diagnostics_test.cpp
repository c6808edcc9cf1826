/*
 * Checks the exact bytes that diagnostics send to the listing channel, and the plain text they
 * leave on standard error when no channel is open. The fixture resets the process-wide message,
 * lexer and string pool state, then opens the channel on a FIFO that the test reads back. Expected
 * texts come mostly from the message catalog, so these tests pin the framing around them: a
 * leading letter, the position, and a closing NUL. Fatal paths run in a child process that writes
 * into the same FIFO, and the parent reads it once the child has ended.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/msgcat/msgcat.h"
#include "vucomp/constants/string_pool.h"
#include "vucomp/driver/diagnostics.h"
#include "vucomp/driver/listing_channel.h"
#include "vucomp/driver/tests/listing_fixture.h"
#include "vucomp/lexer/lexer.h"

namespace {

using namespace std::string_literals;

class DriverDiagnostics : public ::testing::Test {
protected:
    void SetUp() override {
        mc_set_pid(15);
        reset_diagnostics_for_tests();
        reset_lexer();
        init_string_pool();
        // The fifo_ member is built before SetUp runs, so the read end is already open and the
        // writer finds a reader.
        ASSERT_TRUE(open_listing_channel(fifo_.path().c_str()));
    }
    void TearDown() override { close_listing_channel_for_tests(); }

    // The identity and text of a catalog message filled with the arguments.
    template <typename... Args>
    static std::string message(int set, int subset, int number, Args... args) {
        // A text of 512 bytes or more would be cut here, and the comparison would then fail.
        char text[512];
        // Without arguments the text is printed through "%s", so a percent sign in it stays
        // literal. With arguments the text itself is the format, and their types must match its
        // conversions.
        if constexpr (sizeof...(Args) == 0)
            std::snprintf(text, sizeof text, "%s", mc_get_msg_text(set, subset, number));
        else
            std::snprintf(text, sizeof text, mc_get_msg_text(set, subset, number), args...);
        return std::string(mc_get_msg_identity(0, set, subset, number)) + ": " + text;
    }

    ListingFifo fifo_;
};

TEST_F(DriverDiagnostics, ErrorsAndWarningsAreSourceFormRecords) {
    set_source_file("a.s");
    set_current_line(7);
    report_error(1, "x");
    report_diagnostic(1, 4, 90);  // a text without conversions
    // The NUL is added as a char because a literal converted from const char* would end at it.
    std::string expected =
        "Ea.s(7): " + message(3, 5, 1, "x") + "\n" + '\0' + "Wa.s(7): warning: " + message(4, 4, 90) + "\n" + '\0';
    EXPECT_EQ(fifo_.read_all(), expected);
    EXPECT_EQ(error_count(), 1);
}

TEST_F(DriverDiagnostics, WarningLevelZeroHidesWarningsButNotErrors) {
    set_warning_level(0);
    report_diagnostic(1, 4, 90);  // a text without conversions
    report_error(1, "");
    std::string bytes = fifo_.read_all();
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes[0], 'E');
    // This searches the whole output, so the error's own text must hold no capital W either.
    EXPECT_EQ(bytes.find('W'), std::string::npos);
    EXPECT_EQ(error_count(), 1);
}

TEST_F(DriverDiagnostics, DebugLineNamesTheSourceOnlyWhenThereIsOne) {
    set_current_line(3);
    report_debug("value %d", 42);
    set_source_file("b.s");
    set_current_line(4);
    report_debug("%s", "here");
    // The s suffix makes the first operand a std::string, so the rest is joined to it and the NUL
    // between the two records is kept.
    EXPECT_EQ(fifo_.read_all(), "Dline 3\n\tdebug: value 42\n"s + '\0' + "Db.s, line 4\n\tdebug: here\n" + '\0');
}

// The fatal line, its class and phase words, and the end byte "a" after it.
TEST_F(DriverDiagnostics, FatalLinesEndTheCompilerWithStatus255) {
    // Kinds 1 and 2 make the same call and differ only in errno: ENOENT gives the word "system"
    // and appends the error text, while 0 gives "user" and appends nothing.
    struct Case {
        int phase;
        int kind;  // 0 user, 1 system with errno, 2 system without, 3 program, 4 SUT
        std::string head;
    } cases[] = {
        {PHASE_ARGUMENTS, 0, "prog: fatal user argument parsing error: \n"},
        {PHASE_INIT, 3, "prog: fatal program initialization error: \n"},
        {PHASE_COMPILE, 1, "prog: fatal system compilation error: \n"},
        {PHASE_COMPILE, 2, "prog: fatal user compilation error: \n"},
        {PHASE_FATAL, 4, "prog: fatal SUT runtime error: c.s, line 9\n\t"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.head);
        set_source_file("c.s");
        set_current_line(9);
        set_program_name("prog");
        set_compiler_phase(c.phase);
        EXPECT_EXIT(
            {
                switch (c.kind) {
                // There are no breaks because each call is expected to end the child. One that
                // returned would fall through into the next call.
                case 0: user_error(3, 130, 50);
                case 1: errno = ENOENT; system_error(3, 75, "c.s");
                case 2: errno = 0; system_error(3, 75, "c.s");
                case 3: program_error(3, 256, "bad line");
                default: sut_error(4, 90);
                }
            },
            ::testing::ExitedWithCode(255), "");
        std::string tail;
        switch (c.kind) {
        case 0: tail = message(3, 6, 130, 50) + "\n"; break;
        case 1: tail = message(3, 8, 75, "c.s") + ", No such file or directory\n"; break;
        case 2: tail = message(3, 8, 75, "c.s") + "\n"; break;
        case 3: tail = message(3, 9, 256, "bad line") + "\n"; break;
        default: tail = message(4, 7, 90) + "\n"; break;
        }
        // Reading drains the FIFO, so the next case starts with no bytes left over from this one.
        std::string bytes = fifo_.read_all();
        EXPECT_EQ(bytes, "F" + c.head + tail + '\0' + "a");
    }
}

TEST_F(DriverDiagnostics, TheFiftiethErrorIsPrintedThenStopsTheCompilation) {
    EXPECT_EXIT(
        {
            for (int i = 0; i < 60; ++i) report_error(1, "n");
        },
        ::testing::ExitedWithCode(255), "");
    std::string bytes = fifo_.read_all();
    std::size_t records = 0;
    // Each later error record follows the NUL that ends the record before it, so 50 errors give 49
    // matches.
    for (std::size_t at = 0; (at = bytes.find("\0E"s, at)) != std::string::npos; ++at) ++records;
    EXPECT_EQ(bytes[0], 'E');
    EXPECT_EQ(records + 1, 50u);  // the first record has no NUL in front
    std::size_t fatal = bytes.rfind("\0F"s);
    ASSERT_NE(fatal, std::string::npos);
    EXPECT_NE(bytes.find("(50)", fatal), std::string::npos);
    EXPECT_EQ(bytes.back(), 'a');
}

// No fixture is used here, so no channel is opened and the message has neither the leading E nor
// the closing NUL.
TEST(DriverDiagnosticsWithoutChannel, TextsGoToStandardErrorWithoutLetters) {
    mc_set_pid(15);
    reset_diagnostics_for_tests();
    reset_lexer();
    init_string_pool();
    set_source_file("d.s");
    set_current_line(2);
    ::testing::internal::CaptureStderr();
    report_error(1, "q");
    std::string text = ::testing::internal::GetCapturedStderr();
    // The wording is spelled out here instead of being taken from the catalog, so a changed
    // catalog text fails this test.
    EXPECT_EQ(text,
              "d.s(2): "s + mc_get_msg_identity(0, 3, 5, 1) + ": " + "a name or main statement is given twice: q\n");
}

}  // namespace
