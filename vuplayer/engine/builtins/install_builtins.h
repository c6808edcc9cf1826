// The one installer of the player's built-ins: every built-in module's
// handlers and the environment statements go into the machine's tables,
// once, before the first script is loaded.
#pragma once

// Installs the general built-ins, the environment statements and the
// handlers of every built-in module that is part of this build. user_exit
// ends the user through `exit_user` (the start-up module's orderly exit).
void install_builtins(void (*exit_user)(int status));
