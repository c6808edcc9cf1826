// The general built-ins of the player: numbers, texts, time, random
// streams, environment of the process, exit, wait, bank, log_msg, display
// and base64 (their numbers come from the shared built-in table).
#pragma once

// Installs every general built-in into the machine's built-in table;
// user_exit ends the user through `exit_user` (null: the script ends).
void install_general_builtins(void (*exit_user)(int status));
