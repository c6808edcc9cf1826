// The user command line of vuplayer: one getopt pass over the options that
// fills the player's option state and device line, with the exact option
// messages and usage text; per-line option lists and their count checks.
#pragma once

#include <string>

// Parses the options (argument 0 is the program name); fatal errors end the
// user (user errors 135 to 145, program error 144). The script list is left
// in the option state. The first "-r" calls `prepare_files` at once (the
// player prepares the user's VU files there).
void read_command_line(int argc, char **argv, void (*prepare_files)() = nullptr);

// The path of a device name for its type: type 1 names not starting with
// "/" get "/dev/tty" in front when they start with a digit, else "/dev/".
std::string device_path(const std::string &name, unsigned type);

// Decodes the backslash escapes of an auto-login text.
std::string decode_login_escapes(const std::string &text);

// The local address handed to the web driver with "-I".
long local_address_hook();
