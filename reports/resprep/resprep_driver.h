// The run sequence of resprep: options, log, report output, pre-scan, the
// event pass, the statistics and reports, and the end on the progress
// channel. main() only calls resprep_main.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Runs the program; returns its exit status (fatal ends do not return).
int resprep_main(int argc, char **argv, char **environment);

// Where the text report goes (standard output until it is opened).
std::FILE *report_output();

// Opens the report output and deletes the stale graph data file that this
// run will write (when the graph-file-wanted flag is on).
void open_report_output();
