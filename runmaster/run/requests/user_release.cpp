// A served user's release adds 1 to its semaphore. The user took its
// previous release before it asked, so the semaphore is 0 and the result is
// the value 1 that a SETVAL of 1 would leave; the releases that may find a
// user released already (telling it to stop) go through vs_semctl instead.
//
// Both choices are about the cost per request. SETVAL locks the whole set,
// looks at the waiters of every member and makes the users' next waits take
// the set's lock too: a cost per request that grows with the number of
// users. Raising members locks and wakes only those members, and raising
// all the members of one pass in one call lets the kernel wake the users in
// one go, which costs far less than one wake-up call per user.
#include "runmaster/run/requests/user_release.h"

#include <errno.h>
#include <sys/sem.h>

#include <vector>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/run/runsegment/run_segment.h"

namespace {

struct Release {
    int index;
    int error_number;
};

std::vector<Release> pending;
bool pass_open = false;
std::vector<sembuf> operations;

// One call takes at most SEMOPM operations.
size_t operations_per_call() {
    static size_t limit = 0;
    if (limit == 0) {
        seminfo info{};
        const int rc = ::semctl(0, 0, IPC_INFO, &info);
        limit = rc >= 0 && info.semopm > 0 ? static_cast<size_t>(info.semopm) : 32;
    }
    return limit;
}

// The id of the set that holds user i's semaphore; -1 when there is none.
int set_of(int index) {
    const RunSegment &s = run_segment();
    const size_t set = static_cast<size_t>(index) / upshm::kSemaphoresPerSet;
    if (index < 0 || set >= s.user_semaphore_sets.size()) return -1;
    return s.user_semaphore_sets[set];
}

[[noreturn]] void fail(const Release &r) { master_fatal_system(1, r.error_number, r.index + 1); }

// Raises the semaphores of `count` releases, in their order: runs of users
// in the same set go in one call each.
void raise_semaphores(const Release *releases, size_t count) {
    const size_t limit = operations_per_call();
    size_t at = 0;
    while (at < count) {
        const int set = set_of(releases[at].index);
        if (set < 0) fail(releases[at]);
        operations.clear();
        size_t end = at;
        while (end < count && operations.size() < limit && set_of(releases[end].index) == set) {
            operations.push_back(
                sembuf{static_cast<unsigned short>(releases[end].index % upshm::kSemaphoresPerSet), 1, 0});
            ++end;
        }
        int rc;
        do rc = ::semop(set, operations.data(), operations.size());
        while (rc != 0 && errno == EINTR);
        if (rc != 0) fail(releases[at]);
        at = end;
    }
}

}  // namespace

void release_requester(int index, int error_number) {
    const Release r{index, error_number};
    if (pass_open)
        pending.push_back(r);
    else
        raise_semaphores(&r, 1);
}

void release_users_now(int first, int end, int error_number) {
    if (first >= end) return;
    std::vector<Release> group;
    group.reserve(static_cast<size_t>(end - first));
    for (int i = first; i < end; ++i) group.push_back(Release{i, error_number});
    raise_semaphores(group.data(), group.size());
}

void begin_release_pass() {
    pending.clear();
    pass_open = true;
}

void end_release_pass() {
    pass_open = false;
    if (!pending.empty()) raise_semaphores(pending.data(), pending.size());
    pending.clear();
}

void abandon_release_pass() {
    pass_open = false;
    pending.clear();
}
