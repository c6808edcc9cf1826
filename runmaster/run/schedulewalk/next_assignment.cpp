// A user's next assignment: the verdict of the script it just ran (a failed
// script fails every test case and precondition the user is inside, and a
// failed precondition script skips the rest of its scope), the walk to the
// next leaf, and the leaf written into the user record. Events are set and
// dependencies satisfied on the way without an assignment of their own.
#include <cstring>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/run/schedulewalk/schedule_walk_internal.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/registry/install_registry.h"

using namespace schedulewalk;

namespace {

// Zeroing the whole buffer first and copying at most size - 1 bytes keeps the text terminated even
// when it is cut short; a null text leaves it empty.
void set_assignment(upshm::Upshm_usr &record, int code, const char *text) {
    record.assignment = static_cast<uint8_t>(code);
    std::memset(record.assignment_text, 0, sizeof record.assignment_text);
    if (text != nullptr) std::strncpy(record.assignment_text, text, sizeof record.assignment_text - 1);
}

// Code 1 to 9 from the single type bit of the script's source.
int script_code(uint32_t type) {
    // The type has to equal one single bit: 0x4 gives code 3, while 0, a combination such as 0x3,
    // or a bit above the ninth ends in the fatal error.
    for (int bit = 0; bit < 9; ++bit)
        if (type == (1u << bit)) return bit + 1;
    master_fatal_internal(1, 68, static_cast<int>(type));
}

// An event that is not found or has no name yields an empty string, so the trace calls can pass
// the result straight to %s.
const char *event_name(int event) {
    const WdlEvent *e = find_event_by_index(event);
    return e != nullptr && e->name != nullptr ? e->name : "";
}

// Marks the open scopes without closing them: the walk pops each one and reports its verdict when
// the scope's node finishes. Nothing here turns a verdict back to passed, so one failed script
// settles it however many later ones succeed.
void fail_scopes(UserWalk &walk) {
    ++context().failed_scripts;
    for (WalkTestCase &t : walk.test_cases) t.passed = false;
    // Scopes are pushed on entry, so level 0 is the outermost one.
    for (std::size_t level = 0; level < walk.preconditions.size(); ++level) {
        WalkPrecondition &p = walk.preconditions[level];
        walk_trace("%s pre-condition failure (level %d)\n", (p.node->type & SCHED_TC) ? "TestCase" : "Suite",
                   static_cast<int>(level));
        p.passed = false;
    }
}

// A non-null left is a leaf that was reached but not handed out because of the task limit; a
// schedule that ran out, or a user already done, passes null and gets no message.
int assign_done(UserWalk &walk, upshm::Upshm_usr &record, const ScheduleNode *left) {
    if (left != nullptr && master_verbosity('t'))
        master_verbose("\tUser %d reached task limit of %ld\n", user_number(walk), walk.task_limit);
    // With this flag set, later requests return here before any walking, so the null current node
    // is not walked from again.
    walk.done = true;
    walk.current = nullptr;
    walk.in_script = walk.script_precondition = false;
    set_assignment(record, upshm::ASSIGN_DONE, nullptr);
    return upshm::ASSIGN_DONE;
}

// Script index and source index are both range-checked before they are used on the segment arrays;
// the assignment code then comes from the source's type, not from the schedule node.
int assign_script(UserWalk &walk, upshm::Upshm_usr &record, const ScheduleNode *node) {
    RunSegment &s = segment();
    const int index = node->payload.index;
    if (index < 0 || static_cast<uint32_t>(index) >= s.counts.test_scripts)
        master_fatal_internal(1, 713, index, static_cast<int>(s.counts.test_scripts));
    const upshm::Upshm_ts &script = s.ts()[index];
    if (script.source >= s.counts.sources)
        master_fatal_internal(1, 713, static_cast<int>(script.source), static_cast<int>(s.counts.sources));
    const upshm::Upshm_source &source = s.source()[script.source];
    const int code = script_code(source.type);
    const TestScript *entry = testscript_entry(index);
    // Remembered for the next request, which reads the script's verdict only when this flag is
    // set.
    walk.in_script = true;
    // Counted for scripts only, so delays, sync points and dependencies do not use up the task
    // limit.
    ++walk.tasks_assigned;
    walk.script_precondition = entry != nullptr && entry->precondition;
    record.test_script = index;
    set_assignment(record, code, nullptr);
    walk_trace("\tAssigned %s %s to User %d.\n", source.type_name, script.name, user_number(walk));
    return code;
}

int assign_delay(UserWalk &walk, upshm::Upshm_usr &record, const DelayRecord &delay) {
    record.delay = delay.duration_ms;
    set_assignment(record, delay.kind, "Delay");
    // The unit depends on the kind: a time of day is split as seconds, so 45296 prints as
    // 12:34:56, while the other kinds are split as milliseconds, so 2500 prints as 2.500 seconds.
    const int v = delay.duration_ms;
    if (delay.kind == DELAY_UNTIL_TIME_OF_DAY)
        walk_trace("\tAssigned %s %02d:%02d:%02d (%d) to User %d.\n", delay.keyword, v / 3600, v / 60 % 60, v % 60, v,
                   user_number(walk));
    else
        walk_trace("\tAssigned %s of %d.%03d seconds to User %d.\n", delay.keyword, v / 1000, v % 1000,
                   user_number(walk));
    return delay.kind;
}

void set_event(UserWalk &walk, int event) {
    EventState &state = context().events[event];
    // The event stays set after the waiters are gone, so a user who reaches a dependency on it
    // later passes without waiting.
    state.set = true;
    walk_trace("\tUser %d Set Event %s\n", user_number(walk), event_name(event));
    if (state.waiters.empty()) return;
    const ScheduleWalkHooks &hooks = context().hooks;
    if (hooks.defer_releases) hooks.defer_releases("EVENT");
    // The list is taken over and emptied before the first release, so the loop does not depend on
    // the shared state while the hooks run.
    const std::vector<int> waiters = std::move(state.waiters);
    state.waiters.clear();
    RunSegment &s = segment();
    for (int index : waiters) {
        // The number is needed only for messages; without a usable record it falls back to the
        // index plus one.
        const int number = static_cast<uint32_t>(index) < s.counts.users && s.base != nullptr
                               ? static_cast<int>(s.usr()[index].user_number)
                               : index + 1;
        // A missing hook counts as a failed release. Either is fatal, because the user has already
        // been taken off the waiting list and nothing here would release it again.
        if (!hooks.release_user || !hooks.release_user(index)) master_fatal_system(1, 36, number);
        walk_trace("\t%s Dependency on Event %s %s User %d.\n", "Satisfied", event_name(event), "for", number);
    }
}

// True when the dependency is satisfied already; else the user waits.
bool depend_on_event(UserWalk &walk, int event) {
    EventState &state = context().events[event];
    if (state.set) {
        walk_trace("\t%s Dependency on Event %s %s User %d.\n", "(Already) Satisfied", event_name(event), "for",
                   user_number(walk));
        return true;
    }
    // Zero capacity means nobody has waited yet; room is then reserved for the event's user count,
    // or for one user when that is unknown.
    if (state.waiters.capacity() == 0) {
        const WdlEvent *e = find_event_by_index(event);
        state.waiters.reserve(e != nullptr && e->users > 0 ? e->users : 1);
    }
    // Stores the 0-based index, which set_event later hands to the release hook.
    state.waiters.push_back(walk.index);
    walk_trace("\t%s Dependency on Event %s %s User %d.\n", "Assigned", event_name(event), "to", user_number(walk));
    return false;
}

}  // namespace

