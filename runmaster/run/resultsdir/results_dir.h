// The results directory of a run and the files around it: making sure it
// exists and can be written, removing what the previous run's users left
// there (driven by that run's "run_userlist"), the launch-mode attached-
// files directory and its numbered subdirectories, and where the results
// directory and the local results directory are.
//
// Directories are created 0750 and files 0660 less the umask: the run's
// owner and group may read the results, no other account may change them.
#pragma once

#include <string>

// "<results>/../agentlogfiles/<name>": the agent-log folder beside the
// results directory and a file in it.
std::string agent_log_dir(const std::string &results_dir);
std::string agent_log_path(const std::string &results_dir, const char *name);

// Makes the results directory when missing (returns 1) or checks it
// (fatal system errors 5 and 9, fatal user error 16), then removes the
// files of the pre-remove letters for every user of the previous run user
// list (warnings 19 and 20, fatal system errors 6 to 8). Returns 0 when the
// directory was there.
int initresdir(const std::string &results_dir, const std::string &preremove_letters);

// 1 when the path is a directory in which a file can be made (the probe is
// a file of a private name, so no user file of an earlier run is touched).
int directory_is_writable(const std::string &path);
// 1 when the path is a directory with no entry but "." and "..".
int directory_is_empty(const std::string &path);

// The attached-files directory (index -1) or its numbered subdirectory:
// made when missing (fatal system error 324), else checked to be a
// writable, empty directory (fatal user errors 181-183, system error 323).
std::string attached_files_dir(const std::string &base, int index);
// Removes subdirectory 0 when this run made it and it is still empty
// (warning 84). The folder is found by the path it had from the root when
// it was made, so the merge's change of working folder does not hide it.
void remove_attached_files_dir0();

// The launch file's results directory, the one the users write into (the
// local results directory when results are relocated); "." outside launch
// mode; internal error 192 when launch mode has none.
std::string results_directory();
// The launch file's local results directory when results are relocated
// (internal error 337 when empty); otherwise results_directory().
std::string local_results_directory();

// Forgets the attached-files directory this run made (tests).
void reset_results_dir_for_tests();
