// The run master's shared settings: plain module state, set by start-up and
// the signal handlers, read by the printers and every other module.
#include "runmaster/diagnostics/master_settings.h"

#include <cstring>

namespace {

// Holds the run master's switches in file-level variables behind small get and set functions, with
// no locking. The diagnostics printers read the launch and side-command flags each time they
// print, so a change takes effect with the next text. Verbosity letters are turned into positions
// in a letter table, and those positions index an array of switches.
int phase_word = PHASE_START;
bool launch_mode = false;
bool side_command = false;
int debug_level = 0;
int agent_debug_level = 0;
int warning_level = 1;
// Kept apart from the text because an empty text that was given differs from none given.
bool stops_given = false;
std::string stops;
SafePointHook safe_point_hook = nullptr;

// The verbosity letters, and which of them the letter "a" also sets.
constexpr char kVerbosityLetters[] = "pizwscthSP";
// Each letter here must also stand in kVerbosityLetters; set_master_verbosity uses their positions
// without checking for -1.
constexpr char kAllLetters[] = "pischt";
// One switch per letter; the 1 taken off is the string's terminating null.
bool verbosity[sizeof kVerbosityLetters - 1] = {};

// The null letter is refused first because strchr would find the terminator and give 10, one past
// the last switch. Case matters: 's' is 4, 'S' is 8.
int verbosity_index(char letter) {
    const char *p = letter != '\0' ? std::strchr(kVerbosityLetters, letter) : nullptr;
    return p != nullptr ? static_cast<int>(p - kVerbosityLetters) : -1;
}

}  // namespace

int master_phase() { return phase_word; }
void set_master_phase(int phase) { phase_word = phase; }

const char *master_program_name() { return "ZRmaster"; }

bool master_launch_mode() { return launch_mode; }
void set_master_launch_mode(bool on) { launch_mode = on; }

bool side_command_running() { return side_command; }
void set_side_command_running(bool on) { side_command = on; }

int master_debug_level() { return debug_level; }
int master_agent_debug_level() { return agent_debug_level; }
void set_master_debug_levels(int debug, int agent_debug) {
    debug_level = debug;
    agent_debug_level = agent_debug;
}

bool master_verbosity(char letter) {
    int i = verbosity_index(letter);
    return i >= 0 && verbosity[i];
}

// Switches are only added, never cleared, and letters must not be null. For "aq" the six switches
// of "a" are set, then the unknown q makes the result false.
bool set_master_verbosity(const char *letters) {
    bool all_known = true;
    for (const char *p = letters; *p != '\0'; ++p) {
        if (*p == 'a') {
            for (const char *q = kAllLetters; *q != '\0'; ++q) verbosity[verbosity_index(*q)] = true;
            continue;
        }
        int i = verbosity_index(*p);
        if (i < 0)
            all_known = false;
        else
            verbosity[i] = true;
    }
    return all_known;
}

void clear_master_verbosity() {
    for (bool &v : verbosity) v = false;
}

int workload_warning_level() { return warning_level; }
void set_workload_warning_level(int level) { warning_level = level; }

bool stop_letters_given() { return stops_given; }
bool stop_letter(char letter) { return stops_given && stops.find(letter) != std::string::npos; }
const std::string &stop_letters() { return stops; }
// Null counts as given with no letters, so stop_letter is then false for every letter.
void set_stop_letters(const char *letters) {
    stops_given = true;
    stops = letters != nullptr ? letters : "";
}

void set_safe_point_hook(SafePointHook hook) { safe_point_hook = hook; }
// Runs the hook directly in the caller, which waits until it returns; without a hook nothing
// happens.
void master_safe_point() {
    if (safe_point_hook != nullptr) safe_point_hook();
}

void reset_master_settings_for_tests() {
    safe_point_hook = nullptr;
    phase_word = PHASE_START;
    launch_mode = false;
    side_command = false;
    debug_level = 0;
    agent_debug_level = 0;
    warning_level = 1;
    stops_given = false;
    stops.clear();
    clear_master_verbosity();
}