int next_assignment(UserWalk &walk) {
    upshm::Upshm_usr &record = user_record(walk);
    // Cleared up front so that an assignment other than a script does not carry the previous
    // script's index.
    record.test_script = -1;
    std::memset(record.assignment_text, 0, sizeof record.assignment_text);
    if (walk.done) return assign_done(walk, record, nullptr);
    context().steps_left = kMaxWalkSteps;

    bool precondition_failed = false;
    // The verdict has to be applied before walking on, since the walk may close the very scopes
    // this script ran in. The in_script test keeps an old verdict from being counted again after,
    // say, a delay.
    if (walk.in_script && record.last_script_passed == 0) {
        fail_scopes(walk);
        precondition_failed = walk.script_precondition;
    }
    ScheduleNode *node;
    if (precondition_failed) {
        walk_trace("\tTest Script precondition FAILED on User %d\n", user_number(walk));
        // Forcing the climb goes to the parent even when the script has a next sibling in its
        // sequence, so those siblings are skipped for this pass.
        node = climb_schedule(walk, walk.current, true);
    } else {
        // Starts at the node the user stands on, not after it, so that its repetitions are
        // counted: a leaf with duration 3 comes back at counts 0, 1 and 2, and at 3 the walk
        // climbs away from it.
        node = descend_schedule(walk, walk.current);
    }

    for (;;) {
        walk.current = node;
        // Tested before the leaf is acted on, so past the limit no event is set and no delay is
        // given: with a limit of 2, the first leaf reached after the second script ends the user's
        // run.
        if (node == nullptr || walk.done || walk.tasks_assigned >= walk.task_limit)
            return assign_done(walk, record, walk.done ? nullptr : node);
        if (!take_walk_step(walk)) continue;
        const uint32_t type = sched_type(node);
        if (type != SCHED_TEST_SCRIPT) walk.in_script = walk.script_precondition = false;
        switch (type) {
        case SCHED_TEST_SCRIPT: return assign_script(walk, record, node);
        case SCHED_DELAY: {
            const DelayRecord *delay = node->payload.delay;
            if (delay == nullptr || delay->kind < DELAY_PLAIN || delay->kind > DELAY_UNTIL_TIME_OF_DAY)
                master_fatal_internal(1, 69, static_cast<int>(node->type));
            // A plain delay of zero needs no assignment; the walk simply goes on to the next leaf.
            if (delay->kind == DELAY_PLAIN && delay->duration_ms == 0) break;
            return assign_delay(walk, record, *delay);
        }
        case SCHED_SYNC_POINT: {
            RunSegment &s = segment();
            // Only the low eight bits select the sync point, so 0x102 means point 2, and the range
            // check applies to that reduced value.
            const int point = node->payload.index & 0xff;
            if (static_cast<uint32_t>(point) >= s.counts.sync_points)
                master_fatal_internal(1, 714, point, static_cast<int>(s.counts.sync_points));
            record.sync_point = static_cast<uint16_t>(point);
            set_assignment(record, upshm::ASSIGN_SYNC_POINT, "Sync Point");
            walk_trace("\tAssigned Sync Point %s to User %d.\n", s.syc()[point].name, user_number(walk));
            return upshm::ASSIGN_SYNC_POINT;
        }
        case SCHED_EVENT: set_event(walk, node->payload.index); break;
        case SCHED_DEPENDENCY:
            // When this returns false the user is already on the event's waiting list, and the
            // assignment below tells it to wait.
            if (depend_on_event(walk, node->payload.index)) break;
            set_assignment(record, upshm::ASSIGN_DEPENDENCY, "Dependency");
            return upshm::ASSIGN_DEPENDENCY;
        case SCHED_TC_START:
            set_assignment(record, upshm::ASSIGN_TESTCASE_START, nullptr);
            walk_trace("\tAssigned TESTCASE_START to User %d.\n", user_number(walk));
            return upshm::ASSIGN_TESTCASE_START;
        case SCHED_TC_END:
            // Undoes the test case number the walk wrote into the record on entering the test case
            // node.
            record.test_case = -1;
            set_assignment(record, upshm::ASSIGN_TESTCASE_END, nullptr);
            walk_trace("\tAssigned TESTCASE_END to User %d.\n", user_number(walk));
            return upshm::ASSIGN_TESTCASE_END;
        default: master_fatal_internal(1, 69, static_cast<int>(node->type));
        }
        // Reached by leaves that gave no assignment. Descending from the same node lets its
        // remaining repetitions run before the walk moves on.
        node = descend_schedule(walk, node);
    }
}
