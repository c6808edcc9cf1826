// The run's IPC objects: keys and the one-user key offset, the segment size
// and the local user limit, creation modes, the user semaphore sets, the
// vhost mutex, checkipc with a dead run's leftovers and with a live run,
// rmipc leaving nothing behind, and the numbered errors a caller can provoke.
#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_setting_table.h"
#include "runmaster/run/runsegment/run_segment.h"
#include "runmaster/run/runsegment/run_segment_internal.h"
#include "runmaster/run/runsegment/tests/run_segment_fixture.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/registry/install_registry.h"
#include "runmaster/workload/symbols/shared_variables.h"
#include "runmaster/workload/symbols/symbol_table.h"
#include "runmaster/workload/symbols/wdl_tokens.h"

using namespace upshm;

namespace {

// Restores an environment variable when the scope ends.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : name_(name) {
        if (const char *old = std::getenv(name)) old_ = old, had_ = true;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
        read_master_setting_table();
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
        read_master_setting_table();
    }

private:
    std::string name_, old_;
    bool had_ = false;
};

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
    ~ScopedUmask() { umask(old_); }

private:
    mode_t old_;
};

unsigned long segment_size(key_t key) {
    int id = shmget(key, 0, 0);
    struct shmid_ds ds;
    if (id < 0 || shmctl(id, IPC_STAT, &ds) != 0) return 0;
    return static_cast<unsigned long>(ds.shm_segsz);
}

