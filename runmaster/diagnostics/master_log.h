// The master log file ("-l"): every printer copies its text here and
// flushes. Opened with truncation at start-up, or for appending (after the
// results are relocated, and when started from the graphical front end).
#pragma once

#include <cstdio>

// Opens the log (fatal system errors 1, 2, 3 and 362 with the path).
void open_master_log(const char *path, bool append);
void close_master_log();
bool master_log_open();
// The path given to open_master_log; empty when none was opened.
const char *master_log_path();
// The stream and descriptor of the open log (null and -1 when closed).
std::FILE *master_log_stream();
int master_log_descriptor();
// Appends the text to the log and flushes it (no-op when closed).
void write_master_log(const char *text, std::size_t length);
