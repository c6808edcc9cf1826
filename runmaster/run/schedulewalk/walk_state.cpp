// The walk's run-wide state, a user's walking state from start to end, the
// checked accessors of the segment records, and the test-case log calls.
#include <cstdarg>
#include <cstdio>

#include "common/run_clock.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/run/schedulewalk/schedule_walk_internal.h"
#include "runmaster/run/testlog/test_log.h"
#include "runmaster/workload/configurations/configurations.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/registry/install_registry.h"

namespace schedulewalk {

// Holds the walk's run-wide state in one object created on first use, and gives range-checked
// access to the segment's user, transactor and test case records. A user's walk starts in
// init_user_walk, which seeds its random streams, spends steps from a budget shared by the users
// in take_walk_step, and ends in free_user_walk. The seed has to be set before init_user_walk,
// because a later change does not reach streams already seeded. The state object is not deleted,
// so references to it stay valid until the process ends.
WalkContext &context() {
    static WalkContext *state = new WalkContext;
    return *state;
}

// A segment given to set_schedule_walk_segment takes precedence. Setting null there goes back to
// run_segment().
RunSegment &segment() {
    WalkContext &c = context();
    return c.segment != nullptr ? *c.segment : run_segment();
}

uint32_t now() {
    const WalkContext &c = context();
    return c.hooks.now ? c.hooks.now() : get_time_ms();
}

upshm::Upshm_usr &user_record(const UserWalk &walk) {
    RunSegment &s = segment();
    // The sign is tested before the cast to unsigned. With 4 users, indexes 0 to 3 pass, while -1
    // and 4 end in fatal error 710.
    if (s.base == nullptr || walk.index < 0 || static_cast<uint32_t>(walk.index) >= s.counts.users)
        master_fatal_internal(1, 710, walk.index, static_cast<int>(s.counts.users));
    return s.usr()[walk.index];
}

upshm::Upshm_trn &transactor_record(int transactor) {
    RunSegment &s = segment();
    if (s.base == nullptr || transactor < 0 || static_cast<uint32_t>(transactor) >= s.counts.transactors)
        master_fatal_internal(1, 711, transactor, static_cast<int>(s.counts.transactors));
    return s.trn()[transactor];
}

// Serves messages, so it does not fail as user_record does. With no segment, an index out of range
// or a stored number of 0 it falls back to index + 1, so index 0 is shown as user 1.
int user_number(const UserWalk &walk) {
    RunSegment &s = segment();
    if (s.base != nullptr && walk.index >= 0 && static_cast<uint32_t>(walk.index) < s.counts.users &&
        s.usr()[walk.index].user_number != 0)
        return s.usr()[walk.index].user_number;
    return walk.index + 1;
}

// A false result means the walk must stop. The budget is refilled by reset_schedule_walk, not when
// a new user starts.
bool take_walk_step(UserWalk &walk) {
    WalkContext &c = context();
    if (c.steps_left > 0) {
        --c.steps_left;
        return true;
    }
    // Testing done before setting it keeps the warning to one for each walk, even if the caller
    // asks again after the budget is spent.
    if (!walk.done) master_warning(710, user_number(walk));
    walk.done = true;
    return false;
}

void walk_trace(const char *format, ...) {
    // Checked first so that a run without the 't' letter does not pay for formatting. Longer text
    // is cut to 1023 characters.
    if (!master_verbosity('t')) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Passed through "%s" so that a percent sign in the finished text is not read as a conversion.
    master_verbose("%s", text);
}

const char *test_case_name(int test_case) {
    RunSegment &s = segment();
    if (s.base == nullptr || test_case < 0 || static_cast<uint32_t>(test_case) >= s.counts.test_cases)
        master_fatal_internal(1, 712, test_case, static_cast<int>(s.counts.test_cases));
    return s.tcase()[test_case].name;
}

bool test_case_matches(int test_case, int computer) {
    const TestCase *entry = testcase_entry(test_case);
    // A test case without an entry, or with a negative configuration index, is bound to no
    // configuration and so matches whatever computer is asked about.
    if (entry == nullptr || entry->config_index < 0) return true;
    return config_match(computer, entry->config_index) != 0;
}

void log_test_case(int test_case, int code) {
    test_case_name(test_case);  // range check
    log_a_testcase(segment().tcase()[test_case], code);
}

// A negative number is ignored here, while log_test_case treats it as fatal. The flags grow on
// demand: number 5 with two flags held extends them to six, the new ones false.
void log_test_case_once(int test_case, int code) {
    std::vector<bool> &logged = context().logged_test_cases;
    if (test_case < 0) return;
    if (static_cast<std::size_t>(test_case) >= logged.size())
        logged.resize(static_cast<std::size_t>(test_case) + 1, false);
    if (logged[static_cast<std::size_t>(test_case)]) return;
    logged[static_cast<std::size_t>(test_case)] = true;
    log_test_case(test_case, code);
}

}  // namespace schedulewalk

using namespace schedulewalk;

void set_schedule_walk_segment(RunSegment *s) { context().segment = s; }
void set_schedule_walk_hooks(ScheduleWalkHooks hooks) { context().hooks = std::move(hooks); }
void set_schedule_walk_seed(long seed) { context().seed = seed; }

