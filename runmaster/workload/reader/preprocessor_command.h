// Running the WDL preprocessor over one source file: the child is started
// with posix_spawn from an argument vector, its output goes to a private
// temporary file and its error output to a chosen descriptor.
#pragma once

#include <string>
#include <vector>

struct PreprocessorRun {
    int output_fd = -1;       // the temporary output, at offset 0 (caller closes)
    std::string output_path;  // its name (caller removes)
    int spawn_error = 0;      // errno of a start that failed
    int temp_error = 0;       // errno of a temporary file that could not be made
    bool exited = false;      // the child ended normally
    int status = 0;           // its exit status, or the signal that ended it
};

// The folder of temporary files: TMPDIR, else "/tmp".
std::string temporary_folder();

// Runs argv (argv[0] is looked up on PATH when it holds no "/") with the
// standard error going to error_fd (-1: inherited). Signals the master
// holds are given their defaults in the child.
PreprocessorRun run_preprocessor(const std::vector<std::string> &argv, int error_fd);
