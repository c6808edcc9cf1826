// Transactor pacing. A transactor node spaces the requests that enter it by
// an inter-arrival time drawn from the transactor's distribution around its
// mean (1000 / rate ms, set when the run segment is filled). A coordinated
// transactor keeps one due time for all its users and draws from its own
// stream; an independent one keeps a due time per user and draws from the
// user's second stream. A request that comes when its due time has passed
// is a late start and runs at once (pace time 0).
#include <climits>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/run/schedulewalk/schedule_walk_internal.h"

using namespace schedulewalk;

void inittrn() {
    WalkContext &c = context();
    RunSegment &s = segment();
    for (tss_rand_stream *stream : c.transactor_streams)
        if (stream != nullptr) free_rand(stream);
    c.transactor_streams.assign(s.base != nullptr ? s.counts.transactors : 0, nullptr);
    for (std::size_t t = 0; t < c.transactor_streams.size(); ++t) {
        if (s.trn()[t].type != upshm::TRN_COORDINATED) continue;
        tss_rand_stream *stream = alloc_rand(17);
        seed_rand(stream, schedule_walk_stream_seed(c.seed, static_cast<int>(t)));
        c.transactor_streams[t] = stream;
    }
}

int32_t inter_arrival_time(UserWalk &walk, int transactor) {
    const upshm::Upshm_trn &trn = transactor_record(transactor);
    const WalkContext &c = context();
    tss_rand_stream *stream = nullptr;
    if (trn.type == upshm::TRN_COORDINATED)
        stream = static_cast<std::size_t>(transactor) < c.transactor_streams.size()
                     ? c.transactor_streams[static_cast<std::size_t>(transactor)]
                     : nullptr;
    else
        stream = walk.second_stream;
    double iat = 0;
    switch (trn.distribution) {
    case 1: iat = trn.mean_iat_ms; break;
    case 2:
        if (stream == nullptr) master_fatal_internal(1, 83, trn.name);
        iat = next_negexp_dbl(stream, trn.mean_iat_ms);
        break;
    case 3:
        if (stream == nullptr) master_fatal_internal(1, 83, trn.name);
        iat = trn.mean_iat_ms - trn.half_range_ms + 2 * trn.half_range_ms * next_uniform_dbl(stream);
        break;
    default: master_fatal_internal(1, 84, static_cast<int>(trn.distribution), trn.name);
    }
    iat += 0.499;
    // The segment's values are ours, but keep a draw inside the clock's words.
    if (!(iat >= 0)) return 0;
    if (iat >= INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(iat);
}

int32_t pace(UserWalk &walk, const ScheduleNode *node) {
    const int index = node->transactor;
    upshm::Upshm_trn &trn = transactor_record(index);
    upshm::Upshm_usr &record = user_record(walk);
    const int32_t t = static_cast<int32_t>(now());
    const bool coordinated = trn.type == upshm::TRN_COORDINATED;
    master_debug("pace(): user = %d, trn = %d, coord = %d, state = %d, completed = %d\n", user_number(walk), index,
                 coordinated ? 1 : 0, trn.state, trn.completed);
    if (trn.state != upshm::TRN_STATE_ACTIVE) {
        master_debug("\tActivated Transactor\n");
        trn.state = upshm::TRN_STATE_ACTIVE;
        trn.activation_start = t;
        if (trn.first_activation == 0) trn.first_activation = t;
        if (coordinated && trn.participating_users != trn.users) master_warning(50, trn.name);
    }
    if (!walk.transactor_active) {
        master_debug("\tThis user just went active\n");
        walk.transactor_active = true;
        walk.transactor_active_since = t;
        record.transactor = static_cast<int16_t>(index);
        record.last_active = t;
        if (record.first_active == 0) record.first_active = t;
        ++trn.active_users;
        if (!coordinated) ++trn.participating_users;
    } else {
        ++trn.completed;
    }
    ++trn.requests;
    int32_t previous = coordinated ? trn.next_due : walk.next_due;
    if (previous == 0) previous = t;
    const int32_t iat = inter_arrival_time(walk, index);
    const int32_t next = static_cast<int32_t>(static_cast<uint32_t>(previous) + static_cast<uint32_t>(iat));
    trn.next_due = next;
    if (!coordinated) walk.next_due = next;
    master_debug("pace(): req = %d, prev = %d, iat = %d, now = %d, next = %d\n", trn.requests, previous, iat, t, next);
    // Wrap-safe "now < next" on the run clock.
    if (static_cast<int32_t>(static_cast<uint32_t>(next) - static_cast<uint32_t>(t)) > 0) return next;
    ++trn.late_starts;
    return 0;
}

void exit_transactor(UserWalk &walk, const ScheduleNode *node) {
    const int index = node->transactor;
    upshm::Upshm_trn &trn = transactor_record(index);
    master_debug("exit_transactor(): user = %d, trn = %d\n", user_number(walk), index);
    if (trn.type != upshm::TRN_COORDINATED) {
        if (trn.state != upshm::TRN_STATE_ACTIVE) master_fatal_internal(1, 81, static_cast<int>(trn.state));
        if (trn.active_users == 0) master_fatal_internal(1, 82, trn.name);
    }
    if (walk.transactor_active) {
        if (trn.active_users > 0) --trn.active_users;
        ++trn.completed;
        if (trn.active_users == 0) {
            trn.state = upshm::TRN_STATE_INACTIVE;
            trn.active_time += static_cast<int32_t>(now() - static_cast<uint32_t>(trn.activation_start));
        }
        walk.transactor_active = false;
        walk.transactor_active_since = 0;
        upshm::Upshm_usr &record = user_record(walk);
        record.pace_time = 0;
        record.transactor = -1;
    }
    if (trn.participating_users > 0) --trn.participating_users;
    master_debug("\t completed(after) = %d\n", trn.completed);
    master_debug("\t active(after) = %d\n", trn.active_users);
    master_debug("\t participating(after) = %d\n", trn.participating_users);
}
