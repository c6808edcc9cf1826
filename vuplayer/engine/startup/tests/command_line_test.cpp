// The user command line, option by option: the collected option messages
// with the usage text, the immediate user errors with their arguments, and
// the option state a good command line leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/auto_login_handover.h"
#include "platform/msgcat/msgcat.h"
#include "platform/vusvc/vusvc.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/diagnostics/player_state.h"
#include "vuplayer/engine/startup/command_line.h"
#include "tests/fixtures/fatal_capture.h"

namespace {

using zrtest::FatalExit;

// Compared character for character with the text printed by user error 135, so a change to the
// message text has to be repeated here, tabs and line breaks included.
const std::string USAGE =
    "usage: VUi [-VTqrz] [-d dir] [-B buf_size] [-l line] [-p parity] [-s stopbits]\n"
    "\t[-c charsize] [-b baudrate] [-R record_level] [-L log_level] [-u uid]\n"
    "\t[-f flow_control] [-t linereader_timeout] [-C compatible_release] [-G IiTt]\n"
    "\t[-a login_prompt,login,password_prompt,password,prompt] [-S seed]\n"
    "\t[-m modem_control] [-D device_type] [-A device_arguments] [-E emulation]\n"
    "\t[-x screenview_status] [-w|W watch_file (X only)] [files] "
    "[-X VU_environment_variable_intialization_string> [-I]";
// First line of user errors raised while arguments are parsed. Program errors have a different
// heading, which their own test spells out.
const std::string HEAD = "VUi: fatal user argument parsing error: \n";

// parse() runs the real parser on a fresh player state and returns the error text. A test then
// compares that text or looks into the shared state, which holds the result of the latest parse()
// until the next one.
class PlayerCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        mc_set_pid(12);
        // Makes a fatal error throw instead of ending the process, so that one test can go through
        // many failing command lines.
        set_fatal_exit_handler(zrtest::throw_fatal_exit);
    }
    // Parses the arguments after the program name; returns what was printed
    // on standard error ("" when the command line was accepted).
    std::string parse(std::vector<std::string> args) {
        // Without this, options from the previous call would still be set, and the cases that
        // check defaults would depend on their order.
        player_state() = PlayerState{};
        player_state().program_name = "VUi";
        player_state().phase = PHASE_ARGUMENTS;
        // getopt starts at index 1, so the program name has to fill index 0.
        args.insert(args.begin(), "VUi");
        std::vector<char *> argv;
        // The pointers refer to the strings inside args, so they are taken after the insert, which
        // moves the strings, and args must not change until the parser is done.
        for (std::string &a : args) argv.push_back(a.data());
        // Ends the array as for a real main(); the count passed to the parser leaves this entry
        // out.
        argv.push_back(nullptr);
        ::testing::internal::CaptureStderr();
        // The exception stops here so that the capture is ended on both paths. Callers recognise a
        // failure by the returned text alone.
        try {
            read_command_line(static_cast<int>(args.size()), argv.data());
        } catch (const FatalExit &) {}
        return ::testing::internal::GetCapturedStderr();
    }
};