// Neighbouring indexes get seeds 119 apart: seed 1 gives 19170 for index 0 and 19408 for index 2.
long schedule_walk_stream_seed(long seed, int index) {
    // In 64 bits so that no Seed can overflow; seed_rand folds it.
    return static_cast<long>(static_cast<long long>(seed) * 19170 + 119LL * index);
}

void init_user_walk(UserWalk &walk, int user_index, ScheduleNode *root, long task_limit, bool second_stream) {
    // The streams of an earlier walk are freed first, since the assignment below overwrites their
    // pointers. On entry each pointer must therefore be null or owned by this walk.
    free_user_walk(walk);
    walk = UserWalk{};
    walk.index = user_index;
    walk.root = root;
    walk.current = root;
    // A negative limit becomes 1000000, while 0 is kept as 0.
    walk.task_limit = task_limit < 0 ? 1000000 : task_limit;
    const long seed = schedule_walk_stream_seed(context().seed, user_index);
    walk.first_stream = alloc_rand(17);
    seed_rand(walk.first_stream, seed);
    // The second stream gets the same seed but is a generator of its own, so draws for pacing do
    // not shift the sequence of the first stream.
    if (second_stream) {
        walk.second_stream = alloc_rand(17);
        seed_rand(walk.second_stream, seed);
    }
    walk.iterations.assign(1, 0);
    walk.permutations.assign(1, {});
    // Without a root the segment is not touched, and the user index is then not range checked
    // here.
    if (root != nullptr) user_record(walk).schedule_root = root->id;
}

void free_user_walk(UserWalk &walk) {
    if (walk.first_stream != nullptr) free_rand(walk.first_stream);
    if (walk.second_stream != nullptr) free_rand(walk.second_stream);
    // Clearing the pointers makes a second call harmless, which init_user_walk relies on when a
    // walk is started again.
    walk.first_stream = walk.second_stream = nullptr;
}

namespace {
// Siblings are followed by the loop and children by recursion, so the call depth follows the depth
// of the tree.
bool needs_second_stream(const ScheduleNode *node) {
    for (; node != nullptr; node = node->next_sibling) {
        if (node->type & SCHED_TRANSACTOR) {
            const Transactor *t = find_transactor_by_index(node->transactor);
            // A coordinated transactor draws from its own stream, and distribution 1 uses the mean
            // without a draw. Only an independent transactor with another distribution needs the
            // user's second stream.
            if (t != nullptr && !transactor_coordinated(t->type) && t->distribution > 1) return true;
        }
        if (needs_second_stream(node->first_child)) return true;
    }
    return false;
}
}  // namespace

bool schedule_needs_second_stream(const ScheduleNode *root) { return needs_second_stream(root); }

bool schedule_event_set(int event) {
    // Looked up with find so that asking about an unknown event does not create it.
    auto found = context().events.find(event);
    return found != context().events.end() && found->second.set;
}

// An unknown event is inserted with an empty list, so there is something to refer to. The
// reference ends when reset_schedule_walk clears the events.
const std::vector<int> &schedule_event_waiters(int event) { return context().events[event].waiters; }

bool test_case_logged(int test_case) {
    const std::vector<bool> &logged = context().logged_test_cases;
    return test_case >= 0 && static_cast<std::size_t>(test_case) < logged.size() &&
           logged[static_cast<std::size_t>(test_case)];
}

void log_unrunnable_test_cases(bool master_has_local_users, int agents) {
    RunSegment &s = segment();
    for (int n = 0; s.base != nullptr && static_cast<uint32_t>(n) < s.counts.test_cases; ++n) {
        const TestCase *entry = testcase_entry(n);
        if (entry == nullptr || entry->config_index < 0) continue;
        // Computer 0 is the master and counts only when it has local users. The agents are
        // numbered from 1, and the search stops at the first match.
        bool runnable = master_has_local_users && config_match(0, entry->config_index);
        for (int agent = 1; agent <= agents && !runnable; ++agent)
            runnable = config_match(agent, entry->config_index) != 0;
        if (runnable) continue;
        if (master_verbosity('S'))
            master_verbose("TestCase %s Not Run (No computer matches configuration: %s)\n", s.tcase()[n].name,
                           tc_config_entry(entry->config_index).name.c_str());
        // A test case that already has a log entry gets no second one.
        log_test_case_once(n, -1);
    }
}

long failed_test_script_count() { return context().failed_scripts; }
void reset_failed_test_script_count() { context().failed_scripts = 0; }

// The segment, hooks and seed stay as they were set. The streams are freed before the vector is
// cleared because it holds plain pointers.
void reset_schedule_walk() {
    WalkContext &c = context();
    for (tss_rand_stream *stream : c.transactor_streams)
        if (stream != nullptr) free_rand(stream);
    c.transactor_streams.clear();
    c.events.clear();
    c.coverage.clear();
    c.logged_test_cases.clear();
    reset_failed_test_script_count();
    c.steps_left = kMaxWalkSteps;
}
