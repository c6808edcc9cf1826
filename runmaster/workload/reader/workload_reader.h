// Reading the workload (phase 4): each workload file, optionally through the
// WDL preprocessor VURor, is parsed in turn; then the run's figures are
// settled: user count and run order, clamped termination counts, per-user
// checks, users per sync point, transactor and script type, shared variables.
#pragma once

#include <string>
#include <vector>

#include "runmaster/workload/objects/wdl_objects.h"

// The preprocessor command: the program, then "-D" definitions. VURor is
// started without a shell from an argument vector; names may hold blanks,
// quotes or any other character.
void init_vuror_cmd();
void vuror_cmd_add_define(const char *text);
// The preprocessor's error output goes to the master log (which is then
// copied to standard error after each file).
void vuror_cmd_add_log();
// The program the command starts: "<install root>/bin/VURor" when that file
// exists, else "VURor" looked up on PATH.
std::string vuror_program();
// The argument vector for one source file (for tests and traces).
std::vector<std::string> vuror_arguments(const std::string &source);

// The workload files in order, the preprocessor flag ("-m") and the
// compatible-release flag ("-C" 4 or more).
void set_workload_files(const std::vector<std::string> &files);
void set_workload_preprocessed(bool on);
void set_workload_compatible_release(bool on);

// Opens the next workload file for the scanner: 1 when one is open, 0 when
// none remains. Fatal system errors 144-150 and 901-904.
int open_next_wdf();

// Phase 4: parses every file and settles the run. A workload read with
// errors ends the program (message 52, reason -1), with stop letters too.
void read_workload();

// This master runs no agents: a run whose users are placed on an agent host
// is refused with fatal user error 902 naming the first such host.
void refuse_users_on_agent_hosts();

// Settled figures for the run engine.
int workload_user_count();
const std::vector<int> &workload_run_order();
const std::vector<int> &sync_point_user_counts();
const std::vector<int> &transactor_user_counts();
// Users per script type bit (bits 0 to 10).
const std::vector<int> &script_type_user_counts();
int named_shared_variable_count();
// Userlist records, entries and string-pool bytes for the run segment.
const UserlistTotals &workload_userlist_totals();
int total_shared_variable_count();

// Removes the temporary preprocessor output still present (termination).
void remove_preprocessor_output();

// Whether "<datapools>/ZRAuthentication.csv" holds 16 bytes or more; the
// folder is "." outside launch mode. Computed once (warning 75 when the file
// cannot be examined).
int auth_datapool_present();

// Back to the start-up state (tests).
void reset_workload_reader_for_tests();
