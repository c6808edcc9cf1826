// The user command line. Option messages are collected in the order they
// are found and reported together with the usage text (user error 135);
// every other fault stops the user at once. Per-line options must follow
// "-l"; before it they only count towards the "must precede" message.
#include "vuplayer/engine/startup/command_line.h"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/bounded_integers.h"
#include "base/escapes.h"
#include "common/auto_login_handover.h"
#include "common/run_clock.h"
#include "common/version.h"
#include "platform/vusvc/env_table.h"
#include "platform/vusvc/vusvc.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/diagnostics/player_state.h"
#include "vuplayer/engine/diagnostics/readonly_numbers.h"

namespace {

// The leading "+" makes getopt stop at the first argument that is not an option, so in "a.vux -u
// 9" all three words end up as scripts. A letter followed by ":" needs a value. A new letter also
// needs its case in run(), or it falls to the default branch and is answered with the usage text.
constexpr const char *OPTION_STRING = "+rVTqzx:d:u:l:p:s:c:b:f:m:a:w:W:R:L:B:t:C:D:A:G:S:E:X:I";
constexpr std::size_t MAX_LINES = 1;
// Longest value text kept for one "-X" pair; option_x_list cuts the rest off before converting it.
constexpr std::size_t MAX_X_VALUE = 255;
// Number of texts "-a" must give. option_login also uses it to index login_texts, so the two have
// to agree in size.
constexpr int LOGIN_TEXTS = 5;

// The "-X" keys and the variables they set; choice keys pass their number
// as a choice rather than as a line's number.
struct XKey {
    const char *key;
    const char *variable;
    bool choice;
};
// option_x_list compares keys exactly, including case, and takes the first hit, so a key has to be
// unique here. The variable name must be one env_number can find; otherwise the pair is silently
// ignored.
constexpr XKey x_keys[] = {
    {"Ta", "Think_avg", false},
    {"Ts", "Think_sd", false},
    {"Tf", "Think_def", true},
    {"Td", "Think_dist", true},
    {"Tm", "Think_max", false},
    {"Tx", "Think_dly_scale", false},
    {"Tt", "Think_cpu_threshold", false},
    {"Tc", "Think_cpu_dly_scale", false},
    {"Ov", "Timeout_val", false},
    {"Oa", "Timeout_act", true},
    {"Ox", "Timeout_scale", false},
    {"Cu", "Check_unread", true},
    {"Dx", "Delay_dly_scale", false},
    {"Sc", "Column_headers", true},
    {"St", "Table_boundaries", true},
    {"Sm", "Max_nrecv_saved", false},
    {"Sl", "Sqlnrecv_long", false},
    {"Wr", "Connect_retries", false},
    {"Wi", "Connect_retry_interval", false},
    {"Wc", "Http_control", false},
    {"Wl", "Line_speed", false},
    {"Le", "LogEvent_control", false},
    {"Ld", "LogData_control", false},
    {"Xx", "TSS_disable", false},
};

// The services number of an environment variable by name.
int env_number(std::string_view name) {
    // Linear search over the services' table. Entries without information or without a name are
    // skipped, and -1 means that no entry has the name.
    for (int n = 0; n < TSS_ENV_COUNT; ++n) {
        const vusvc::EnvVarInfo *info = vusvc::env_var_info(n);
        if (info != nullptr && info->name != nullptr && name == info->name) return n;
    }
    return -1;
}

// Values at commas (keeping empty ones), or at commas and blanks (dropping
// empty ones).
std::vector<std::string> split(const char *text, bool at_blanks) {
    // Examples: "a,,b" at commas gives "a", "" and "b", while "a, b" with blanks allowed gives "a"
    // and "b". An empty text gives one empty value at commas but no value at all with blanks
    // allowed, which is how -l "" produces zero lines.
    std::vector<std::string> values;
    std::string current;
    for (const char *p = text;; ++p) {
        // The terminating zero counts as a separator, so the last value is stored by the same code
        // as the others before the loop ends.
        bool end = *p == 0;
        bool separator = end || *p == ',' || (at_blanks && (*p == ' ' || *p == '\t'));
        if (!separator) {
            current += *p;
            continue;
        }
        // With blanks allowed, the empty piece between the comma and the blank of ", " is dropped
        // here. Without them it is kept, because the position of a value matters for login texts
        // and device arguments.
        if (!at_blanks || !current.empty()) values.push_back(current);
        current.clear();
        if (end) break;
    }
    return values;
}

// A whole decimal number; false for anything else.
bool parse_long(const char *text, long *value) {
    // Text that is not a number and a number outside the range of long both come back empty. The
    // caller's value is then left untouched.
    const std::optional<long long> v = zr::parse_bounded_integer(text, LONG_MIN, LONG_MAX);
    if (!v) return false;
    *value = static_cast<long>(*v);
    return true;
}

// run() makes one pass over the options. Handlers write straight into the shared player state, add
// to messages_, or end the user through user_error. Per-line handlers go through
// line_option_allowed() and then per_line(), which compares their values with the lines stored by
// "-l". finish() runs after a pass without complaints and derives what depends on several options
// together.
class CommandLineParser {
public:
    CommandLineParser(int argc, char **argv, void (*prepare_files)())
        : argc_(argc), argv_(argv), prepare_files_(prepare_files) {}
    void run();

private:
    PlayerState &state_ = player_state();
    int argc_;
    char **argv_;
    // May be null; run() then just counts the "-r" options.
    void (*prepare_files_)();
    // Complaints in the order found, each a tab-indented line ending in a newline. Any text here
    // makes run() end with user error 135.
    std::string messages_;
    // Set for an unknown letter or a missing value. It has no text of its own, so on its own it
    // yields the bare usage text.
    bool bad_option_ = false;
    bool before_line_ = false;
    // Set by "-l" even when its list was empty, so later per-line options then fail on the count
    // instead of on the order.
    bool line_given_ = false;
    // Tells "-D NPI" that a baud rate was already given for a line and must not be replaced by 0.
    bool baud_given_ = false;
    // Stops finish() from replacing the seeding style when a compatible release is chosen as well.
    bool g_given_ = false;

