// The groups of general built-ins, each installed by its own file, and the
// user exit that user_exit ends in (the start-up module's orderly exit).
#pragma once

using UserExitFunction = void (*)(int status);

void install_string_builtins();
void install_system_builtins();
void install_script_builtins();

// user_exit calls it after its message; null until install_builtins sets it.
void set_user_exit_function(UserExitFunction exit_user);