// The numeric cases sit at or just beyond the limits: 10000 for a maximum of 9999, and 0 and 4097
// for the range 1 to 4096. "-4" reaches the seed check because getopt takes the word after "-S" as
// its value even with a leading dash. The unknown "-k" and the "-d" without a value add no
// message, so the usage text follows the number directly.
TEST_F(PlayerCommandLine, OptionMessagesComeWithTheUsageText) {
    struct Case {
        std::vector<std::string> args;
        std::string messages;
    } cases[] = {
        {{"-u", "10000"}, "\t-u uid: user id must be between 0 - 9999\n"},
        {{"-B", "0"}, "\t-B buf_size: buffer size (in 1K blocks) must be between 1 - 4096\n"},
        {{"-B", "4097"}, "\t-B buf_size: buffer size (in 1K blocks) must be between 1 - 4096\n"},
        {{"-t", "0"}, "\t-t linereader timeout: must be positive\n"},
        {{"-S", "-4"}, "\t-S random number seed must be positive\n"},
        {{"-G", "Ii"}, "\t-G protocol keyletters I and i are mutually exclusive\n"},
        {{"-G", "tT"}, "\t-G protocol keyletters T and t are mutually exclusive\n"},
        {{"-G", "Ic"}, "\t-G can't mix styles ('IiTt' and 'cu')\n"},
        {{"-G", "Iq"}, "\t-G invalid random no. generator option\n"},
        {{"-b", "9600", "-l", "5"}, "\t'-l line' must precede -p,-b,-s,-c,-f,-m,-L,-R,-D,-A,-E,-w,-W,-x options\n"},
        // In the order found; the "must precede" message comes last, once.
        {{"-p", "EVEN", "-x", "ON", "-B", "9999", "-u", "x"},
         "\t-B buf_size: buffer size (in 1K blocks) must be between 1 - 4096\n"
         "\t-u uid: user id must be between 0 - 9999\n"
         "\t'-l line' must precede -p,-b,-s,-c,-f,-m,-L,-R,-D,-A,-E,-w,-W,-x options\n"},
        {{"-k"}, ""},
        {{"-d"}, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parse(c.args), HEAD + "VUP-36-135: " + c.messages + USAGE + "\n") << c.args[0];
}

// These errors end the parse inside the option's handler, so no usage text follows. The two cases
// with an empty "-l" leave zero lines: one value then gives 142 and two values give 144. With one
// line, any surplus gives 143.
TEST_F(PlayerCommandLine, ImmediateUserErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"-l", "5,6"}, "VUP-36-136: -l: at most 1 device line may be given"},
        {{"-l", "5 6"}, "VUP-36-136: -l: at most 1 device line may be given"},
        {{"-a", "login:,me,pw:"}, "VUP-36-137: -a: exactly 5 comma-separated texts are needed"},
        {{"-l", "a", "-D", "MODEM"}, "VUP-36-139: -D: MODEM is not a device type"},
        {{"-l", "a", "-x", "BLUE"}, "VUP-36-140: -x: BLUE is not a screenview status"},
        {{"-l", "a", "-p", "EVEN,ODD"}, "VUP-36-143: 2 values of Parity given for one device line"},
        {{"-l", "a", "-A", "h1,h2,h3"}, "VUP-36-143: 3 values of Device arguments given for one device line"},
        {{"-l", "", "-x", "ON"}, "VUP-36-142: screenview status: one value given for 0 device lines"},
        {{"-l", "", "-D", "NPI,NPI"}, "VUP-36-144: 2 values of Device type given for 0 device lines"},
        {{"-C", "7"},
         "VUP-36-145: -C: compatible release 7 is not supported; supported releases: "
         "VUP-103-003 1, 2, 3.0, 3.1, 3.2, 3.3, 3.4, 3.5, 4, 5"},
        {{"-l", "a", "-E", "VT100"},
         "VUP-36-204: -E: screen emulation VT100 is not supported; the player supports NONE"},
    };
    for (const Case &c : cases) EXPECT_EQ(parse(c.args), HEAD + c.line + "\n") << c.args[0];
}

// The "-l" has to come first, since a "-W" before it would just be reported as misplaced. The
// heading names a program error, not a user error.
TEST_F(PlayerCommandLine, WatchFilesAreAProgramError) {
    EXPECT_EQ(parse({"-l", "a", "-W", "f"}),
              "VUi: fatal program argument parsing error: \nVUP-39-144: -W: watch files are not supported\n");
}

