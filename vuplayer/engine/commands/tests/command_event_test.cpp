// Escaping of logged texts, the log text of each outcome and form family,
// the event note's life, and the script-message texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>

#include "platform/msgcat/msgcat.h"
#include "platform/vusvc/vusvc.h"
#include "vuplayer/engine/commands/command_event.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/diagnostics/player_state.h"
#include "vuplayer/engine/diagnostics/readonly_numbers.h"
#include "tests/fixtures/fatal_capture.h"

namespace {

// Calls the overload with an explicit multibyte flag, so the result doesn't depend on the player's
// current line.
std::string escaped(const std::string &text, int mask, bool multibyte = false) {
    LogText out;
    append_escaped(out, text.data(), text.size(), mask, multibyte);
    return out.str();
}

TEST(PlayerLogText, EscapingByMask) {
    // The inputs are std::string so that one can contain a NUL: "\0z" is built with length 2, as a
    // plain literal would end at once. The two bytes of the accented letter show both sides of the
    // multibyte flag.
    struct Case {
        std::string in;
        int mask;
        bool multibyte;
        std::string out;
    } cases[] = {
        {"a\tb\x07", ESC_ALL, false, "a\\tb\\007"},        {"x\\y", ESC_ALL, false, "x\\\\y"},
        {"x\\y", ESC_KEEP_CONTROL, false, "x\\y"},         {"l1\nl2\r", ESC_KEEP_LINES, false, "l1\nl2\\r"},
        {"\b\f\t\r\n", ESC_KEEP_ALL, false, "\b\f\t\r\n"}, {"\b\f", 0, false, "\\b\\f"},
        {std::string("\0z", 2), ESC_ALL, false, "\\000z"}, {"\xc3\xa9", ESC_ALL, false, "\\303\\251"},
        {"\xc3\xa9", ESC_ALL, true, "\xc3\xa9"},           {"\x7f", ESC_KEEP_ALL, true, "\\177"},
    };
    for (const Case &c : cases) EXPECT_EQ(escaped(c.in, c.mask, c.multibyte), c.out) << c.in;
}

// Three bytes take the first 4096. Adding 5000 makes 5003, which with the spare byte needs 8192.
// The formatted piece must then start at offset 5003, directly behind the rest.
TEST(PlayerLogText, CapacityGrowsInWholePages) {
    LogText text;
    text.append("abc", 3);
    EXPECT_EQ(text.capacity(), 4096u);
    std::string big(5000, 'x');
    text.append(big);
    EXPECT_EQ(text.capacity(), 8192u);
    text.format("%d-%s", 42, "z");
    EXPECT_EQ(text.str().substr(5003), "42-z");
}

class PlayerBuildLogText : public ::testing::Test {
protected:
    // Clears the variables the builder reads, since they outlive a test. The error type isn't
    // among them, so a test whose form prints a class sets it first.
    void SetUp() override {
        mc_set_pid(12);
        tss_ivset_int(iv::error, 0);
        tss_ivset_str(iv::error_text, "");
        tss_ivset_int(iv::total_rows, 0);
        tss_ivset_str(iv::response, "");
    }
    // Returns a copy, because the next build clears the shared text. The text is measured with
    // strlen and so must not be null.
    std::string build(int outcome, const char *text, int form, const char *expected = nullptr,
                      const LogTextDetail &detail = {}) {
        build_log_text("cmd", outcome, text, std::strlen(text), form, expected, detail);
        return event_text().str();
    }
};

TEST_F(PlayerBuildLogText, PlainAndExpectedOutcomes) {
    EXPECT_EQ(build(1, "hi\tthere", -21), "hi\\tthere\n");
    EXPECT_EQ(build(3, "got", -21, "want"), "want\ngot\n");
}

// Goes through the families in turn, with variables added as each form needs them; values set for
// one check stay for the following ones.
TEST_F(PlayerBuildLogText, FailureTexts) {
    tss_ivset_int(iv::error, 904);
    tss_ivset_str(iv::error_text, "bad column");
    EXPECT_EQ(build(0, "select x", -12), "select x\nERROR 904:  bad column\n");
    tss_ivset_int(iv::total_rows, 1);
    EXPECT_EQ(build(0, "fetch", -13), "fetch\n1 row processed\nERROR 904:  bad column\n");
    tss_ivset_int(iv::error_type, 1);
    // The command's own newline is kept under -34 and the error line starts with another, hence
    // the blank line between them.
    EXPECT_EQ(build(0, "op\n", -34), "op\n\nERROR 904:  [CORBA system exception] bad column\n");
    tss_ivset_int(iv::error_type, 3);
    // The same error type 3 would be plain ERROR in the CORBA table; form -28 selects the other
    // one.
    EXPECT_EQ(build(0, "tp", -28), "tp\nERROR 904:  [TUXEDO FML Error] bad column\n");

    // The received data has its own length of 4, and its last byte is a control character that
    // must come out as \001. Reason -1 is the timeout.
    LogTextDetail timeout;
    timeout.received = "par\x01";
    timeout.received_length = 4;
    timeout.end_reason = -1;
    EXPECT_EQ(build(0, "", -18, "login:", timeout), "EXPECT=login:\nACTUAL=par\\001<<<Timeout>>>\n");
    // -9 .. -6 and -20 keep the expected text as it is, and give no reason.
    EXPECT_EQ(build(0, "", -7, "a\tb", timeout), "EXPECT=a\\tb\nACTUAL=par\\001\n");
    // A fresh detail has no end reason, so only the counts and the received data show.
    LogTextDetail counts;
    counts.expected_count = 10;
    counts.received_count = 4;
    counts.received = "abcd";
    counts.received_length = 4;
    EXPECT_EQ(build(0, "", -2, nullptr, counts), "EXPECTED 10 characters, RECEIVED 4\nACTUAL=abcd\n");
    // A form outside -44..-1 is taken as -20.
    EXPECT_EQ(build(0, "", 7, "p", counts), "EXPECT=p\nACTUAL=abcd\n");
}

// One detail is carried through three results. The first check relies on its default
// connect_result of 0, which means connected; the changed attempt count then brings the plural.
TEST_F(PlayerBuildLogText, ConnectionTexts) {
    LogTextDetail d;
    d.target = "db:5432";
    d.attempts = 1;
    EXPECT_EQ(build(2, "", -16, nullptr, d), "Connected to \"db:5432\" successfully after 1 attempt\n");
    d.connect_result = -1;
    d.attempts = 3;
    EXPECT_EQ(build(0, "", -16, nullptr, d),
              "Timed out connecting to \"db:5432\" after 3 attempts: Timeout_val expired\n");
    d.connect_result = -2;
    // Form -15 covers connection and request together, so a failed connection also says that no
    // request went out.
    EXPECT_EQ(build(0, "", -15, nullptr, d),
              "Failed to connect to \"db:5432\" after 3 attempts: Host unknown\nNo request sent.\n");
    // Form -17 writes no connection line, so the detail needs no target or attempts.
    LogTextDetail s;
    s.send_result = -3;
    EXPECT_EQ(build(0, "", -17, nullptr, s), "Failed to send data: Server connection closed\n");
}

TEST_F(PlayerBuildLogText, SqlOutcomes) {
    // Error 0 with the empty text from SetUp gives "No error". Outcome 5 ends there, without the
    // expected-error line that outcome 4 adds.
    EXPECT_EQ(build(5, "update t", -12), "update t\nERROR 0: No error\n");
    tss_ivset_str(iv::error_text, "3 rows changed");
    // No expected error was passed, hence NONE; the closing newline comes from build_log_text.
    EXPECT_EQ(build(4, "update t", -12), "update t\nERROR 0: INFORMATION:  3 rows changed\nEXPECTED ERROR NONE\n");
    EXPECT_EQ(build(5, "a\tb", -32, "x"), "EXPECT=x\nACCEPT=a\tb\n");
}

using zrtest::FatalExit;

// The handler throws, so each build ends at its program error and one capture can collect all
// three messages. They are a missing success text (208), a form that isn't SQL (210) and an
// unknown outcome (211).
TEST_F(PlayerBuildLogText, FormsACommandNeverPassesAreProgramErrors) {
    set_fatal_exit_handler(zrtest::throw_fatal_exit);
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(build(2, "x", -1), FatalExit);
    EXPECT_THROW(build(4, "x", -40), FatalExit);
    EXPECT_THROW(build(9, "x", -12), FatalExit);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("VUP-39-208: log text form -1 has no success text"), std::string::npos) << err;
    EXPECT_NE(err.find("VUP-39-210: log text form -40"), std::string::npos) << err;
    EXPECT_NE(err.find("VUP-39-211: log text outcome 9 is not known"), std::string::npos) << err;
}

