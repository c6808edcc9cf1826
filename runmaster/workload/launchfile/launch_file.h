// The launch file of a launch-mode run ("-L" path): opening it, which also
// decides how the run reports to its host, and reading it.
#pragma once

// Opens the launch file (system error 135) and looks at its first byte: "L"
// logs events over the "launchpipe_log" file, "l" over the launch pipe;
// both open the launch pipe. An empty file is fatal error 48, another
// first byte fatal error 49.
void open_launch_file(const char *path);

// Reads the records of the opened file and closes it; with log events on,
// opens the test log at the test log path (fatal error 51); then checks the
// required records and reads the option files and configurations it names.
void read_launch_file();