// Sets many options at once to show that they do not disturb each other. No callback is passed, so
// the two "-r" options are merely counted.
TEST_F(PlayerCommandLine, AcceptedCommandLineFillsTheState) {
    ASSERT_EQ(
        parse({"-u", "3",  "-l", "7", "-D", "SQLDB", "-A", "sqlite:x.db", "-x", "OFF",   "-d",    "/tmp/u", "-t", "30",
               "-B", "16", "-S", "5", "-q", "-r",    "-r", "-T",          "-z", "a.vux", "b.vux", "-u",     "9"}),
        "");
    const PlayerState &s = player_state();
    // The later "-u 9" stands behind the first script name and is therefore not read as an option.
    EXPECT_EQ(s.user_id, 3);
    ASSERT_EQ(s.lines.size(), 1u);
    EXPECT_EQ(s.lines[0].name, "7");  // only terminal-device names become /dev paths
    EXPECT_EQ(s.lines[0].type, DEVICE_SQLDB);
    EXPECT_EQ(s.lines[0].argument, "sqlite:x.db");
    // "-x OFF" is a valid word but is skipped for this type, so the status a new line starts with
    // remains.
    EXPECT_EQ(s.lines[0].screen_status, SCREEN_ON);  // SQLDB lines keep theirs
    EXPECT_EQ(s.user_dir, "/tmp/u");
    EXPECT_EQ(s.receive_start_timeout, 30);
    EXPECT_EQ(s.line_buffer_size, 16 * 1024);
    EXPECT_EQ(s.seed, 5);
    EXPECT_TRUE(s.no_device_io && s.reinit_timestamps && s.no_delay);
    EXPECT_EQ(s.redirect_count, 2);
    EXPECT_EQ(tee_data()->no_delay, 1);
    EXPECT_EQ(tee_data()->line_count, 1);
    // Reads the user id back from the services, where it was copied once the scan had ended.
    EXPECT_EQ(tss_ivget_int(6), 3);
    // Options end at the first script name.
    EXPECT_EQ(s.scripts, (std::vector<std::string>{"a.vux", "b.vux", "-u", "9"}));

    // An empty command line is accepted: the script list falls back to "-" and no device line is
    // created.
    ASSERT_EQ(parse({}), "");
    EXPECT_EQ(player_state().scripts, std::vector<std::string>{"-"});
    EXPECT_TRUE(player_state().lines.empty());
}

// Covers the three ways a name is treated: a leading digit, a plain name, and an absolute path
// that stays as it is. The second command line also shows that a line without "-D" is a terminal.
TEST_F(PlayerCommandLine, DevicePathsAndScreenStatus) {
    ASSERT_EQ(parse({"-l", "3", "-x", "REDISPLAY"}), "");
    EXPECT_EQ(player_state().lines[0].name, "/dev/tty3");
    EXPECT_EQ(player_state().lines[0].screen_status, SCREEN_REDISPLAY);
    ASSERT_EQ(parse({"-l", "ttyS0"}), "");
    EXPECT_EQ(player_state().lines[0].name, "/dev/ttyS0");
    EXPECT_EQ(player_state().lines[0].type, DEVICE_TERMINAL);
    ASSERT_EQ(parse({"-l", "/opt/TELNET", "-D", "NPI"}), "");
    EXPECT_EQ(player_state().lines[0].name, "/opt/TELNET");
    EXPECT_EQ(player_state().lines[0].type, DEVICE_NPI);
}

// The first case shows the defaults, both switches on. A release that sets a flag turns both off,
// while "3.9", "3x" and "4" set none and keep the defaults. In "-C 2 -G I" the given style
// prevents the switch-off, so both stay on. "iT" turns both off by letter, and "c" and "u" each
// turn off the switch that is not named.
TEST_F(PlayerCommandLine, CompatibilityReleasesAndSeedingStyles) {
    struct Case {
        std::vector<std::string> args;
        unsigned flags;
        bool per_user;
        bool once;
    } cases[] = {
        {{}, 0, true, true},
        {{"-C", "1"}, COMPAT_R1, false, false},
        {{"-C", "2.1"}, COMPAT_R2, false, false},
        {{"-C", "3.0"}, COMPAT_R30, false, false},
        {{"-C", "3.4"}, COMPAT_R33_34, false, false},
        {{"-C", "3.5"}, COMPAT_R35, false, false},
        {{"-C", "3.9"}, 0, true, true},
        {{"-C", "3x"}, 0, true, true},
        {{"-C", "4"}, 0, true, true},
        {{"-C", "1", "-C", "5"}, 0, true, true},  // each -C clears the flags first
        {{"-C", "2", "-G", "I"}, COMPAT_R2, true, true},
        {{"-G", "iT"}, 0, false, false},
        {{"-G", "c"}, 0, false, true},
        {{"-G", "u"}, 0, true, false},
        {{"-G", "cu"}, 0, true, true},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(parse(c.args), "");
        EXPECT_EQ(player_state().compat_flags, c.flags);
        EXPECT_EQ(player_state().per_user_seed, c.per_user);
        EXPECT_EQ(player_state().seed_once, c.once);
    }
}

