// Settings and state of the run master that every module consults: the
// phase word, the program name, launch mode, the debug and verbosity
// switches, the workload warning level and the "-I" stop letters.
#pragma once

#include <string>

// Phase word: 1 start-up, 2 command line, 3 suite conversion, 4 workload
// reading, 5 initialisation, 6 first users being created, 7 users starting,
// 8 run started, -1 terminating.
enum MasterPhase {
    PHASE_TERMINATING = -1,
    PHASE_START = 1,
    PHASE_COMMAND_LINE = 2,
    PHASE_SUITE_CONVERSION = 3,
    PHASE_WORKLOAD_READING = 4,
    PHASE_INITIALISATION = 5,
    PHASE_FIRST_USERS = 6,
    PHASE_USERS_STARTING = 7,
    PHASE_RUN_STARTED = 8
};

int master_phase();
void set_master_phase(int phase);

// "ZRmaster": the name in every "***" line and fatal line.
const char *master_program_name();

// Launch mode ("-L"): nothing goes to the console, the master log gets all.
bool master_launch_mode();
void set_master_launch_mode(bool on);

// While the "-s" side command runs nothing goes to the console either.
bool side_command_running();
void set_side_command_running(bool on);

// Debug level ("-d", ZR_MASTER_DEBUG) and agent debug level.
int master_debug_level();
int master_agent_debug_level();
void set_master_debug_levels(int debug, int agent_debug);

// Verbosity switches, one per "-v" letter of p i z w s c t h S P.
bool master_verbosity(char letter);
// Sets the switches of the letters ("a" sets p i s c t h). Letters outside
// the table are ignored. Returns false when the text held such a letter.
bool set_master_verbosity(const char *letters);
void clear_master_verbosity();

// Warning level of workload diagnostics: 0 hides warnings, 1 (default)
// shows them.
int workload_warning_level();
void set_workload_warning_level(int level);

// "-I" stop letters: none until given (an empty "-I" text is still given).
bool stop_letters_given();
bool stop_letter(char letter);
const std::string &stop_letters();
void set_stop_letters(const char *letters);

// Safe points: places between pieces of work (after each workload file,
// between phases) where stop signals the master holds are acted on. The
// start-up registers the handler; none by default.
using SafePointHook = void (*)();
void set_safe_point_hook(SafePointHook hook);
void master_safe_point();

// Back to the start-up values (tests).
void reset_master_settings_for_tests();
