// Opening and reading the launch file.
#include "runmaster/workload/launchfile/launch_file.h"

#include <cstdio>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/run/launchpipe/launch_pipe.h"
#include "runmaster/run/testlog/test_log.h"
#include "runmaster/workload/launchfile/launch_records.h"
#include "runmaster/workload/launchfile/launch_settings.h"

namespace {
// Opens the launch file and the launch pipe, and later reads the records into the launch settings
// and closes the stream. open_launch_file has to come first: without an open stream
// read_launch_file returns at once, as a second read does.
std::FILE *launch_file = nullptr;
std::string opened_path;
}  // namespace

void open_launch_file(const char *path) {
    launch_file = open_launch_stream(path);
    opened_path = path;
    open_launch_pipe();
}

void read_launch_file() {
    if (launch_file == nullptr) return;
    read_launch_records(launch_file, opened_path.c_str());
    std::fclose(launch_file);
    launch_file = nullptr;
    LaunchSettings &s = launch_settings();
    if (s.log_events) {
        // The log's path comes from the records, so it opens after them.
        int result = open_test_log(s.test_log_path.c_str());
        if (result != 0) master_fatal_user(51, s.test_log_path.c_str(), result);
        s.test_log_open = true;
    }
    finish_launch_file();
}
