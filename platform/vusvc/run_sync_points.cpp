// Sync points of a run. Each sync point has a shared-variable record whose
// value counts the users that have arrived and whose queue holds the users
// waiting there (wait kind 3). The user that completes the count releases
// every waiting user (their kind becomes 2) and resets the count; a user
// whose time-out (or a stop) ends its wait takes itself out of the queue,
// unless it was released meanwhile, in which case it takes that release.
// After the release each user waits its release delay, drawn uniformly
// between the minimum and maximum delays.
#include <cstring>

#include "platform/vusvc/error_detail.h"
#include "platform/vusvc/run_attach.h"
#include "platform/vusvc/run_sync.h"
#include "platform/vusvc/services_internal.h"
#include "platform/vusvc/vusvc.h"

namespace vusvc {
namespace {

using upshm::Upshm_shv;
using upshm::Upshm_syc;

constexpr uint8_t kSyncWaiting = 3;
constexpr uint8_t kReleased = 2;

tss_rand_stream *release_stream = nullptr;

int release_delay(const Upshm_syc &syc) {
    const int low = syc.min_release_delay > 0 ? syc.min_release_delay : 0;
    const int high = syc.max_release_delay > low ? syc.max_release_delay : low;
    if (high == low) return low;
    if (release_stream == nullptr) {
        release_stream = alloc_rand(17);
        seed_rand(release_stream, 19170L + 119L * run().index);
    }
    return low + static_cast<int>(next_uniform(release_stream, static_cast<long>(high - low) + 1));
}

// Releases every user in the queue; called with the record held.
void release_all(Upshm_shv &shv) {
    RunAttachment &r = run();
    int user = shv.word4;
    for (int steps = 0; user >= 0 && user < r.users && steps < r.users; ++steps) {
        upshm::Upshm_usr *u = r.usr(user);
        const int next = u->shv_wait_next;
        u->shv_wait_next = -1;
        __atomic_store_n(&u->shv_wait_kind, kReleased, __ATOMIC_RELEASE);
        post_user(user);
        user = next;
    }
    shv.word4 = -1;
    shv.value = 0;
}

}  // namespace

int sync_point_index(const char *name) {
    if (!attached() || name == nullptr) return -1;
    RunAttachment &r = run();
    const Upshm_syc *syc = r.area<Upshm_syc>(r.offsets.syc);
    for (int i = 0; i < r.hdr()->sync_points; ++i)
        if (strncmp(syc[i].name, name, upshm::kSyncPointNameLength) == 0 &&
            std::strlen(name) <= upshm::kSyncPointNameLength)
            return i;
    return -1;
}

int sync_point_wait(int index, unsigned int times[3]) {
    RunAttachment &r = run();
    const upshm::Upshm_hdr *h = r.hdr();
    if (index < 0 || index >= h->sync_points)
        return fail(Error::RUN_ASSIGNMENT, upshm::ASSIGN_SYNC_POINT, "no such sync point");
    const Upshm_syc &syc = r.area<Upshm_syc>(r.offsets.syc)[index];
    const int record = syc.shv_index;
    if (record < 0 || record >= h->shv_records || r.shv_set < 0)
        return fail(Error::RUN_ASSIGNMENT, upshm::ASSIGN_SYNC_POINT, "a sync point without its record");
    Upshm_shv &shv = r.area<Upshm_shv>(r.offsets.shv)[record];
    upshm::Upshm_usr *me = r.me();
    const unsigned int arrival = TSSGetTime();
    const int previous_state = me->run_state & 0xFF;
    set_run_state_byte(upshm::kUserRunStateWait);

    int result = shv_take(record);
    if (result != 0) return result;
    const int needed = syc.users > 0 ? syc.users : 1;
    if (++shv.value >= needed) {
        release_all(shv);
        shv_give(record);
    } else {
        me->shv_wait_kind = kSyncWaiting;
        queue_append(record, r.index);
        shv_give(record);
        WaitEnd end = wait_own_semaphore(syc.timeout > 0 ? syc.timeout : -1, true);
        if (end == WaitEnd::failed) return error_code(Error::RUN_GONE);
        if (end != WaitEnd::released) {
            if ((result = shv_take(record)) != 0) return result;
            const bool still_waiting = queue_remove(record, r.index);
            if (still_waiting && shv.value > 0) --shv.value;
            shv_give(record);
            if (still_waiting) {
                me->shv_wait_kind = 0;
                set_run_state_byte(previous_state);
                if (end == WaitEnd::timed_out) result = fail(Error::SYNC_TIMEOUT, syc.name);
                if (times != nullptr) times[0] = arrival, times[1] = times[2] = TSSGetTime();
                return result;
            }
            // Released while it gave up: take that release.
            if (wait_own_semaphore(-1, false) != WaitEnd::released) return error_code(Error::RUN_GONE);
        }
        me->shv_wait_kind = 0;
    }
    const unsigned int release = TSSGetTime();
    set_run_state_byte(previous_state);
    const int delay = release_delay(syc);
    if (delay > 0 && !told_to_stop()) tss_delaycall(static_cast<unsigned int>(delay));
    if (times != nullptr) {
        times[0] = arrival;
        times[1] = release;
        times[2] = TSSGetTime();
    }
    return 0;
}

}  // namespace vusvc
