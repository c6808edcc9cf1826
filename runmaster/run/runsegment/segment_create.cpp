// Creating the run segment: the keys of the run, the counts and size of
// every area, the local user limit, the removal of what a dead run left at
// the same keys (checkipc) and the exclusive creation of the segment.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/bounded_integers.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/run/runsegment/run_segment.h"
#include "runmaster/run/runsegment/run_segment_internal.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/reader/workload_reader.h"
#include "runmaster/workload/registry/install_registry.h"
#include "runmaster/diagnostics/master_setting_table.h"

using namespace upshm;

namespace {

// The one run segment of this process, reached from the other files through run_segment().
// initipc1 fills its keys, counts, offsets, shm_id and base; initipc2 then writes through base, so
// the two must run in that order.
RunSegment segment_state;

constexpr uint32_t kKeyStep = 0x10000;
constexpr uint64_t kDefaultMinimumSize = 700000;
constexpr long kDefaultLocalUserLimit = 1000;

// A whole non-negative decimal number from the environment, else fallback.
long environment_number(MasterSetting name, long fallback) {
    const char *text = master_setting_value(name);
    // An empty value counts as unset. Text that does not parse, or a number outside 0 to LONG_MAX,
    // also gives the fallback, while 0 itself is accepted.
    if (text == nullptr || *text == '\0') return fallback;
    return static_cast<long>(zr::parse_bounded_integer(text, 0, LONG_MAX).value_or(fallback));
}

// checkipc passes -1 when it could not read the old header, which comes out as "unknown".
const char *run_state_name(int32_t state) {
    switch (state) {
    case RUN_INIT: return "INIT";
    case RUN_RUN: return "RUN";
    case RUN_TERM: return "TERM";
    case RUN_CNUP: return "CNUP";
    case RUN_EXIT: return "EXIT";
    default: return "unknown";
    }
}

}  // namespace

