// The texts the transport's built-ins log: catalog notes of set 3, subset 4,
// written as script messages under the built-in's name.
#pragma once

#include <string>

// Formats (3, 4, number) with the arguments.
std::string transport_note(int number, ...);
// Logs the text as a script message of the built-in.
void log_builtin_message(const char *builtin, const std::string &text);
