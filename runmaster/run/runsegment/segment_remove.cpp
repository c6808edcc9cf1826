// Removing the run's IPC objects at the end of the run. Only objects this
// run created are removed (their ids are kept as they are made), so a run
// that stopped because another live run holds the keys removes nothing of
// that run's. Each object is forgotten once removed: a second call, or a
// call after a partial set-up, does only what is left. Tests drop the whole
// segment state here.
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/run/runsegment/run_segment.h"
#include "runmaster/run/runsegment/run_segment_internal.h"

void rmipc() {
    RunSegment &s = run_segment();
    if (s.base != nullptr) {
        if (::shmdt(s.base) != 0) master_warning(57);
        s.base = nullptr;
    }
    if (s.shm_id >= 0) {
        if (::shmctl(s.shm_id, IPC_RMID, nullptr) != 0) master_warning(58, s.shm_id);
        s.shm_id = -1;
    }
    for (std::size_t j = 0; j < s.user_semaphore_sets.size(); ++j) {
        int &id = s.user_semaphore_sets[j];
        if (id < 0) continue;
        if (::semctl(id, 0, IPC_RMID) != 0) master_warning(82, static_cast<int>(j) + 1, id);
        id = -1;
    }
    s.user_semaphore_sets.clear();
    if (s.shv_semaphore_set >= 0) {
        if (::semctl(s.shv_semaphore_set, 0, IPC_RMID) != 0) master_warning(32);
        s.shv_semaphore_set = -1;
    }
    if (s.vhost_mutex_set >= 0) {
        if (::semctl(s.vhost_mutex_set, 0, IPC_RMID) != 0) master_warning(102);
        s.vhost_mutex_set = -1;
    }
}

void reset_run_segment_for_tests() {
    runsegment::close_datapool_cursors();
    free_datapool_transfer_lists();
    run_segment() = RunSegment();
}
