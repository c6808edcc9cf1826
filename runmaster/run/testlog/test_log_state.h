// The test log's flags, shared by the files of this module only.
#pragma once

namespace testlog {

struct TestLogState {
    bool opened = false;         // open_test_log succeeded, not closed since
    bool suite_started = false;  // the suite start was written
    bool suite_ended = false;    // log_a_suite_end ran once
    unsigned short library_status = 0;
};

TestLogState &state();

}  // namespace testlog