// Reads in binary so that the bytes compare exactly. A file that can't be opened gives an empty
// string, which shows up as a failed comparison in the caller.
std::string read_file(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return "";
    std::string data;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
    std::fclose(f);
    return data;
}

TEST(PlayerEventNote, NoteGoesWithTheNextEventOnly) {
    mc_set_pid(12);
    // A writable array, because mkdtemp replaces the X characters in place with the name it
    // created.
    char folder[] = "/tmp/vuplayer-note-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // The folder must be set before tss_init_log, which starts the log that is later read from
    // there.
    TSSContext(TSS_CTX_USER_DIR, folder);
    ASSERT_EQ(tss_init_log(), 0);
    // Length 4 covers a, the newline, b and the control byte. The newline is kept, the control
    // byte becomes \002, and the note gets a newline at its end.
    set_event_note("line 1", "a\nb\x02", 4);
    EXPECT_EQ(event_note().str(), "line 1\na\nb\\002\n");
    VuCommandEvent record{};
    record.type = 58;
    record.status = 1;
    record.group = 1;
    // The first event writes its own text and then the note, which leaves the note empty for the
    // second.
    log_vu_command(VU_EVENT_TIMED, record, 3, "abc", nullptr);
    EXPECT_TRUE(event_note().empty());
    log_vu_command(VU_EVENT_TIMED, record, 3, "xyz", nullptr);
    // The log is closed before it is read, so that the whole output is in the file.
    tss_close_log();
    EXPECT_EQ(read_file(std::string(folder) + "/d000"), "abcline 1\na\nb\\002\nxyz");
    std::filesystem::remove_all(folder);
}

