// A fixture for run-segment tests: a fresh workload read from WDL text, a
// private key base per test (a claimed key slot, so parallel tests never
// meet), the IPC listing of every key the run may use, and the removal of
// every object at those keys when the test ends, whether it passed or not.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "runmaster/run/runsegment/run_segment.h"
#include "runmaster/workload/grammar/tests/wdl_test_fixture.h"
#include "tests/fixtures/ipc_slot/ipc_key_slot.h"

// One IPC object found at a key: "shm" or "sem", the key, its size (bytes
// or semaphores) and its permission bits.
struct IpcObject {
    std::string kind;
    unsigned key;
    unsigned long size;
    unsigned mode;
    bool operator==(const IpcObject &) const = default;
};

class RunSegmentTest : public WdlTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Reads the text as the run's only workload file (through the workload
    // reader, so the run order and counts are settled); returns standard error.
    // Without a tasks or jobclasses assignment every user runs one DELAY(1).
    std::string read_wdl(const std::string &text);
    // Inputs with this test's key base.
    RunSegmentInputs inputs() const;
    // initipc1 and initipc2 with the inputs; returns standard error. A fatal
    // error throws FatalStop (its output is then in last_output_).
    std::string build(const RunSegmentInputs &in);
    std::string capture_fatal(const std::function<void()> &call);
    // Every segment and semaphore set at the run's keys (the key offset 0..8
    // and the user sets 0..2 included).
    std::vector<IpcObject> ipc_listing() const;
    std::string write_file(const std::string &name, const std::string &text);
    std::string read_file(const std::string &path) const;

    IpcKeySlot slot_;
    uint32_t key_base_ = 0;
    std::string dir_;
};
