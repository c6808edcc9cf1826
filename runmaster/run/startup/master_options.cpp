// getargs: the run master's options in command-line order. The option
// reader is told to be quiet (the program prints its own usage text) and
// to stop at the first workload file.
#include "runmaster/run/startup/master_options.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/invoke_mode.h"
#include "common/version.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_log.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/run/launchpipe/launch_pipe.h"
#include "runmaster/workload/launchfile/launch_file.h"
#include "runmaster/workload/launchfile/launch_settings.h"
#include "runmaster/workload/reader/workload_reader.h"
#include "runmaster/workload/suite/suite_file.h"
#include "runmaster/workload/symbols/run_parameters.h"
#include "runmaster/diagnostics/master_setting_table.h"

namespace {

// Reads the environment first, then the options in order, then the remaining words as workload
// files or the suite file, so a later source can override an earlier one. Some results go into the
// returned MasterOptions, while others take effect at once in the master's settings, log and
// parameters. Checks that depend on several options wait until the whole line has been read.
constexpr int kMaxKeyOffset = 255;

// A numeric option's value, or fatal user error 903.
long option_number(const char *text, char letter) {
    long value = 0;
    if (!parse_option_number(text, &value)) master_fatal_user(903, text, static_cast<int>(letter));
    return value;
}

// Command-line assignments are forced, like ":=" in WDL. A parameter that
// the keyword level does not enter has no symbol and is left alone.
void assign_from_option(IntParam which, const char *text, char letter) {
    // The number is checked before the symbol is looked up, so bad text is an error even for a
    // parameter without a symbol.
    long value = option_number(text, letter);
    if (WdlSymbol *symbol = int_param(which).symbol) assign_int_param(symbol, value, 1);
}

void read_environment(MasterOptions &options) {
    if (const char *debug = master_setting_value(MasterSetting::ZR_MASTER_DEBUG)) {
        long level = 0;
        // A value of 3 sets both the master and the agent level to 3. A value below 2, or text
        // that is not a number, turns on level 1 for the master alone.
        if (parse_option_number(debug, &level) && level >= 2)
            set_master_debug_levels(static_cast<int>(level), static_cast<int>(level));
        else
            set_master_debug_levels(1, 0);
    }
    if (const char *key = master_setting_value(MasterSetting::ZR_MASTER_SHM_KEY)) {
        long offset = -1;
        // Parsing, sign and upper bound share one error, so "abc", "-1" and "256" all end in user
        // error 6.
        if (!parse_option_number(key, &offset) || offset < 0 || offset > kMaxKeyOffset)
            master_fatal_user(6, 0, kMaxKeyOffset);
        options.key_offset = static_cast<int>(offset);
    }
}

// "-h": the listings, then the program ends before any later phase.
[[noreturn]] void help_mode(const char *letters) {
    // The letter 'a' selects both listings, 'p' the parameters and 'o' the operands. Other letters
    // list nothing, but the program still exits.
    if (std::strpbrk(letters, "pa") != nullptr) list_parameters();
    if (std::strpbrk(letters, "oa") != nullptr) list_mva_operands();
    std::fflush(stdout);
    master_print("*** %s Exiting (Help mode only run)\n\n", master_program_name());
    std::exit(invoked_from_xhead() ? -1 : 0);
}

void side_command_option(MasterOptions &options, const char *text) {
    if (!invoked_from_xhead()) {
        struct termios settings;
        if (::tcgetattr(STDIN_FILENO, &settings) != 0 && (errno == EINVAL || errno == ENODEV || errno == ENXIO))
            master_fatal_user(27);
    }
    options.side_command = split_side_command(text);
}

}  // namespace

// On false the value is left untouched, so a caller that starts with -1 still holds -1. Blanks and
// trailing characters are refused.
bool parse_option_number(const char *text, long *value) {
    if (text == nullptr || *text == '\0') return false;
    const char *p = text;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    // A sign without digits is not a number.
    if (*p == '\0') return false;
    long long n = 0;
    for (; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        // Digits stop being added once n is above 2147483648, so n stays far inside 64 bits, but
        // the remaining characters are still checked. The bound is one above INT_MAX so that
        // -2147483648 can be reached exactly. For "-99999999999" n stops at 9999999999 and is then
        // clamped to -2147483648.
        if (n <= static_cast<long long>(INT_MAX) + 1) n = n * 10 + (*p - '0');
    }
    if (negative) n = -n;
    if (n > INT_MAX) n = INT_MAX;
    if (n < INT_MIN) n = INT_MIN;
    *value = static_cast<long>(n);
    return true;
}