TEST(PlayerScriptMessage, MessagesReachTheUsersDataFile) {
    mc_set_pid(12);
    char folder[] = "/tmp/vuplayer-message-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    TSSContext(TSS_CTX_USER_DIR, folder);
    ASSERT_EQ(tss_init_log(), 0);
    // The path is long enough to be cut: the notice's first line shows login_script.vu, the first
    // 15 of the 16 characters in the file name, while the message line keeps the full path.
    tss_ivset_str(iv::task_file, "/a/long/folder/name/for/scripts/login_script.vux");
    tss_ivset_str(iv::source_file, "login.s");
    // Tab and backslash reach the file unchanged and only the control byte is escaped. The second
    // argument is the time shown in the heading.
    write_log_msg("A\tB\\C\x01", 5);
    // Of the three flags only 1 and 3.3/3.4 are named in the text; 3.5 adds nothing, even next to
    // others.
    log_compatibility_notice(COMPAT_R1 | COMPAT_R33_34 | COMPAT_R35);
    log_compatibility_notice(COMPAT_R35);  // no release of the list: no notice
    tss_close_log();
    EXPECT_EQ(read_file(std::string(folder) + "/d000"),
              "<<< log_msg(): script = /a/long/folder/name/for/scripts/login_script.vux, time = 5 >>>\n"
              "A\tB\\C\\001\n"
              "*** compatibility: script = login_script.vu, source = login.s ***\n"
              "VUP-35-006: /a/long/folder/name/for/scripts/login_script.vux: runs with the compatibility "
              "of 1 and 3.3/3.4 releases\n");
    std::filesystem::remove_all(folder);
}

// A short path comes back whole, and a long one is reduced to the first 15 characters after its
// last slash. A path that ends in a slash has no name there, so its own first 15 characters are
// used. Null gives an empty string.
TEST(PlayerScriptMessage, LongPathsAreCut) {
    EXPECT_EQ(short_script_name("short.vux"), "short.vux");
    EXPECT_EQ(short_script_name("/home/users/results/scripts/a_long_script_name.vux"), "a_long_script_n");
    EXPECT_EQ(short_script_name("/0123456789abcdefghij/"), "/0123456789abcd");
    EXPECT_EQ(short_script_name(nullptr), "");
}

}  // namespace
