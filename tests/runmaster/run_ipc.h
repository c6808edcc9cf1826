// The IPC objects of a test's run: a private key base per test process (so
// runs of tests at the same time never meet), what is left at the run's
// keys, and a look into the live run segment (the master's pid, the users'
// pids once they reach a state).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runmaster/run/runsegment/run_segment_layout.h"

struct RunIpc {
    // `family` keeps the test programs apart (0x21, 0x22, ...): the base is
    // family << 24 plus a slot by this process's pid.
    explicit RunIpc(uint32_t family);

    uint32_t base = 0;
    // "0x%08x" of the base, for ZR_MASTER_IPC_KEY_BASE.
    std::string base_text() const;

    // The segment, the four semaphore kinds and the second user semaphore set.
    std::vector<key_t> keys() const;
    // What is left at the run's keys ("shm 0x..." / "sem 0x..." lines).
    std::string left() const;
    void remove() const;

    // The pids of the users in the live segment, once `users` of them have
    // records the predicate accepts (empty when that did not happen within
    // 20 seconds).
    using UserPredicate = std::function<bool(const upshm::Upshm_usr &)>;
    std::vector<pid_t> wait_for_users(int users, const UserPredicate &accept) const;
    // The run master's pid from the live segment (0 when there is none).
    pid_t master_pid() const;
};