// Runs of blanks and tabs yield no empty words: "  ls  -l " gives "ls" and "-l". Quotes have no
// special meaning, so a quoted word with a blank is split too.
std::vector<std::string> split_side_command(const std::string &text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = text.find_first_not_of(" \t", i);
        // Reached when only blanks remain after the last word.
        if (start == std::string::npos) break;
        std::size_t end = text.find_first_of(" \t", start);
        if (end == std::string::npos) end = text.size();
        words.push_back(text.substr(start, end - start));
        i = end;
    }
    return words;
}

MasterOptions getargs(int argc, char **argv) {
    MasterOptions options;
    read_environment(options);
    const char *verbosity_letters = nullptr;
    int unknown = 0;
    opterr = 0;
    optind = 0;  // a full reset of the option reader
    int c;
    while ((c = ::getopt(argc, argv, "+dVmv:h:t:n:w:S:C:k:l:s:I:D:L:")) != -1) {
        switch (c) {
        // Raises the master's level to 1 and passes the agent level back in, so a level taken from
        // the environment survives.
        case 'd': set_master_debug_levels(1, master_agent_debug_level()); break;
        case 'V': print_version_banner(); break;
        case 'm': options.preprocess = true; break;
        case 'v': verbosity_letters = optarg; break;
        // help_mode does not return, so control cannot run on into the next case.
        case 'h': help_mode(optarg);
        case 't': assign_from_option(IntParam::Run_time, optarg, 't'); break;
        case 'n':
            // The number is kept apart from the N_users assignment, with a flag of its own because
            // 0 may be a given value.
            options.raw_n = option_number(optarg, 'n');
            options.n_given = true;
            assign_from_option(IntParam::N_users, optarg, 'n');
            break;
        case 'w': {
            long level = -1;
            if (!parse_option_number(optarg, &level) || (level != 0 && level != 1)) master_fatal_user(8, 0, 1);
            set_workload_warning_level(static_cast<int>(level));
            break;
        }
        case 'S': assign_from_option(IntParam::Seed, optarg, 'S'); break;
        case 'C': {
            int major = release_major_digit(optarg);
            if (major < 1 || major > 9) master_fatal_user(9, optarg, release_list_text());
            // Major digits 1 to 3 are accepted but leave the flag off, while 4 to 9 turn it on.
            options.compatible_release = major >= 4;
            break;
        }
        case 'k': {
            long offset = -1;
            if (!parse_option_number(optarg, &offset) || offset < 0 || offset > kMaxKeyOffset)
                master_fatal_user(7, 0, kMaxKeyOffset);
            // Replaces an offset taken from the environment, and a repeated "-k" replaces the one
            // before it.
            options.key_offset = static_cast<int>(offset);
            break;
        }
        case 'l': open_master_log(optarg, false); break;
        case 's': side_command_option(options, optarg); break;
        case 'I': set_stop_letters(optarg); break;
        case 'D': vuror_cmd_add_define(optarg); break;
        case 'L':
            options.launch_file = optarg;
            set_master_launch_mode(true);
            // The pipe name carries the key offset known now: the
            // environment's or that of a "-k" placed before "-L".
            set_launch_pipe_key_offset(options.key_offset);
            install_launch_message_sink();
            open_launch_file(optarg);
            break;
        // Unknown options are counted and reading goes on. The fatal error comes after the loop,
        // when the valid options have already taken effect.
        case '?': ++unknown; break;
        default: master_fatal_internal(1, 40, c);
        }
    }
    if (unknown != 0) master_fatal_user(11, master_program_name());

    // ZR_MASTER_VERBOSITY replaces the letters of "-v" (only when given).
    if (verbosity_letters != nullptr) {
        const char *replacement = master_setting_value(MasterSetting::ZR_MASTER_VERBOSITY);
        set_master_verbosity(replacement != nullptr ? replacement : verbosity_letters);
    }

    if (master_launch_mode()) {
        // Launch mode needs one word after the options, the suite file. Further words are not
        // used.
        if (optind >= argc) master_fatal_user(13);
        // Tested after the loop so that "-l" may stand before or after "-L".
        if (!master_log_open()) master_fatal_user(14);
        open_suite_file(argv[optind]);
        // The suite's name and path also name the suite in the test log.
        launch_settings().suite_path = suite_file().path;
        launch_settings().suite_name = suite_file().name;
        // The suite conversion names the workload file when it creates it.
        options.workload_files = {"wdf.wri"};
    } else if (optind < argc) {
        options.workload_files.assign(argv + optind, argv + argc);
    } else {
        // The default name when the command line has no words left after the options.
        options.workload_files = {"wdf"};
    }
    master_trace("getargs(): debug = %d, agent_debug = %d\n", master_debug_level(), master_agent_debug_level());
    return options;
}
