// The records of a launch file and what follows them: the launch settings,
// the script sources, compiled outputs, computer lists and aliases they
// install, then the option files and configurations they name. Opening the
// launch file and the test log is launch_file.h's part.
#pragma once

#include <cstdio>
#include <string>

#include <sys/stat.h>

// Opens the launch file for reading (system error 135) and looks at its
// first byte, which stays unread: "L" sets log events and logging over the
// "launchpipe_log" file, "l" log events over the launch pipe. An empty file
// is fatal error 48, any other first byte fatal error 49.
std::FILE *open_launch_stream(const char *path);

// Reads every record from the stream's position to its end (the first byte
// is the letter of the first record). path names the file in diagnostics.
// Every error is fatal. The accounting update rate starts from
// ZR_MASTER_ACCT_UPDATE_RATE (0 when unset) before the first record.
void read_launch_records(std::FILE *file, const char *path);

// What follows the records: fatal errors 144-146 when no "I", "p" or "b"
// record was seen, the debug dump of the settings, the test script option
// sets, the tool option sets, the configurations with the status of their
// file, and the local agent log folder under local relocation.
void finish_launch_file();

// The status of the configuration file taken after reading it (sent with
// the file to agents); zeroed when there is none.
const struct stat &config_file_status();

// The virtual host control plug-in of the install root, loaded by the
// first "V" record ("vmctl.so"); null until then.
void *vhost_plugin_handle();

// Whether records "I", "p" and "b" were seen, and the path of the file
// being read (tests and the dump).
bool launch_record_seen(char letter);
const std::string &launch_file_path();

// Back to the state before any launch file (tests): forgets the records
// seen, the cached folders and the configuration status; the settings and
// the registry have their own resets.
void reset_launch_file_state();