// A segment at the key created by a child that has exited, holding a
// hdr_info with that child's pid and the run state.
void leave_dead_segment(key_t key, int32_t run_state) {
    pid_t child = fork();
    if (child == 0) {
        int id = shmget(key, sizeof(Upshm_hdr), IPC_CREAT | IPC_EXCL | 0600);
        if (id < 0) _exit(1);
        auto *hdr = static_cast<Upshm_hdr *>(shmat(id, nullptr, 0));
        if (hdr == reinterpret_cast<Upshm_hdr *>(-1)) _exit(2);
        hdr->run_state = run_state;
        hdr->master_pid = getpid();
        shmdt(hdr);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace

TEST_F(RunSegmentTest, KeyOffsetAppliesOnlyToOneUserRuns) {
    RunIpcKeys one = run_ipc_keys(key_base_, 5, 1);
    EXPECT_EQ(static_cast<uint32_t>(one.segment), key_base_ + 5);
    EXPECT_EQ(static_cast<uint32_t>(one.user_semaphores), key_base_ + 0x10000 + 5);
    EXPECT_EQ(static_cast<uint32_t>(one.shv_semaphores), key_base_ + 0x20000 + 5);
    EXPECT_EQ(static_cast<uint32_t>(one.monitor_requests), key_base_ + 0x30000 + 5);
    EXPECT_EQ(static_cast<uint32_t>(one.vhost_mutex), key_base_ + 0x40000 + 5);
    EXPECT_EQ(one.key_offset, 5);
    testing::internal::CaptureStderr();
    RunIpcKeys two = run_ipc_keys(key_base_, 5, 2);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(static_cast<uint32_t>(two.segment), key_base_);
    EXPECT_EQ(two.key_offset, 0);
    EXPECT_NE(err.find("RMA-14-036 the key offset applies only to runs of one user"), std::string::npos) << err;
    EXPECT_NE(err.find("this run has 2 users"), std::string::npos) << err;
    EXPECT_EQ(master_warning_count(), 1);
    // The run's own keys are the base ones.
    EXPECT_EQ(run_ipc_keys(upshm::kSegmentKey, 0, 3).segment, static_cast<key_t>(0xAAAA0000u));
    EXPECT_EQ(run_ipc_keys(upshm::kSegmentKey, 0, 3).vhost_mutex, static_cast<key_t>(0xAAAE0000u));

    // A one-user run with an offset creates its segment at base + offset.
    read_wdl("N_users = 1\n");
    RunSegmentInputs in = inputs();
    in.key_offset = 5;
    build(in);
    EXPECT_GT(segment_size(static_cast<key_t>(key_base_ + 5)), 0u);
    EXPECT_EQ(segment_size(static_cast<key_t>(key_base_)), 0u);
}

TEST_F(RunSegmentTest, SegmentSizeIsAtLeastTheMinimum) {
    read_wdl("N_users = 3\n");
    {
        ScopedEnv env("ZR_MASTER_SHM_MINSZ", nullptr);
        build(inputs());
        EXPECT_EQ(segment_size(static_cast<key_t>(key_base_)), 700000u);
        EXPECT_LT(run_segment().offsets.used_size, 700000u);
        EXPECT_EQ(run_segment().offsets.used_size, 2496u + 3 * 808 + run_segment().counts.userlists * 16 +
                                                       run_segment().counts.user_number_entries * 2 +
                                                       run_segment().offsets.string_pool_bytes + 440);
        rmipc();
    }
    {
        ScopedEnv env("ZR_MASTER_SHM_MINSZ", "900000");
        build(inputs());
        EXPECT_EQ(segment_size(static_cast<key_t>(key_base_)), 900000u);
        rmipc();
    }
    {
        // A minimum below the used size leaves the used size.
        ScopedEnv env("ZR_MASTER_SHM_MINSZ", "100");
        build(inputs());
        EXPECT_EQ(segment_size(static_cast<key_t>(key_base_)), run_segment().offsets.used_size);
    }
}

TEST_F(RunSegmentTest, LocalUserLimitStopsLargeLocalRuns) {
    read_wdl("N_users = 3\n");
    {
        ScopedEnv env("ZR_MASTER_NTUSERLIMIT", "2");
        EXPECT_THROW(build(inputs()), FatalStop);
        EXPECT_NE(last_output_.find("RMA-16-019 more than 2 users cannot run on the local computer"), std::string::npos)
            << last_output_;
        EXPECT_TRUE(ipc_listing().empty());
        // Users on agents are not held to it.
        RunSegmentInputs in = inputs();
        in.agents = 1;
        EXPECT_NO_THROW(build(in));
        rmipc();
    }
    ScopedEnv env("ZR_MASTER_NTUSERLIMIT", "3");
    EXPECT_NO_THROW(build(inputs()));
}

TEST_F(RunSegmentTest, ObjectsAreNotWorldWritableAndSemaphoresStartRight) {
    // 0660 less the umask, whatever the umask.
    const struct {
        mode_t mask;
        unsigned mode;
    } masks[] = {{0, 0660}, {077, 0600}, {027, 0640}};
    for (const auto &m : masks) {
        SCOPED_TRACE(m.mask);
        TearDown();
        SetUp();
        ScopedUmask mask(m.mask);
        read_wdl("N_users = 4\n");
        RunSegmentInputs in = inputs();
        in.vhost_manager = true;
        build(in);
        std::vector<IpcObject> objects = ipc_listing();
        ASSERT_EQ(objects.size(), 3u);
        for (const IpcObject &o : objects) EXPECT_EQ(o.mode, m.mode) << o.kind << " " << std::hex << o.key;
    }
    const RunSegment &s = run_segment();
    ASSERT_EQ(s.user_semaphore_sets.size(), 1u);
    EXPECT_EQ(semctl(s.user_semaphore_sets[0], 0, GETNCNT), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(semctl(s.user_semaphore_sets[0], i, GETVAL), 0);
    EXPECT_EQ(semctl(s.vhost_mutex_set, 0, GETVAL), 1);
    EXPECT_EQ(semctl(s.vhost_mutex_set, 1, GETVAL), 0);
    // No shared-variable records: no SH_VAR set.
    EXPECT_EQ(s.shv_semaphore_set, -1);
}

TEST_F(RunSegmentTest, RmipcLeavesNothing) {
    const std::vector<IpcObject> before = ipc_listing();
    ASSERT_TRUE(before.empty());
    WdlSymbol *counter = insert_symbol("counter", wdl_token::SCRIPT_SHARED_VAR);
    set_shared_variable(counter, 0, SHV_NEW);
    read_wdl("N_users = 2\nASSIGN lines TO users: 1 THRU 2 = 1, 2\n");
    RunSegmentInputs in = inputs();
    in.vhost_manager = true;
    in.shv_index_file = write_file("i", "");
    in.shv_names_file = write_file("n", "");
    build(in);
    std::vector<IpcObject> during = ipc_listing();
    std::vector<std::string> kinds;
    for (const IpcObject &o : during) kinds.push_back(o.kind + "@" + std::to_string(o.key - key_base_));
    // The segment, the user set, SH_VAR and the vhost mutex.
    EXPECT_EQ(kinds, (std::vector<std::string>{"shm@0", "sem@65536", "sem@131072", "sem@262144"}));
    testing::internal::CaptureStderr();
    rmipc();
    rmipc();  // a second call finds nothing more to do
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ipc_listing(), before);
    EXPECT_EQ(run_segment().base, nullptr);
}

TEST_F(RunSegmentTest, RmipcAfterAFailedSetUpRemovesWhatWasMade) {
    read_wdl("N_users = 1\n");
    RunSegmentInputs in = inputs();
    in.datapools = {{"missing", 0}};
    // initipc1 made the segment; initipc2 stops at the missing datapool
    // after the semaphore sets exist.
    EXPECT_THROW(build(in), FatalStop);
    EXPECT_NE(last_output_.find("RMA-16-023 cannot count the records of datapool missing"), std::string::npos)
        << last_output_;
    EXPECT_FALSE(ipc_listing().empty());
    rmipc();
    EXPECT_TRUE(ipc_listing().empty());
}

TEST_F(RunSegmentTest, CheckipcRemovesWhatADeadRunLeft) {
    read_wdl("N_users = 2\n");
    // Leftovers of a dead run: its segment (even in state RUN: its master is
    // gone) and a user set, SH_VAR, svy_srvr and vhost mutex sets.
    leave_dead_segment(static_cast<key_t>(key_base_), RUN_RUN);
    for (uint32_t kind = 1; kind <= 4; ++kind)
        ASSERT_GE(semget(static_cast<key_t>(key_base_ + kind * 0x10000), 2, IPC_CREAT | 0600), 0);
    ASSERT_EQ(ipc_listing().size(), 5u);
    EXPECT_NO_THROW(build(inputs()));
    // Only the new run's segment and user set remain.
    std::vector<IpcObject> now = ipc_listing();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0].kind, "shm");
    EXPECT_EQ(now[0].size, 700000u);
    EXPECT_EQ(now[1].kind, "sem");
    EXPECT_EQ(now[1].size, 2u);
    EXPECT_EQ(run_segment().hdr()->master_pid, getpid());
}

