// The run's IPC objects as the tests see them.
#include "tests/runmaster/run_ipc.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "runmaster/run/runsegment/run_segment_layout.h"

namespace {

// Calls `look` on the attached segment; false when there is none.
bool with_segment(uint32_t base, const std::function<void(const char *, std::size_t)> &look) {
    // Size 0 without IPC_CREAT only looks up an existing segment of whatever size, so a check
    // never creates one.
    int id = shmget(static_cast<key_t>(base), 0, 0);
    if (id < 0)
        return false;
    void *at = shmat(id, nullptr, SHM_RDONLY);
    if (at == reinterpret_cast<void *>(-1))
        return false;
    struct shmid_ds ds;
    // The real size is checked before the callback runs, because every callback reads the header
    // straight away.
    const bool big_enough = shmctl(id, IPC_STAT, &ds) == 0 && ds.shm_segsz >= sizeof(upshm::Upshm_hdr);
    if (big_enough)
        look(static_cast<const char *>(at), ds.shm_segsz);
    shmdt(at);
    return big_enough;
}

}  // namespace

// Each slot spans 0x80000 keys, enough for the offsets up to 0x40000 that keys() adds. With family
// 0x10 and pid 1000, 1000 % 512 = 488 and the base is 0x1f400000.
RunIpc::RunIpc(uint32_t family)
    : base((family << 24) + (static_cast<uint32_t>(getpid()) % 512u) * 0x80000u) {}

std::string RunIpc::base_text() const {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08x", base);
    return text;
}

std::vector<key_t> RunIpc::keys() const {
    std::vector<key_t> k;
    for (uint32_t kind = 0; kind < 5; ++kind)
        k.push_back(static_cast<key_t>(base + kind * 0x10000u));
    k.push_back(static_cast<key_t>(base + 0x10000u + upshm::kUserSemaphoreSetKeyStep));
    return k;
}

std::string RunIpc::left() const {
    std::string left;
    char line[64];
    for (key_t key : keys()) {
        // A key does not tell which kind of object uses it, so both kinds are tried. IPC_STAT then
        // confirms that the object found was not removed since the lookup.
        struct shmid_ds ds;
        int id = shmget(key, 0, 0);
        if (id >= 0 && shmctl(id, IPC_STAT, &ds) == 0) {
            std::snprintf(line, sizeof line, "shm 0x%08x\n", static_cast<unsigned>(key));
            left += line;
        }
        id = semget(key, 0, 0);
        struct semid_ds sds;
        if (id >= 0 && semctl(id, 0, IPC_STAT, &sds) == 0) {
            std::snprintf(line, sizeof line, "sem 0x%08x\n", static_cast<unsigned>(key));
            left += line;
        }
    }
    return left;
}

// Missing objects are skipped, so this may run before and after a run. A segment still attached
// lives on until its last detach, while a semaphore set goes at once.
void RunIpc::remove() const {
    for (key_t key : keys()) {
        int id = shmget(key, 0, 0);
        if (id >= 0)
            shmctl(id, IPC_RMID, nullptr);
        id = semget(key, 0, 0);
        if (id >= 0)
            semctl(id, 0, IPC_RMID);
    }
}

// Polls every 50 ms, 400 times, so for about 20 seconds, and returns an empty list on timeout.
std::vector<pid_t> RunIpc::wait_for_users(int users, const UserPredicate &accept) const {
    for (int tries = 0; tries < 400; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<pid_t> pids;
        with_segment(base, [&](const char *at, std::size_t size) {
            const auto *hdr = reinterpret_cast<const upshm::Upshm_hdr *>(at);
            // The negative count is ruled out before the cast to size_t, and the size check keeps
            // the user array, which directly follows the header, inside the segment.
            if (hdr->users != users || users < 0 ||
                size < sizeof(upshm::Upshm_hdr) + static_cast<std::size_t>(users) * sizeof(upshm::Upshm_usr))
                return;
            const auto *usr = reinterpret_cast<const upshm::Upshm_usr *>(at + sizeof(upshm::Upshm_hdr));
            for (int i = 0; i < users; ++i)
                if (usr[i].pid > 1 && accept(usr[i]))
                    pids.push_back(usr[i].pid);
        });
        // All users must be accepted in the same pass, as the list starts afresh each time.
        if (static_cast<int>(pids.size()) == users)
            return pids;
    }
    return {};
}

// Looks once without waiting and gives 0 when there is no usable segment.
pid_t RunIpc::master_pid() const {
    pid_t pid = 0;
    with_segment(base, [&](const char *at, std::size_t) {
        pid = reinterpret_cast<const upshm::Upshm_hdr *>(at)->master_pid;
    });
    return pid;
}
