// The run's semaphore sets: the user sets (one semaphore per user, at most
// 32768 a set at the user key plus 256 per set, all 0: a user waits on its
// own and the master releases it), the SH_VAR set (one per shared-variable
// record, all 1) and the vhost mutex {1, 0}. Sets are created exclusively:
// checkipc has removed whatever a dead run left at these keys.
#include <sys/ipc.h>
#include <sys/sem.h>

#include <cerrno>
#include <vector>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/run/runsegment/run_segment_internal.h"

using namespace upshm;

namespace {

union semun {
    int val;
    struct semid_ds *buf;
    unsigned short *array;
};

// The set's id, or -1 with errno set.
int create_set(key_t key, int count) {
    return ::semget(key, count, IPC_CREAT | IPC_EXCL | runsegment::ipc_create_mode());
}

bool set_all(int id, std::vector<unsigned short> values) {
    semun arg;
    arg.array = values.data();
    return ::semctl(id, 0, SETALL, arg) == 0;
}

bool over_system_limits(int error) { return error == EINVAL || error == ENOSPC; }

}  // namespace

namespace runsegment {

int remove_semaphore_set_at(key_t key) {
    int id = ::semget(key, 0, 0);
    if (id < 0) return 0;
    return ::semctl(id, 0, IPC_RMID) == 0 ? 1 : -1;
}

void create_user_semaphore_sets(RunSegment &s) {
    const int total = s.user_semaphore_total;
    const int sets = user_semaphore_set_count(total);
    if (sets > kMaxUserSemaphoreSets) master_fatal_user(42, kMaxUserSemaphoreSets);
    master_debug("%d Total elements, D_SEMARRAYMAX = %d, n_semarrays = %d, max_nelems = %d\n", total, kSemaphoresPerSet,
                 sets, sets > 0 ? user_semaphore_set_size(total, 0) : 0);
    s.user_semaphore_sets.assign(static_cast<std::size_t>(sets), -1);
    for (int j = 0; j < sets; ++j) {
        const int count = user_semaphore_set_size(total, j);
        key_t key = static_cast<key_t>(static_cast<uint32_t>(s.keys.user_semaphores) +
                                       kUserSemaphoreSetKeyStep * static_cast<uint32_t>(j));
        int id = create_set(key, count);
        if (id < 0) {
            if (over_system_limits(errno)) {
                errno = 0;
                master_fatal_system(1, 314, j + 1);
            }
            master_fatal_system(1, 315, j + 1);
        }
        s.user_semaphore_sets[static_cast<std::size_t>(j)] = id;
        if (!set_all(id, std::vector<unsigned short>(static_cast<std::size_t>(count), 0)))
            master_fatal_system(1, 316, j + 1);
    }
}

void create_shv_semaphore_set(RunSegment &s) {
    const int count = static_cast<int>(s.counts.shv_records);
    int id = create_set(s.keys.shv_semaphores, count);
    if (id < 0) {
        if (over_system_limits(errno)) {
            errno = 0;
            master_fatal_system(1, 21, count);
        }
        master_fatal_system(1, 22, count);
    }
    s.shv_semaphore_set = id;
    if (!set_all(id, std::vector<unsigned short>(static_cast<std::size_t>(count), 1)))
        master_fatal_system(1, 23, "SH_VAR");
}

void create_vhost_mutex_set(RunSegment &s) {
    int id = create_set(s.keys.vhost_mutex, 2);
    if (id < 0) {
        if (over_system_limits(errno)) {
            errno = 0;
            master_fatal_system(1, 363);
        }
        master_fatal_system(1, 364);
    }
    s.vhost_mutex_set = id;
    if (!set_all(id, {1, 0})) master_fatal_system(1, 23, "vhost mutex");
}

}  // namespace runsegment
