// The option files of launch-mode runs: the test script options file and
// the test tool options file named by the launch file, and "tso.csv", the
// option sets written for agents and users.
//
// Test tool options file: per set, a record of the tool source uid, the
// tool script id and the number of options N, followed by the N options as
// N pairs of fields (name, value), on the same line or on lines of their
// own. The run master records only each set's count and the byte position
// after its third field; agents and users read the pairs from there.
#pragma once

#include <string>

// Reads count option sets and installs them (fatal errors 147-152 and
// 175-179; system error 205 when the file cannot be opened).
void read_test_script_options(const std::string &path, int count);

// Reads count tool option sets and installs them (fatal errors 147, 152,
// 185, 186; system error 326). Returns the file size reached, which is also
// kept (tool_options_file_size).
long read_tool_options(const std::string &path, int count);
long tool_options_file_size();

// Writes "tso.csv" in the results directory when at least one option set
// exists (system error 320, internal error 327), recording each set's first
// row offset. Returns the file's size (0 and no file without option sets),
// which is also kept (tso_csv_size).
long write_tso_csv(const std::string &results_dir);
long tso_csv_size();

// Forgets the kept sizes (tests).
void reset_option_files();
