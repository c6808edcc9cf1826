// Turning edgcpfe's argument vector (the one vucomp passes) into GNU cpp's:
// "--diag_suppress=N" is dropped, "--preprocess" becomes "-E", the fixed
// flags that keep cpp to plain C preprocessing come first, and include
// folders, definitions, "-o" and the input pass through in order.
#pragma once

#include <string>
#include <vector>

// The program edgcpfe executes (found through PATH).
constexpr const char CPP_PROGRAM[] = "cpp";

struct CppCommand {
    std::vector<std::string> argv;  // argv[0] is CPP_PROGRAM
    std::string error;              // non-empty: the arguments were refused
};

// args excludes argv[0]. Accepted: --diag_suppress=N, --preprocess, -I<dir>
// or -I <dir>, -D<def> or -D <def>, -U<name>, -o <file>, exactly one input.
// An option cpp could read as something else (another "-" word) is refused.
CppCommand cpp_command(const std::vector<std::string> &args);
