// Attaching the run segment and the waits on it. The segment and the user
// record are checked before use (a size, a header whose counts fit the
// segment, a record whose index is its own), and every semaphore wait is cut
// into short slices between which the run master's pid and the segment are
// looked at: a removed set or segment, or a master that no longer exists,
// ends the wait with an error.
#include "platform/vusvc/run_attach.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/bounded_integers.h"
#include "platform/vusvc/error_detail.h"
#include "platform/vusvc/services_internal.h"
#include "platform/vusvc/vusvc.h"

namespace vusvc {
namespace {

using upshm::Upshm_hdr;
using upshm::Upshm_usr;

// Holds usable values only once is_attached is true; attach_now fills a local copy first and
// assigns it here after the last check.
RunAttachment attachment;
bool is_attached = false;
// The master started this user itself: its death makes the user an orphan,
// which getppid shows at once (a pid the system reuses cannot hide it).
bool parent_is_master = false;
// Makes the attach a single attempt per process: attach_result keeps its outcome, a failure
// included, for later calls of run_attach.
bool tried = false;
int attach_result = 0;

// One slice of a wait: long enough to cost nothing, short enough that a
// dead master is noticed at once.
constexpr int kSliceMs = 200;

bool parse_long(const char *text, long long low, long long high, long long *value) {
    const std::optional<long long> v = zr::parse_bounded_integer(text, low, high);
    if (!v) return false;
    *value = *v;
    return true;
}

// The header's counts, checked and turned into the area offsets.
bool header_areas(const Upshm_hdr &h, uint64_t size, upshm::AreaOffsets *out, const char **why) {
    const int32_t counts[] = {h.users,     h.shv_records,         h.sync_points,       h.datapools,
                              h.userlists, h.user_number_entries, h.string_pool_bytes, h.test_scripts,
                              h.sources,   h.test_cases,          h.transactors};
    // This must come before the casts to unsigned below, where -1 would turn into 4294967295.
    for (int32_t c : counts)
        if (c < 0) {
            *why = "a negative count";
            return false;
        }
    if (h.users < 1) {
        *why = "no users";
        return false;
    }
    if (h.users_again != h.users) {
        *why = "two user counts that differ";
        return false;
    }
    if (h.run_state < upshm::RUN_INIT || h.run_state > upshm::RUN_EXIT) {
        *why = "an unknown run state";
        return false;
    }
    upshm::AreaCounts c;
    c.users = static_cast<uint32_t>(h.users);
    c.shv_records = static_cast<uint32_t>(h.shv_records);
    c.sync_points = static_cast<uint32_t>(h.sync_points);
    c.datapools = static_cast<uint32_t>(h.datapools);
    c.userlists = static_cast<uint32_t>(h.userlists);
    c.user_number_entries = static_cast<uint32_t>(h.user_number_entries);
    c.string_pool_bytes = static_cast<uint32_t>(h.string_pool_bytes);
    c.test_scripts = static_cast<uint32_t>(h.test_scripts);
    c.sources = static_cast<uint32_t>(h.sources);
    c.test_cases = static_cast<uint32_t>(h.test_cases);
    c.transactors = static_cast<uint32_t>(h.transactors);
    *out = upshm::area_offsets(c);
    // The offsets are used to reach records in the mapping, so the whole layout has to end inside
    // the segment.
    if (out->used_size > size) {
        *why = "areas larger than the segment";
        return false;
    }
    return true;
}

// Descriptor numbers belong to a process, so the number in the header means something here only if
// this process inherited the pipe. F_GETFD fails on a closed descriptor, and S_ISFIFO rejects one
// that is open on something else.
bool valid_pipe(int fd) {
    struct stat st {};
    return fd >= 0 && fcntl(fd, F_GETFD) >= 0 && fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

// Returns 0 when no key is in the environment, which means there is no run to join and is no
// error; 1 when attached; otherwise the code from fail. Each failure after shmat detaches the
// segment before it returns.
int attach_now() {
    const char *key_text = std::getenv("Strova_Key");
    if (key_text == nullptr) return 0;
    long long key_value = 0;
    // "%ld" of the key: 2863267840 with a 64-bit long, -1431699456 with a 32-bit one.
    if (!parse_long(key_text, -2147483648LL, 4294967295LL, &key_value))
        return fail(Error::RUN_ENVIRONMENT, "Strova_Key", key_text);
    const char *uid_text = std::getenv("Strova_Uid");
    long long uid = 0;
    if (!parse_long(uid_text, 1, 65535, &uid))
        return fail(Error::RUN_ENVIRONMENT, "Strova_Uid", uid_text != nullptr ? uid_text : "");
    // Going through uint32_t brings both spellings of a key to the same 32 bits: 2863267840 and
    // -1431699456 name one segment.
    const key_t key = static_cast<key_t>(static_cast<uint32_t>(key_value));
    const unsigned shown_key = static_cast<uint32_t>(key_value);

    RunAttachment a;
    // Size 0 and no flags look up an existing segment and never create one.
    a.shm_id = shmget(key, 0, 0);
    if (a.shm_id < 0) return fail(Error::RUN_ATTACH, shown_key, std::strerror(errno));
    shmid_ds info{};
    if (shmctl(a.shm_id, IPC_STAT, &info) != 0) return fail(Error::RUN_ATTACH, shown_key, std::strerror(errno));
    a.size = info.shm_segsz;
    // Has to precede the header copy, which would otherwise read past the end of a short segment.
    if (a.size < sizeof(Upshm_hdr)) return fail(Error::RUN_SEGMENT, shown_key, "smaller than its header");
    void *base = shmat(a.shm_id, nullptr, 0);
    // shmat reports failure as -1, not as a null pointer.
    if (base == reinterpret_cast<void *>(-1)) return fail(Error::RUN_ATTACH, shown_key, std::strerror(errno));
    a.base = static_cast<unsigned char *>(base);
    const Upshm_hdr header = *a.hdr();  // one copy, so the checks see one state
    const char *why = nullptr;
    if (!header_areas(header, a.size, &a.offsets, &why)) {
        shmdt(base);
        return fail(Error::RUN_SEGMENT, shown_key, why);
    }
    a.users = header.users;
    // User ids count from 1 and record indexes from 0, so uid 1 owns record 0.
    a.index = static_cast<int>(uid - 1);
    // The range test comes first because usr() may only be asked for a record that exists.
    if (a.index >= a.users || a.usr(a.index)->user_index != a.index) {
        shmdt(base);
        return fail(Error::RUN_RECORD, static_cast<int>(uid), a.users);
    }
    if (!valid_pipe(header.treq_write_fd)) {
        shmdt(base);
        return fail(Error::RUN_SEGMENT, shown_key, "no treq pipe at its descriptor");
    }
    a.treq_fd = header.treq_write_fd;
    a.user_semaphore_key = header.user_semaphore_key;
    // Users are spread over several semaphore sets: the quotient picks the set and the remainder
    // the member within it. If a set held 100, index 250 would be member 50 of set 2. The key is
    // summed unsigned so that it may wrap.
    const int set_number = a.index / upshm::kSemaphoresPerSet;
    const key_t set_key = static_cast<key_t>(static_cast<uint32_t>(header.user_semaphore_key) +
                                             upshm::kUserSemaphoreSetKeyStep * static_cast<uint32_t>(set_number));
    a.own_set = semget(set_key, 0, 0);
    a.own_member = a.index % upshm::kSemaphoresPerSet;
    if (a.own_set < 0) {
        shmdt(base);
        return fail(Error::RUN_SEMAPHORE, static_cast<unsigned>(set_key), std::strerror(errno));
    }
    // Without shared-variable records no set is looked up, so the shv_ functions have nothing to
    // work on.
    if (header.shv_records > 0) {
        a.shv_set = semget(static_cast<key_t>(header.shv_semaphore_key), 0, 0);
        if (a.shv_set < 0) {
            shmdt(base);
            return fail(Error::RUN_SEMAPHORE, static_cast<unsigned>(header.shv_semaphore_key), std::strerror(errno));
        }
    }
    // From here on the attachment is visible to the other functions. set_state below reaches the
    // user's record through it, so this assignment must come first.
    attachment = a;
    parent_is_master = header.master_pid > 0 && getppid() == header.master_pid;
    is_attached = true;
    // The run clock of every process of the run counts from the master's zero.
    tss_init_clock(header.clock_zero, header.tod_zero);
    set_state(upshm::kUserStateStarted);
    return 1;
}

// Splits the time because tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000
// ns.
timespec slice(int ms) {
    timespec t{};
    t.tv_sec = ms / 1000;
    t.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    return t;
}

// One semaphore operation with a deadline of `ms` milliseconds: 0 done,
// 1 the slice ended, -1 a failure (errno).
int timed_op(int set, int member, int delta, int ms) {
    sembuf op{static_cast<unsigned short>(member), static_cast<short>(delta), 0};
    timespec t = slice(ms);
    if (semtimedop(set, &op, 1, &t) == 0) return 0;
    // A signal counts as the end of the slice, so the caller runs its checks and then waits again.
    if (errno == EAGAIN || errno == EINTR) return 1;
    return -1;
}

// Records the reason as the last error and returns the RUN_GONE code, so callers can return the
// result directly.
int gone(const char *why) { return fail(Error::RUN_GONE, why); }

}  // namespace

// A repeated call after a failure returns the stored code without setting the error detail again.
int run_attach() {
    if (is_attached) return 1;
    if (tried) return attach_result;
    tried = true;
    attach_result = attach_now();
    return attach_result;
}

bool attached() { return is_attached; }

RunAttachment &run() { return attachment; }

namespace {

// Why the run is gone, or null while it goes on. Safe on any thread.
const char *gone_reason() {
    shmid_ds info{};
    // A removed segment lives on while a process has it attached, and this one does, so shmctl can
    // still succeed. The SHM_DEST mark is what shows the removal then.
    if (shmctl(attachment.shm_id, IPC_STAT, &info) != 0 || (info.shm_perm.mode & SHM_DEST))
        return "the run segment was removed";
    const pid_t master = __atomic_load_n(&attachment.hdr()->master_pid, __ATOMIC_RELAXED);
    if (parent_is_master && getppid() != master) return "its process no longer exists";
    const int saved = errno;
    // Signal 0 only asks whether the process exists. Just ESRCH counts as dead, since EPERM means
    // it exists under another user. The test for a positive pid matters because kill treats 0 and
    // negative values as groups of processes. errno is put back so that the probe leaves no trace
    // in it.
    const bool dead = master > 0 && kill(master, 0) != 0 && errno == ESRCH;
    errno = saved;
    return dead ? "its process no longer exists" : nullptr;
}

}  // namespace

// Unlike watch_run, this sets the error detail when the run is gone. That detail is one unlocked
// buffer per process, so do not call this from a thread running beside other service calls.
bool run_alive() {
    if (const char *why = gone_reason()) {
        gone(why);
        return false;
    }
    return true;
}

// A lost run takes precedence over a stop order. The error detail is not touched, and an
// unattached process is told to go on.
RunWatch watch_run() {
    if (!is_attached) return RunWatch::go_on;
    if (gone_reason() != nullptr) return RunWatch::gone;
    const int32_t s = state_word();
    if (s == upshm::kUserStateToldToStopNow) return RunWatch::stop_now;
    if (s == upshm::kUserStateToldToStopAfterTask) return RunWatch::stop_after_task;
    return RunWatch::go_on;
}

// Takes one count from this user's own semaphore. A negative timeout waits without limit, and 0
// ends as timed_out before the semaphore is tried. A timeout of 500 ms is waited as slices of
// about 200, 200 and 100 ms.
WaitEnd wait_own_semaphore(int timeout_ms, bool watch_stop) {
    const unsigned int start = TSSGetTime();
    for (;;) {
        int ms = kSliceMs;
        if (timeout_ms >= 0) {
            // Unsigned subtraction stays right when the millisecond clock wraps: from 4294967290
            // to 4 is 10 ms.
            const unsigned int passed = TSSGetTime() - start;
            if (passed >= static_cast<unsigned int>(timeout_ms)) return WaitEnd::timed_out;
            const unsigned int left = static_cast<unsigned int>(timeout_ms) - passed;
            if (left < static_cast<unsigned int>(ms)) ms = static_cast<int>(left);
        }
        int r = timed_op(attachment.own_set, attachment.own_member, -1, ms);
        if (r == 0) return WaitEnd::released;
        if (r < 0) {
            // EIDRM arrives when the set is removed during the wait, EINVAL when it was already
            // gone at the call.
            gone(errno == EIDRM || errno == EINVAL ? "its semaphore set was removed" : std::strerror(errno));
            return WaitEnd::failed;
        }
        // The checks run only after a slice that got nothing, so a post that is already there wins
        // over a stop order. The stop itself is noticed within about one slice.
        if (!run_alive()) return WaitEnd::failed;
        if (watch_stop && (told_to_stop() || waits_aborted())) return WaitEnd::stopped;
    }
}

// Wakes a user by adding one to its semaphore. The index counts from 0, while the error text shows
// the uid, hence user + 1.
int post_user(int user) {
    if (user < 0 || user >= attachment.users) return fail(Error::RUN_RECORD, user + 1, attachment.users);
    const int set_number = user / upshm::kSemaphoresPerSet;
    int set = attachment.own_set;
    // A user in the same set is posted through the id found at attach; for another set the id is
    // looked up by key on each call.
    if (set_number != attachment.index / upshm::kSemaphoresPerSet) {
        const key_t key = static_cast<key_t>(static_cast<uint32_t>(attachment.user_semaphore_key) +
                                             upshm::kUserSemaphoreSetKeyStep * static_cast<uint32_t>(set_number));
        set = semget(key, 0, 0);
        if (set < 0) return fail(Error::RUN_SEMAPHORE, static_cast<unsigned>(key), std::strerror(errno));
    }
    sembuf op{static_cast<unsigned short>(user % upshm::kSemaphoresPerSet), 1, 0};
    // Adding to a semaphore does not wait, so no slices are needed, only a retry after a signal.
    while (semop(set, &op, 1) != 0)
        if (errno != EINTR) return gone("its semaphore set was removed");
    return 0;
}

// Blocks without a time limit until the record's semaphore is free or the run is gone. Each
// successful take needs a matching shv_give.
int shv_take(int record) {
    for (;;) {
        int r = timed_op(attachment.shv_set, record, -1, kSliceMs);
        if (r == 0) return 0;
        if (r < 0) return gone("its shared-variable semaphores were removed");
        // run_alive has already recorded the reason, so only the code is returned here.
        if (!run_alive()) return error_code(Error::RUN_GONE);
    }
}

// Returns 1 when taken and 0 when another holder has it; any other value is the error code from
// gone.
int shv_try_take(int record) {
    sembuf op{static_cast<unsigned short>(record), -1, IPC_NOWAIT};
    for (;;) {
        if (semop(attachment.shv_set, &op, 1) == 0) return 1;
        if (errno == EAGAIN) return 0;
        if (errno != EINTR) return gone("its shared-variable semaphores were removed");
    }
}

int shv_give(int record) {
    sembuf op{static_cast<unsigned short>(record), 1, 0};
    while (semop(attachment.shv_set, &op, 1) != 0)
        if (errno != EINTR) return gone("its shared-variable semaphores were removed");
    return 0;
}

void set_state(int32_t state) {
    Upshm_usr *me = attachment.me();
    // The count goes up before the release store, so a reader that acquires the new state also
    // sees the raised count.
    __atomic_add_fetch(&me->state_changes, 1, __ATOMIC_RELAXED);
    __atomic_store_n(&me->state, state, __ATOMIC_RELEASE);
}

// Changes the state unless a stop order stands there, and returns false in that case. A plain
// store could wipe out an order written between the look and the store. When the exchange fails it
// reloads seen, so the loop tests the newer value for a stop again.
bool set_request_state(int32_t state) {
    Upshm_usr *me = attachment.me();
    int32_t seen = __atomic_load_n(&me->state, __ATOMIC_ACQUIRE);
    do {
        if (seen == upshm::kUserStateToldToStopAfterTask || seen == upshm::kUserStateToldToStopNow) return false;
    } while (!__atomic_compare_exchange_n(&me->state, &seen, state, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
    // Counted only after the exchange has succeeded, so a refused change leaves the counter alone.
    __atomic_add_fetch(&me->state_changes, 1, __ATOMIC_RELAXED);
    return true;
}

int32_t state_word() { return __atomic_load_n(&attachment.me()->state, __ATOMIC_ACQUIRE); }

bool told_to_stop() {
    const int32_t s = state_word();
    return s == upshm::kUserStateToldToStopAfterTask || s == upshm::kUserStateToldToStopNow;
}

// Replaces the low byte and keeps the upper 24 bits: 0x00010203 with value 7 becomes 0x00010207.
// Load and store are separate steps, so the word needs a single writer at a time.
void set_run_state_byte(int value) {
    int32_t *word = &attachment.me()->run_state;
    const int32_t old = __atomic_load_n(word, __ATOMIC_RELAXED);
    __atomic_store_n(word, (old & ~0xFF) | (value & 0xFF), __ATOMIC_RELEASE);
}

int send_request() {
    // Fits 16 bits because attach_now accepts uids only up to 65535. A pipe write this small is
    // atomic, so requests from several users do not mix.
    const uint16_t index = static_cast<uint16_t>(attachment.index);
    // A master that has gone leaves a pipe without a reader: take the
    // SIGPIPE that the write raises here instead of dying of it.
    sigset_t pipe_set, saved;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &saved);
    ssize_t n;
    do n = write(attachment.treq_fd, &index, sizeof index);
    while (n < 0 && errno == EINTR);
    // Saved at once, since the signal calls below may change errno before the error text is built.
    const int saved_errno = errno;
    if (n < 0 && saved_errno == EPIPE) {
        timespec none{};
        // Takes the pending SIGPIPE without waiting. It must happen before the old mask returns,
        // or the signal would be delivered at that moment.
        sigtimedwait(&pipe_set, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (n != static_cast<ssize_t>(sizeof index))
        return fail(Error::RUN_REQUEST, n < 0 ? std::strerror(saved_errno) : "a short write");
    return 0;
}

}  // namespace vusvc

// Goes through watch_run and so leaves the last error alone, which lets a caller poll it between
// other service calls.
extern "C" int tss_run_watch(void) {
    switch (vusvc::watch_run()) {
    case vusvc::RunWatch::stop_now: return TSS_RUN_STOP_NOW;
    case vusvc::RunWatch::stop_after_task: return TSS_RUN_STOP_AFTER_TASK;
    case vusvc::RunWatch::gone: return TSS_RUN_GONE;
    default: return TSS_RUN_GO_ON;
    }
}

// A process outside a run passes the check. When the run is gone, run_alive has set the detail and
// only its code remains to be returned.
extern "C" int tss_run_check(void) {
    if (!vusvc::attached() || vusvc::run_alive()) return vusvc::succeed();
    return vusvc::error_code(vusvc::Error::RUN_GONE);
}