namespace runsegment {

int ipc_create_mode() {
    // The umask can only be read by replacing it, so it is set to 0 and put back at once. With a
    // umask of 027 the result is 0660 & ~027 = 0640.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<int>(0660 & ~mask);
}

// The rest of the field is zeroed, so nothing of an earlier, longer text stays behind. A null text
// is copied as an empty one and counts as fitting. With a width of 8, a text of 7 bytes fits; one
// of 8 bytes keeps its first 7 and returns false.
bool copy_text(char *field, std::size_t width, const char *text) {
    // There is no room even for the NUL, and width - 1 below would wrap to a huge length.
    if (width == 0) return false;
    std::size_t length = text != nullptr ? std::strlen(text) : 0;
    bool fits = length < width;
    if (!fits) length = width - 1;
    if (length != 0) std::memcpy(field, text, length);
    std::memset(field + length, 0, width - length);
    return fits;
}

bool process_alive(pid_t pid) {
    if (pid <= 0) return false;
    // Signal 0 delivers nothing and only tests for the process. EPERM means that it exists but
    // belongs to another user, so it counts as alive.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// Rounds up: at 32768 semaphores a set, a total of 32768 needs one set and 32769 needs two.
int user_semaphore_set_count(int total) { return total <= 0 ? 0 : (total + kSemaphoresPerSet - 1) / kSemaphoresPerSet; }

// Every set but the last is full. A total of 70000 gives sets of 32768, 32768 and 4464; an exact
// multiple leaves a rest of 0, which stands for a full last set. The total must be above 0, since
// 0 would also come out as a full set.
int user_semaphore_set_size(int total, int set) {
    int sets = user_semaphore_set_count(total);
    if (set < sets - 1) return kSemaphoresPerSet;
    int rest = total % kSemaphoresPerSet;
    return rest == 0 ? kSemaphoresPerSet : rest;
}

}  // namespace runsegment

using namespace runsegment;

RunSegment &run_segment() { return segment_state; }

RunIpcKeys run_ipc_keys(uint32_t key_base, int key_offset, int users) {
    // A key offset is kept only for a run of exactly one user; any other run is warned and uses
    // the plain base keys.
    if (users != 1 && key_offset != 0) {
        master_warning(36, users);
        key_offset = 0;
    }
    RunIpcKeys keys;
    // The sums are unsigned, so a negative offset wraps in a defined way. The five keys lie
    // 0x10000 apart: base 0x5000 with offset 2 gives 0x5002, 0x15002, 0x25002, 0x35002 and
    // 0x45002. Further user sets step upwards from the second key.
    uint32_t offset = static_cast<uint32_t>(key_offset);
    keys.key_offset = key_offset;
    keys.segment = static_cast<key_t>(key_base + offset);
    keys.user_semaphores = static_cast<key_t>(key_base + kKeyStep + offset);
    keys.shv_semaphores = static_cast<key_t>(key_base + 2 * kKeyStep + offset);
    keys.monitor_requests = static_cast<key_t>(key_base + 3 * kKeyStep + offset);
    keys.vhost_mutex = static_cast<key_t>(key_base + 4 * kKeyStep + offset);
    return keys;
}

// Needs the keys and user_semaphore_total already set, and must run before any creation, because
// the segment and the semaphore sets are all created with IPC_EXCL and would fail on a leftover.
void checkipc() {
    RunSegment &s = segment_state;
    const key_t key = s.keys.segment;
    int id = ::shmget(key, 0, 0);
    if (id >= 0) {
        struct shmid_ds info;
        // The state is taken before the shmat below, so shm_nattch does not count this process's
        // own attachment.
        bool stated = ::shmctl(id, IPC_STAT, &info) == 0;
        // A segment still attached, or whose creator or master lives, belongs
        // to a live run (in any state) and is left alone.
        bool live = stated && (info.shm_nattch > 0 || process_alive(info.shm_cpid));
        int32_t state = -1;
        void *old = ::shmat(id, nullptr, SHM_RDONLY);
        if (old != reinterpret_cast<void *>(-1)) {
            // A segment smaller than the header is never read through it; its state stays -1 and
            // only the checks on the IPC_STAT data decide whether it is live.
            if (stated && info.shm_segsz >= sizeof(Upshm_hdr)) {
                const Upshm_hdr *hdr = static_cast<const Upshm_hdr *>(old);
                state = hdr->run_state;
                live = live || process_alive(hdr->master_pid);
            }
            master_debug("checkipc(): previous run state is %s.\n", run_state_name(state));
            if (::shmdt(old) != 0) master_warning(34);
        } else {
            master_debug("checkipc(): previous run state is %s.\n", run_state_name(state));
        }
        // The removal below must not be reached for a live segment. The probes above can leave
        // errno set, so it is cleared first: this is a user error and not a failed system call.
        if (live) {
            errno = 0;
            master_fatal_user(22, static_cast<unsigned>(key));
        }
        // A failed removal is only a warning, since the exclusive shmget in initipc1 then stops
        // the run with EEXIST.
        if (::shmctl(id, IPC_RMID, nullptr) != 0)
            master_warning(35, static_cast<unsigned>(key));
        else
            master_debug("checkipc(): removed previous %s, key = 0x%x\n", "shared memory segment",
                         static_cast<unsigned>(key));
    }
    const int sets = user_semaphore_set_count(s.user_semaphore_total);
    for (int j = 0; j < sets; ++j) {
        key_t set_key = static_cast<key_t>(static_cast<uint32_t>(s.keys.user_semaphores) +
                                           kUserSemaphoreSetKeyStep * static_cast<uint32_t>(j));
        int removed = remove_semaphore_set_at(set_key);
        if (removed < 0)
            master_warning(83, j + 1, static_cast<unsigned>(set_key));
        else if (removed > 0)
            master_debug("checkipc(): removed previous %s #%d, key = 0x%x\n", "semaphore", j + 1,
                         static_cast<unsigned>(set_key));
    }
    if (remove_semaphore_set_at(s.keys.shv_semaphores) < 0) master_warning(32);
    if (remove_semaphore_set_at(s.keys.monitor_requests) < 0) master_warning(33);
    if (remove_semaphore_set_at(s.keys.vhost_mutex) < 0) master_warning(102);
}

void initipc1(const RunSegmentInputs &inputs) {
    RunSegment &s = segment_state;
    const int users = workload_user_count();
    s.keys = run_ipc_keys(inputs.key_base, inputs.key_offset, users);

    const UserlistLayout lists = measure_userlists();
    s.declared_shared_variables = named_shared_variable_count();
    AreaCounts &c = s.counts;
    c = AreaCounts{};
    c.users = static_cast<uint32_t>(std::max(users, 0));
    c.sync_points = static_cast<uint32_t>(wdl_objects().sync_point_count);
    c.datapools = static_cast<uint32_t>(inputs.datapools.size());
    // One record for each declared variable, then one for each sync point, then one for each
    // datapool. The writers compute their shv_index from this order: with 3 declared variables and
    // 2 sync points, the first datapool has record 5.
    c.shv_records = static_cast<uint32_t>(s.declared_shared_variables) + c.sync_points + c.datapools;
    c.userlists = lists.lists;
    c.user_number_entries = lists.entries;
    c.string_pool_bytes = lists.pool_bytes;
    c.test_scripts = static_cast<uint32_t>(testscript_count());
    c.sources = static_cast<uint32_t>(source_count());
    c.test_cases = static_cast<uint32_t>(testcase_count());
    c.transactors = static_cast<uint32_t>(wdl_objects().transactor_count);
    // The extra one is the master's own host, which write_master_host puts in slot 0.
    c.hosts = static_cast<uint32_t>(std::max(inputs.agents, 0) + std::max(inputs.accounting_servers, 0) + 1);
    s.offsets = area_offsets(c);

    // The limit concerns only runs whose users all run on this computer. By default 1000 users
    // pass and 1001 end the run.
    if (inputs.agents == 0) {
        long limit = environment_number(MasterSetting::ZR_MASTER_NTUSERLIMIT, kDefaultLocalUserLimit);
        if (users > limit) master_fatal_user(19, static_cast<int>(std::min<long>(limit, 0x7FFFFFFF)));
    }
    // The monitor's slot follows the users when shared variables travel to agents.
    s.user_semaphore_total = users + (c.shv_records > 0 && inputs.agents > 0 ? 1 : 0);
    // Tested before checkipc, so a run with too many sets is refused before anything at its keys
    // is removed.
    if (user_semaphore_set_count(s.user_semaphore_total) > kMaxUserSemaphoreSets)
        master_fatal_user(42, kMaxUserSemaphoreSets);

    checkipc();

    const uint64_t used = s.offsets.used_size;
    const uint64_t minimum = static_cast<uint64_t>(
        environment_number(MasterSetting::ZR_MASTER_SHM_MINSZ, static_cast<long>(kDefaultMinimumSize)));
    // Sizes are stored and reported as 32-bit signed numbers, so a larger layout is refused before
    // the casts below.
    if (used > 0x7FFFFFFFu) master_fatal_internal(1, 52, static_cast<long>(used), static_cast<long>(0x7FFFFFFF));
    // The minimum only pads the segment: a layout of 200000 bytes still creates 700000 by default,
    // while the offsets and used_size stay as computed.
    s.size = std::max(used, minimum);
    master_debug("Creating Shared Memory Segment 0x%0x, size %d (%d utilized)\n", static_cast<unsigned>(s.keys.segment),
                 static_cast<int>(std::min<uint64_t>(s.size, 0x7FFFFFFF)), static_cast<int>(used));
    int id = ::shmget(s.keys.segment, static_cast<size_t>(s.size), IPC_CREAT | IPC_EXCL | ipc_create_mode());
    if (id < 0) {
        // Something still holds the key after checkipc, either a segment that could not be removed
        // or one created in the meantime, so it is reported like a live run.
        if (errno == EEXIST) {
            errno = 0;
            master_fatal_user(22, static_cast<unsigned>(s.keys.segment));
        }
        master_fatal_system(1, 16, static_cast<unsigned>(s.keys.segment));
    }
    s.shm_id = id;
    master_debug("Attaching to Shared Memory Segment, id %d\n", id);
    void *base = ::shmat(id, nullptr, 0);
    if (base == reinterpret_cast<void *>(-1)) master_fatal_system(1, 17, id);
    s.base = static_cast<unsigned char *>(base);
    master_debug("Zero-initializing Shared Memory Segment\n");
    // Writers rely on this: fields they skip, such as the records of absent test cases or the
    // configuration fields, are read as 0 or empty text.
    std::memset(s.base, 0, static_cast<size_t>(used));
    master_debug("Zero-initialization Complete\n");

    const AreaOffsets &o = s.offsets;
    // Cross-checks the layout: the host area must be the last one and end exactly at used_size,
    // and the string pool must end on a multiple of 8.
    if (o.hst + uint64_t{c.hosts} * sizeof(Upshm_hst) != used || (o.string_pool + o.string_pool_bytes) % 8 != 0)
        master_fatal_internal(1, 52, static_cast<long>(o.hst + uint64_t{c.hosts} * sizeof(Upshm_hst)),
                              static_cast<long>(used));
}