// Octal 147 is "g" and octal 072 is ":". A backslash before an ordinary character just disappears,
// so "se\cret" becomes "secret". The blank at the end of the last text survives because the list
// is split at commas only.
TEST_F(PlayerCommandLine, AutoLoginTextsAndEscapes) {
    ASSERT_EQ(parse({"-a", "lo\\147in:,me,pass\\072,se\\cret,\\$ "}), "");
    const PlayerState &s = player_state();
    EXPECT_TRUE(s.auto_login);
    const std::string expected[5] = {"login:", "me", "pass:", "secret", "$ "};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(s.login_texts[i], expected[i]) << i;
}

// The run master hands the texts over in the environment: read like "-a",
// gone from the environment afterwards; a "-a" given by hand wins; a text
// with the wrong count is user error 137 like "-a".
TEST_F(PlayerCommandLine, AutoLoginTextsHandedOverInTheEnvironment) {
    setenv(AUTO_LOGIN_VARIABLE, "login:,me,pass\\072,s3cret,$ ", 1);
    // No "-a" here, so the texts can come from the environment alone.
    ASSERT_EQ(parse({"-u", "2"}), "");
    EXPECT_EQ(getenv(AUTO_LOGIN_VARIABLE), nullptr);
    const PlayerState &s = player_state();
    EXPECT_TRUE(s.auto_login);
    const std::string expected[5] = {"login:", "me", "pass:", "s3cret", "$ "};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(s.login_texts[i], expected[i]) << i;

    // Both sources are given. The texts by hand must win, and the variable must be removed even
    // though its texts are not used.
    setenv(AUTO_LOGIN_VARIABLE, "login:,me,pw:,s3cret,$ ", 1);
    ASSERT_EQ(parse({"-a", "L:,you,P:,other,# "}), "");
    EXPECT_EQ(getenv(AUTO_LOGIN_VARIABLE), nullptr);
    EXPECT_EQ(player_state().login_texts[1], "you");
    EXPECT_EQ(player_state().login_texts[3], "other");

    // Two texts instead of five end the user, yet the variable is already gone because it is
    // removed before the texts are counted.
    setenv(AUTO_LOGIN_VARIABLE, "login:,me", 1);
    EXPECT_EQ(parse({}), HEAD + "VUP-36-137: -a: exactly 5 comma-separated texts are needed\n");
    EXPECT_EQ(getenv(AUTO_LOGIN_VARIABLE), nullptr);

    // With the variable removed by the previous call and the state reset, nothing of the earlier
    // logins may remain.
    ASSERT_EQ(parse({}), "");
    EXPECT_FALSE(player_state().auto_login);
}

// Needs no fixture, since decoding touches neither the player state nor the fatal error handler.
TEST(PlayerLoginEscapes, Decoding) {
    EXPECT_EQ(decode_login_escapes("lo\\147in"), "login");
    EXPECT_EQ(decode_login_escapes("a\\tb\\nc\\rd\\be\\ff"), "a\tb\nc\rd\be\ff");
    EXPECT_EQ(decode_login_escapes("\\$ \\\\"), "$ \\");
    EXPECT_EQ(decode_login_escapes("\\1012"), "A2");  // at most three octal digits
    // The length 3 is needed because the decoded text contains a zero character, at which a plain
    // literal would end after "x".
    EXPECT_EQ(decode_login_escapes(std::string("x\\0y")), std::string("x\0y", 3));
    // A backslash with nothing behind it is kept as an ordinary character.
    EXPECT_EQ(decode_login_escapes("end\\"), "end\\");
}

}  // namespace