    // Checks the count of per-line values and gives the values to use.
    bool per_line(const char *name, const std::vector<std::string> &values) {
        std::size_t lines = state_.lines.size();
        // Relies on user_error not returning, so the first fitting case decides. One value for
        // zero lines is 142, two values for one line are 143, and two values for zero lines are
        // 144. An empty list for one line is also 143, with a count of 0.
        if (values.size() != lines) {
            if (values.size() == 1) user_error(142, name, static_cast<int>(lines));
            if (lines == 1) user_error(143, static_cast<int>(values.size()), name);
            user_error(144, static_cast<int>(values.size()), name, static_cast<int>(lines));
        }
        return true;
    }
    // True when the per-line option may act; before "-l" it only counts.
    bool line_option_allowed() {
        if (line_given_) return true;
        before_line_ = true;
        return false;
    }

    void option_line(const char *text);
    void option_device_types(const char *text);
    void option_device_arguments(const char *text);
    void option_env_text(const char *variable, const char *text);
    void option_env_number(const char *variable, const char *text);
    void option_screen(const char *text);
    void option_x_list(const char *text);
    void option_login(const char *text);
    void handed_over_login();
    void option_release(const char *text);
    void option_random_style(const char *text);
    void option_number(int letter, const char *text);
    void finish();
};

void CommandLineParser::option_line(const char *text) {
    // Blanks separate names as well as commas, so "5 6" counts as two lines and is refused just
    // like "5,6".
    std::vector<std::string> names = split(text, true);
    if (names.size() > MAX_LINES) user_error(136, static_cast<int>(MAX_LINES));
    // A repeated "-l" starts again with fresh lines, so types, arguments and screen settings
    // stored by earlier options are lost.
    state_.lines.clear();
    for (const std::string &name : names) {
        DeviceLine line;
        line.name = name;
        state_.lines.push_back(line);
    }
    line_given_ = true;
}

void CommandLineParser::option_device_types(const char *text) {
    if (!line_option_allowed()) return;
    std::vector<std::string> values = split(text, true);
    per_line("Device type", values);
    for (std::size_t i = 0; i < state_.lines.size() && i < values.size(); ++i) {
        DeviceLine &line = state_.lines[i];
        const std::string &v = values[i];
        if (v == "SQLDB")
            line.type = DEVICE_SQLDB;
        else if (v == "SERVER")
            line.type = DEVICE_SERVER;
        else if (v == "NPI")
            line.type = DEVICE_NPI;
        else if (v == "GPD")
            line.type = DEVICE_GPD;
        else
            user_error(139, v.c_str());
        // The environment setting wins: any value except "OFF", even an empty one, turns multibyte
        // on. Without it the current locale decides, since MB_CUR_MAX is 1 in single-byte locales.
        if (line.type == DEVICE_SQLDB || line.type == DEVICE_SERVER) {
            const char *setting = std::getenv("KELT7_MULTIBYTE");
            if (setting != nullptr)
                line.multibyte = std::strcmp(setting, "OFF") != 0;
            else
                line.multibyte = MB_CUR_MAX > 1;
        }
        // An NPI line gets a default baud rate of 0 unless "-b" came earlier. A "-b" after "-D"
        // needs no check, because it sets the default again.
        if (line.type == DEVICE_NPI && !baud_given_)
            tss_env_set_dflt(env_number("Baud"), static_cast<int>(i), nullptr, 0);
    }
}

void CommandLineParser::option_device_arguments(const char *text) {
    if (!line_option_allowed()) return;
    // Split at commas only, so an argument may contain blanks or be empty. A comma always starts
    // another value, which for one line means user error 143.
    std::vector<std::string> values = split(text, false);
    per_line("Device arguments", values);
    for (std::size_t i = 0; i < state_.lines.size() && i < values.size(); ++i) state_.lines[i].argument = values[i];
}

void CommandLineParser::option_env_text(const char *variable, const char *text) {
    if (!line_option_allowed()) return;
    std::vector<std::string> values = split(text, true);
    per_line(variable, values);
    int var = env_number(variable);
    for (std::size_t i = 0; i < state_.lines.size() && i < values.size(); ++i)
        tss_env_set_dflt(var, static_cast<int>(i), values[i].c_str(), 0);
    // Emulation has a fixed set of values and is also kept in the player state. The other
    // variables handled here pass their text to the services without a check in this method.
    if (std::strcmp(variable, "Emulation") == 0) {
        for (std::size_t i = 0; i < state_.lines.size() && i < values.size(); ++i)
            if (values[i] != "NONE") user_error(204, "-E", values[i].c_str(), "NONE");
        if (!values.empty()) state_.emulation = values[0];
    }
}

void CommandLineParser::option_env_number(const char *variable, const char *text) {
    if (!line_option_allowed()) return;
    std::vector<std::string> values = split(text, true);
    per_line(variable, values);
    int var = env_number(variable);
    // atoi turns text that does not start with a number into 0, so "-b abc" sets 0 without a
    // message.
    for (std::size_t i = 0; i < state_.lines.size() && i < values.size(); ++i)
        tss_env_set_dflt(var, static_cast<int>(i), nullptr, std::atoi(values[i].c_str()));
}

void CommandLineParser::option_screen(const char *text) {
    if (!line_option_allowed()) return;
    std::vector<std::string> values = split(text, false);
    per_line("screenview status", values);
    for (std::size_t i = 0; i < state_.lines.size() && i < values.size(); ++i) {
        DeviceLine &line = state_.lines[i];
        const std::string &v = values[i];
        int status;
        if (v == "OFF")
            status = SCREEN_OFF;
        else if (v == "ON")
            status = SCREEN_ON;
        else if (v == "REDISPLAY" || v == "SAVE")
            status = SCREEN_REDISPLAY;
        else
            user_error(140, v.c_str());
        // The word is checked before this test, so a misspelt status is an error for these types
        // too. A valid one is then dropped and the line keeps the status it had. The type has to
        // be known by now, so "-D" must come before "-x" for this to take effect.
        if (line.type == 16 || line.type == 32 || line.type == 64 || line.type == 128) continue;
        line.screen_status = status;
    }
}

void CommandLineParser::option_x_list(const char *text) {
    if (!line_option_allowed()) return;
    for (const std::string &pair : split(text, false)) {
        std::size_t equals = pair.find('=');
        // An entry without "=", including an empty one from a doubled comma, ends the list. Pairs
        // before it stay in force and those after it are not read.
        if (equals == std::string::npos) break;
        std::string key = pair.substr(0, equals);
        std::string value = pair.substr(equals + 1, MAX_X_VALUE);
        for (const XKey &x : x_keys) {
            if (key != x.key) continue;
            int var = env_number(x.variable);
            if (var >= 0) tss_env_set_dflt(var, 0, nullptr, std::atoi(value.c_str()));
            break;
        }
    }
}

void CommandLineParser::option_login(const char *text) {
    // Splitting comes before the escapes are decoded, so a comma inside a text can be written as
    // \054. Blanks are kept, which a prompt such as "$ " needs.
    std::vector<std::string> fields = split(text, false);
    if (fields.size() != LOGIN_TEXTS) user_error(137, LOGIN_TEXTS);
    for (int i = 0; i < LOGIN_TEXTS; ++i) state_.login_texts[i] = decode_login_escapes(fields[i]);
    state_.auto_login = true;
}

// The auto-login texts the run master put into the environment: taken as
// a first "-a" (a "-a" on the command line still wins) and removed at
// once, before any program is started.
void CommandLineParser::handed_over_login() {
    const char *value = std::getenv(AUTO_LOGIN_VARIABLE);
    if (value == nullptr) return;
    // Copied first, because the pointer from getenv may no longer be valid once the variable is
    // removed. Removing it before the parse also means that it is gone when the count is wrong and
    // the user ends.
    std::string text = value;
    unsetenv(AUTO_LOGIN_VARIABLE);
    option_login(text.c_str());
}

void CommandLineParser::option_release(const char *text) {
    // Cleared first so that the last "-C" decides alone: "-C 1 -C 5" leaves no flags.
    state_.compat_flags = 0;
    int major = release_major_digit(text);
    if (major == 1)
        state_.compat_flags = COMPAT_R1;
    else if (major == 2)
        state_.compat_flags = COMPAT_R2;
    else if (major == 3) {
        // Indexed by the minor digit, with 3.3 and 3.4 sharing one flag. A minor outside 0 to 5,
        // as in "3.9", or none at all, as in "3x", is accepted and leaves the flags at 0, the same
        // as releases 4 and 5.
        static const unsigned minors[] = {COMPAT_R30, COMPAT_R31, COMPAT_R32, COMPAT_R33_34, COMPAT_R33_34, COMPAT_R35};
        int minor = release_minor_digit(text);
        if (minor >= 0 && minor <= 5) state_.compat_flags = minors[minor];
    } else if (major != 4 && major != 5) {
        user_error(145, text, release_list_text());
    }
}

void CommandLineParser::option_random_style(const char *text) {
    g_given_ = true;
    bool upper_i = false, lower_i = false, upper_t = false, lower_t = false, cu = false, iitt = false;
    bool invalid = false;
    // The whole text is scanned before anything is stored, so a refused style leaves the seeding
    // state unchanged. The checks below run in a fixed order and report just the first fault: "Iq"
    // is an invalid option, "Ic" a mix of styles.
    for (const char *p = text; *p != 0; ++p) {
        switch (*p) {
        case 'I': upper_i = iitt = true; break;
        case 'i': lower_i = iitt = true; break;
        case 'T': upper_t = iitt = true; break;
        case 't': lower_t = iitt = true; break;
        case 'c':
        case 'u': cu = true; break;
        default: invalid = true; break;
        }
    }
    if (invalid) {
        messages_ += "\t-G invalid random no. generator option\n";
        return;
    }
    if (cu && iitt) {
        messages_ += "\t-G can't mix styles ('IiTt' and 'cu')\n";
        return;
    }
    if (upper_i && lower_i) {
        messages_ += "\t-G protocol keyletters I and i are mutually exclusive\n";
        return;
    }
    if (upper_t && lower_t) {
        messages_ += "\t-G protocol keyletters T and t are mutually exclusive\n";
        return;
    }
    // This style sets both switches from scratch, so a letter left out means off: "c" gives
    // seed_once without per_user_seed, and "cu" gives both.
    if (cu) {
        state_.per_user_seed = false;
        state_.seed_once = false;
        for (const char *p = text; *p != 0; ++p) {
            if (*p == 'c') state_.seed_once = true;
            if (*p == 'u') state_.per_user_seed = true;
        }
        return;
    }
    // Here a letter left out keeps its switch as it was: "I" alone does not touch seed_once. The
    // upper-case T turns seed_once off and the lower-case t turns it on.
    if (upper_i) state_.per_user_seed = true;
    if (lower_i) state_.per_user_seed = false;
    if (upper_t) state_.seed_once = false;
    if (lower_t) state_.seed_once = true;
}

void CommandLineParser::option_number(int letter, const char *text) {
    long value = 0;
    // A failed parse leaves number false. It is tested first in each case, so the 0 in value is
    // never taken for input.
    bool number = parse_long(text, &value);
    switch (letter) {
    case 'B':
        if (!number || value < 1 || value > 4096)
            messages_ += std::string("\t-B buf_size: buffer size (in 1K blocks)") + " must be between 1 - 4096\n";
        else
            state_.line_buffer_size = value * 1024;
        break;
    case 't':
        // The upper limit keeps the value within a 32-bit int, so the cast below cannot change it.
        if (!number || value <= 0 || value > 0x7fffffffL)
            messages_ += "\t-t linereader timeout: must be positive\n";
        else
            state_.receive_start_timeout = static_cast<int>(value);
        break;
    case 'u':
        if (!number || value < 0 || value > 9999)
            messages_ += std::string("\t-u uid: user id must ") + "be between 0 - 9999\n";
        else
            state_.user_id = value;
        break;
    case 'S':
        if (!number || value <= 0 || value > 0x7fffffffL)
            messages_ += "\t-S random number seed must be positive\n";
        else
            state_.seed = static_cast<int32_t>(value);
        break;
    }
}

void CommandLineParser::run() {
    // Must come before the scan: a "-a" found later overwrites these texts, which gives the
    // command line the last word.
    handed_over_login();
    // Silences getopt's own messages, because faults are reported through user error 135.
    opterr = 0;
    optind = 0;  // a fresh scan (glibc: 0 re-initialises)
    int c;
    while ((c = getopt(argc_, argv_, OPTION_STRING)) != -1) {
        switch (c) {
        case 'l': option_line(optarg); break;
        case 'D': option_device_types(optarg); break;
        case 'A': option_device_arguments(optarg); break;
        case 'p': option_env_text("Parity", optarg); break;
        case 'f': option_env_text("Flow_control", optarg); break;
        case 'm': option_env_text("Modem_control", optarg); break;
        case 'L': option_env_text("Log_level", optarg); break;
        case 'R': option_env_text("Record_level", optarg); break;
        case 'E': option_env_text("Emulation", optarg); break;
        case 'b':
            // Guarded so that a "-b" before "-l", which sets nothing, is not remembered as a given
            // baud rate. option_env_number makes the same check again for the value itself.
            if (line_option_allowed()) baud_given_ = true;
            option_env_number("Baud", optarg);
            break;
        case 'c': option_env_number("Charsize", optarg); break;
        case 's': option_env_number("Stopbits", optarg); break;
        case 'x': option_screen(optarg); break;
        case 'X': option_x_list(optarg); break;
        case 'a': option_login(optarg); break;
        case 'C': option_release(optarg); break;
        case 'G': option_random_style(optarg); break;
        case 'S':
        case 'u':
        case 't':
        case 'B': option_number(c, optarg); break;
        case 'd': state_.user_dir = optarg; break;
        case 'q': state_.no_device_io = true; break;
        case 'r':
            // Called in the middle of the scan, so the callback sees the options to the left of
            // the first "-r" but not those to its right. Further "-r" options just raise the
            // count.
            if (++state_.redirect_count == 1 && prepare_files_ != nullptr) prepare_files_();
            break;
        case 'T': state_.reinit_timestamps = true; break;
        case 'z':
            // The flag is kept in three places, and all of them have to be set together.
            state_.no_delay = true;
            tee_data()->no_delay = 1;
            set_no_delay_flag(1);
            break;
        case 'V': print_version_banner(); break;
        case 'I':
            state_.local_address_set = true;
            state_.local_address = local_address_hook();
            break;
        case 'w':
        case 'W':
            // After "-l" this ends the user at once with a program error. Before it, the option
            // counts as misplaced like other per-line options.
            if (line_option_allowed()) program_error(144, c);
            break;
        default: bad_option_ = true; break;
        }
    }
    // Added after the scan, so it appears once and last however many options came too early.
    if (before_line_) messages_ += "\t'-l line' must precede -p,-b,-s,-c,-f,-m,-L,-R,-D,-A,-E,-w,-W,-x options\n";
    if (!messages_.empty() || bad_option_) user_error(135, messages_.c_str(), state_.program_name.c_str());
    finish();
}

void CommandLineParser::finish() {
    // An old release implies both switches off, unless "-G" chose a style. Deciding this after the
    // scan makes the order of "-C" and "-G" irrelevant.
    if (!g_given_ && state_.compat_flags != 0) {
        state_.per_user_seed = false;
        state_.seed_once = false;
    }
    // Has to wait until the scan is over, because "-D" follows "-l" and the path depends on the
    // type.
    for (DeviceLine &line : state_.lines) line.name = device_path(line.name, line.type);
    tee_data()->line_count = static_cast<int>(state_.lines.size());
    tss_ivset_int(iv::uid, static_cast<int>(state_.user_id));
    state_.scripts.clear();
    // getopt leaves optind at the first argument it did not take as an option; everything from
    // there on is a script name.
    for (int i = optind; i < argc_; ++i) state_.scripts.emplace_back(argv_[i]);
    // Without names the list holds the single entry "-", so it is never empty after a good command
    // line.
    if (state_.scripts.empty()) state_.scripts.emplace_back("-");
    state_.next_script = 0;
}

}  // namespace

void read_command_line(int argc, char **argv, void (*prepare_files)()) {
    CommandLineParser parser(argc, argv, prepare_files);
    parser.run();
}

std::string device_path(const std::string &name, unsigned type) {
    // Other device types use the name as it stands, for example as a database name. The empty name
    // is caught before its first character is looked at.
    if (type != DEVICE_TERMINAL || name.empty() || name[0] == '/') return name;
    // "3" becomes "/dev/tty3", while "ttyS0" becomes "/dev/ttyS0".
    if (name[0] >= '0' && name[0] <= '9') return "/dev/tty" + name;
    return "/dev/" + name;
}

std::string decode_login_escapes(const std::string &text) { return zr::decode_escapes(text); }

long local_address_hook() { return 0; }
