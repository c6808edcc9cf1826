// The "-s" side command (normally the run monitor): started once the first
// users exist, told the run through three environment variables, and
// stopped at the end: 5 seconds to end on its own, then the terminate
// signal and 5 more seconds, then the kill signal.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Starts the vector (internal error 87 when empty) with Strova_invoke_KEY,
// Strova_invoke_RESDIR and Strova_invoke_SCRPATH in its environment. A
// failure is printed and the run goes on without it.
void start_side_command(const std::vector<std::string> &argv, int key_offset, const std::string &results_dir,
                        const std::string &script_path);
pid_t side_command_pid();
// True (and the id cleared) when pid is the side command's.
bool side_command_ended(pid_t pid);
// Stops a running side command (master_exit step 5).
void stop_side_command();

void reset_side_command_for_tests();
