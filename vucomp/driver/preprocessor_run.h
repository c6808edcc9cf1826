// Running the outside C preprocessor edgcpfe for one source: its argument
// vector, and a child that only redirects its error stream to the capture
// file and executes the program found through PATH.
#pragma once

#include <string>
#include <vector>

constexpr const char PREPROCESSOR_PROGRAM[] = "edgcpfe";

// "edgcpfe", "--diag_suppress=9", "--preprocess", "-IInclude", the include
// option, each definition ("-D..."), "-o", the output, the input.
std::vector<std::string> preprocessor_arguments(const std::string &include_option,
                                                const std::vector<std::string> &definitions, const std::string &output,
                                                const std::string &input);

// Starts argv[0] through the PATH search with standard error on the capture
// file (created 0600, emptied) and waits for it; returns its wait status.
// A child that cannot execute writes one line to the capture file and ends
// with status 127. Fatal system errors: 76 no child, 78 the wait failed,
// (set 4, 2) the capture file cannot be made.
int run_preprocessor(const std::vector<std::string> &argv, const std::string &capture_path);

// For the stopping signals' handler: ends a running preprocessor with
// SIGKILL and reaps it, so that it writes nothing into the private folder
// after the handler has removed it. Async-signal-safe.
void end_preprocessor_on_signal();
