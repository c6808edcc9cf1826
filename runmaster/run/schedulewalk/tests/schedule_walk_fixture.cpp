// The schedule-walk test fixture.
#include "runmaster/run/schedulewalk/tests/schedule_walk_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runmaster/workload/configurations/configurations.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/reader/workload_reader.h"
#include "runmaster/workload/registry/install_registry.h"

// Turns WDL text into a built run segment with one walk per user, then drives those walks one
// request at a time and renders each assignment as short text. Scripts must be registered before
// the workload that refers to them is started; after that a test asks for single assignments or
// for a whole walk. The hooks capture the fixture itself, so the walk reads the test's clock at
// each call and records releases here, and teardown replaces them before the fixture goes away.
void ScheduleWalkTest::SetUp() {
    RunSegmentTest::SetUp();
    reset_configurations();
    reset_schedule_walk();
    add_source("vu-src", "/scripts", "vu-type", "VU Script", "", 2, "");
    ScheduleWalkHooks hooks;
    hooks.now = [this] { return clock_; };
    hooks.release_user = [this](int index) {
        released_.push_back(index);
        return true;
    };
    // Counts only calls that name EVENT; a deferral under another name leaves the counter alone.
    hooks.defer_releases = [this](const char *name) {
        if (std::strcmp(name, "EVENT") == 0) ++deferred_;
    };
    set_schedule_walk_hooks(std::move(hooks));
    set_schedule_walk_segment(nullptr);
}

void ScheduleWalkTest::TearDown() {
    for (UserWalk &walk : walks_) free_user_walk(walk);
    walks_.clear();
    reset_schedule_walk();
    set_schedule_walk_hooks({});
    reset_configurations();
    RunSegmentTest::TearDown();
}

int ScheduleWalkTest::script(const std::string &name, bool precondition) {
    return add_test_script(0, name, name, -1, -1, precondition);
}

void ScheduleWalkTest::start(const std::string &wdl, long task_limit) {
    read_wdl(wdl);
    build(inputs());
    // The seed is set before the transactors are initialized and the walks are started.
    set_schedule_walk_seed(seed_);
    inittrn();
    const int users = workload_user_count();
    walks_.assign(static_cast<std::size_t>(users), UserWalk{});
    for (int k = 0; k < users; ++k) {
        // Walks and records count users from 0, the workload from 1: walk 0 belongs to user item
        // 1.
        const UserItem *item = find_user_item(k + 1);
        // A failed ASSERT leaves only this function, so the calling test would go on with walks
        // that were not started.
        ASSERT_NE(item, nullptr);
        init_user_walk(walks_[static_cast<std::size_t>(k)], k, item->task, task_limit,
                       schedule_needs_second_stream(item->task));
    }
}

void ScheduleWalkTest::start_schedule(const std::string &schedule, int users, const std::string &prelude,
                                      long task_limit) {
    const std::string who = users == 1 ? "1" : "1 THRU " + std::to_string(users);
    // The prelude is put directly in front of N_users, so it has to end with its own newline.
    start(
        prelude + "N_users = " + std::to_string(users) + "\nASSIGN tasks TO users: " + who + " = [" + schedule + "]\n",
        task_limit);
}

upshm::Upshm_usr &ScheduleWalkTest::record(int user) { return run_segment().usr()[user]; }

upshm::Upshm_trn &ScheduleWalkTest::transactor(const char *name) {
    const Transactor *t = find_transactor(name);
    EXPECT_NE(t, nullptr) << name;
    // EXPECT does not stop the function, so a missing name falls back to record 0 instead of
    // dereferencing null.
    return run_segment().trn()[t != nullptr ? t->number : 0];
}

std::string ScheduleWalkTest::next(int user, bool passed) {
    upshm::Upshm_usr &r = record(user);
    // Reports on the script handed out before this request: next(0, false) after "T:a" means that
    // a failed.
    r.last_script_passed = passed ? 1 : 0;
    testing::internal::CaptureStderr();
    int code = 0;
    try {
        code = next_assignment(walks_[static_cast<std::size_t>(user)]);
    } catch (...) {
        // The capture must end on a throw too, or the next one could not begin; the text is kept
        // for checks after EXPECT_THROW.
        errors_ += testing::internal::GetCapturedStderr();
        throw;
    }
    errors_ += testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, r.assignment);
    const RunSegment &s = run_segment();
    switch (code) {
    case upshm::ASSIGN_DONE: return "done";
    case upshm::ASSIGN_SYNC_POINT: return std::string("Y:") + s.syc()[r.sync_point].name;
    case upshm::ASSIGN_DEPENDENCY: return "W";
    case upshm::ASSIGN_TESTCASE_START: return "TC+";
    case upshm::ASSIGN_TESTCASE_END: return "TC-";
    // The code stays in the text to tell the kinds apart: a delay of 250 ms reads "D10:250".
    case upshm::ASSIGN_DELAY:
    case upshm::ASSIGN_DELAY_FROM_START:
    case upshm::ASSIGN_DELAY_UNTIL_TOD: return "D" + std::to_string(code) + ":" + std::to_string(r.delay);
    default:
        if (code >= 1 && code <= 9 && r.test_script >= 0) return std::string("T:") + s.ts()[r.test_script].name;
        return "?" + std::to_string(code);
    }
}

std::vector<std::string> ScheduleWalkTest::walk_to_end(int user, int limit) {
    std::vector<std::string> seen;
    // An endless schedule stops at the limit, and the result then has no "done" at its end.
    for (int n = 0; n < limit; ++n) {
        seen.push_back(next(user));
        if (seen.back() == "done") break;
    }
    return seen;
}
