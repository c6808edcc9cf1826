// A fixture for schedule-walk tests: a workload read from WDL text, a real
// run segment built from it (at this test's private keys), a walk per user,
// a run clock the test sets, and a record of the users the walk released.
#pragma once

#include <string>
#include <vector>

#include "runmaster/run/runsegment/tests/run_segment_fixture.h"
#include "runmaster/run/schedulewalk/schedule_walk.h"

class ScheduleWalkTest : public RunSegmentTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // A VU test script in the registry; returns its index.
    int script(const std::string &name, bool precondition = false);
    // Reads the workload, builds the segment, seeds the transactors and
    // starts every user's walk.
    void start(const std::string &wdl, long task_limit = -1);
    // The same with one schedule for users 1 to `users`.
    void start_schedule(const std::string &schedule, int users = 1, const std::string &prelude = "",
                        long task_limit = -1);
    // The next assignment of user k (0-based) after a script that passed or
    // failed, as a short text: "T:name", "D10:ms", "Y:sync", "W", "TC+",
    // "TC-", "done".
    std::string next(int user, bool passed = true);
    // Assignments of user k until done (at most `limit`).
    std::vector<std::string> walk_to_end(int user, int limit = 200);
    upshm::Upshm_usr &record(int user);
    upshm::Upshm_trn &transactor(const char *name);

    std::vector<UserWalk> walks_;
    uint32_t clock_ = 1000;
    long seed_ = 7;
    std::vector<int> released_;
    int deferred_ = 0;
    std::string errors_;  // standard error of the walk calls
};