TEST_F(RunSegmentTest, CheckipcLeavesALiveRunAlone) {
    read_wdl("N_users = 2\n");
    // A live run's segment (created by this process, in state TERM) and its
    // SH_VAR set.
    int id = shmget(static_cast<key_t>(key_base_), sizeof(Upshm_hdr), IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_GE(id, 0);
    auto *hdr = static_cast<Upshm_hdr *>(shmat(id, nullptr, 0));
    ASSERT_NE(hdr, reinterpret_cast<Upshm_hdr *>(-1));
    hdr->run_state = RUN_TERM;
    hdr->master_pid = getpid();
    shmdt(hdr);
    ASSERT_GE(semget(static_cast<key_t>(key_base_ + 0x20000), 3, IPC_CREAT | 0600), 0);
    const std::vector<IpcObject> before = ipc_listing();
    ASSERT_EQ(before.size(), 2u);

    EXPECT_THROW(build(inputs()), FatalStop);
    EXPECT_NE(last_output_.find("RMA-16-022 another run is using the shared memory segment with key 0x"),
              std::string::npos)
        << last_output_;
    // The clean-up after the fatal error removes nothing of the other run.
    rmipc();
    EXPECT_EQ(ipc_listing(), before);
}

TEST_F(RunSegmentTest, CheckipcLeavesASegmentStillAttachedAlone) {
    read_wdl("N_users = 1\n");
    // Its creator is gone, but a process (this one) still has it attached.
    leave_dead_segment(static_cast<key_t>(key_base_), RUN_TERM);
    int id = shmget(static_cast<key_t>(key_base_), 0, 0);
    ASSERT_GE(id, 0);
    void *attached = shmat(id, nullptr, SHM_RDONLY);
    ASSERT_NE(attached, reinterpret_cast<void *>(-1));
    EXPECT_THROW(build(inputs()), FatalStop);
    EXPECT_NE(last_output_.find("RMA-16-022 "), std::string::npos) << last_output_;
    EXPECT_EQ(shmget(static_cast<key_t>(key_base_), 0, 0), id);
    shmdt(attached);
}

TEST_F(RunSegmentTest, UserSemaphoreSetsHoldAtMost32768Each) {
    struct Case {
        int total, sets, last;
    } cases[] = {{1, 1, 1}, {32767, 1, 32767}, {32768, 1, 32768}, {32769, 2, 1}, {65535, 2, 32767}};
    for (const Case &c : cases) {
        EXPECT_EQ(runsegment::user_semaphore_set_count(c.total), c.sets) << c.total;
        EXPECT_EQ(runsegment::user_semaphore_set_size(c.total, 0), c.sets == 1 ? c.last : kSemaphoresPerSet);
        EXPECT_EQ(runsegment::user_semaphore_set_size(c.total, c.sets - 1), c.last) << c.total;
    }
    // The sets for real where the kernel allows 32768 semaphores a set
    // (kernel.sem); a default Linux set holds 32000, and there the full set
    // is refused as the run says.
    std::FILE *limits = std::fopen("/proc/sys/kernel/sem", "r");
    long semmsl = 0;
    if (limits != nullptr) {
        if (std::fscanf(limits, "%ld", &semmsl) != 1) semmsl = 0;
        std::fclose(limits);
    }
    if (semmsl < kSemaphoresPerSet) {
        // A full set does not fit: fatal system error 314, reported without
        // a system text, and nothing of the run is left.
        read_wdl("N_users = 32768\nASSIGN lines TO users: ALL = 1\nASSIGN tasks TO users: ALL = [DELAY(1)]\n");
        RunSegmentInputs in = inputs();
        in.agents = 1;
        EXPECT_THROW(build(in), FatalStop);
        EXPECT_NE(last_output_.find("ZRmaster: fatal user initialization error: "), std::string::npos) << last_output_;
        EXPECT_NE(last_output_.find("RMA-18-314 user semaphore set #1 exceeds the system's semaphore limits\n"),
                  std::string::npos)
            << last_output_;
        rmipc();
        EXPECT_TRUE(ipc_listing().empty());
        return;
    }
    read_wdl("N_users = 32769\nASSIGN lines TO users: ALL = 1\nASSIGN tasks TO users: ALL = [DELAY(1)]\n");
    RunSegmentInputs in = inputs();
    in.agents = 1;
    build(in);
    ASSERT_EQ(run_segment().user_semaphore_sets.size(), 2u);
    std::vector<IpcObject> objects = ipc_listing();
    bool second = false;
    for (const IpcObject &o : objects)
        if (o.kind == "sem" && o.key == key_base_ + 0x10000 + 256) second = o.size == 1;
    EXPECT_TRUE(second);
}

TEST_F(RunSegmentTest, ProvokedInternalErrors) {
    struct Case {
        const char *name;
        const char *identity;
        std::function<void(RunSegmentInputs &)> set;
        bool shared;  // with a declared shared variable
    } cases[] = {
        {"agents without a fifo", "RMA-19-053 ", [](RunSegmentInputs &in) { in.agents = 1; }, true},
        {"fifo name too long", "RMA-19-055 ",
         [](RunSegmentInputs &in) { in.agents = 1, in.shv_fifo = std::string(260, 'f'); }, true},
        {"no shared-variable files", "RMA-19-056 ", [](RunSegmentInputs &in) { in.shv_index_file.clear(); }, true},
        {"index file name too long", "RMA-19-057 ",
         [](RunSegmentInputs &in) { in.shv_index_file = "/" + std::string(259, 'i'); }, true},
        {"names file name too long", "RMA-19-058 ",
         [](RunSegmentInputs &in) { in.shv_names_file = "/" + std::string(300, 'n'); }, true},
        {"launch mode without attached files", "RMA-19-054 ", [](RunSegmentInputs &in) { in.launch_mode = true; },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.shared) {
            WdlSymbol *v = insert_symbol("v", wdl_token::SCRIPT_SHARED_VAR);
            set_shared_variable(v, 0, SHV_NEW);
        }
        read_wdl("N_users = 1\n");
        RunSegmentInputs in = inputs();
        in.shv_index_file = write_file("i", "");
        in.shv_names_file = write_file("n", "");
        c.set(in);
        EXPECT_THROW(build(in), FatalStop);
        EXPECT_NE(last_output_.find(c.identity), std::string::npos) << last_output_;
        EXPECT_NE(last_output_.find("ZRmaster: fatal program "), std::string::npos) << last_output_;
    }
    // Objects and registry entries that do not fit what the segment holds.
    struct Late {
        const char *name;
        const char *identity;
        const char *wdl;
        std::function<void()> spoil;
    } late[] = {
        {"sync point number beyond the count", "RMA-19-059 sync point number 7 is not below the count 1",
         "N_users = 1\nASSIGN lines TO users: 1 = 1\nASSIGN tasks TO users: ALL = [SYC(\"s\")]\n",
         [] { find_sync_point("s")->number = 7; }},
        {"transactor number beyond the count", "RMA-19-061 transactor number 3 is not below the count 1",
         "N_users = 1\nASSIGN trans_type TO transactors: \"t\" = \"INDEPENDENT\"\n",
         [] { find_transactor("t")->number = 3; }},
        {"test case name too long", "RMA-19-321 test case name ", "N_users = 1\n",
         [] { add_test_case(std::string(86, 'n'), "uid", -1); }},
        {"test case uid too long", "RMA-19-322 test case uid ", "N_users = 1\n",
         [] { add_test_case("name", std::string(41, 'u'), -1); }},
    };
    for (const Late &c : late) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        read_wdl(c.wdl);
        c.spoil();
        EXPECT_THROW(build(inputs()), FatalStop);
        EXPECT_NE(last_output_.find(c.identity), std::string::npos) << last_output_;
    }

    // Datapools given to initipc2 that initipc1 did not size for.
    TearDown();
    SetUp();
    read_wdl("N_users = 1\n");
    RunSegmentInputs in = inputs();
    capture_fatal([&] { initipc1(in); });
    in.datapools = {{"late", 0}};
    EXPECT_THROW(capture_fatal([&] { initipc2(in); }), FatalStop);
    EXPECT_NE(last_output_.find("RMA-19-063 1 datapools written, 0 counted"), std::string::npos) << last_output_;
}
