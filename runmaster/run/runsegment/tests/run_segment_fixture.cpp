// The run-segment test fixture.
#include "runmaster/run/runsegment/tests/run_segment_fixture.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/workload/reader/workload_reader.h"
#include "runmaster/workload/registry/install_registry.h"

namespace {

// The distance between the keys of two neighbouring kinds: kind 1 starts at base + 0x10000, kind 4
// at base + 0x40000.
constexpr uint32_t kKeyStep = 0x10000;

// Every key the run may use from a base: five kinds, offsets 0..8, and the
// user semaphore sets 2 and 3 at +256 and +512.
std::vector<key_t> keys_of(uint32_t base) {
    // Yields 63 keys: 5 kinds times 9 offsets, plus 2 further sets for each offset of kind 1.
    // Tests compare listings in this order, so a change to it changes what ipc_listing() returns.
    std::vector<key_t> keys;
    for (uint32_t kind = 0; kind < 5; ++kind)
        for (uint32_t offset = 0; offset <= 8; ++offset) {
            keys.push_back(static_cast<key_t>(base + kind * kKeyStep + offset));
            if (kind == 1)
                for (uint32_t set = 1; set <= 2; ++set)
                    keys.push_back(static_cast<key_t>(base + kind * kKeyStep + offset + 256 * set));
        }
    return keys;
}

void remove_all(uint32_t base) {
    if (base == 0) return;  // no slot was claimed: the low keys are not ours
    for (key_t key : keys_of(base)) remove_ipc_objects(key);
}

}  // namespace

// Some tests call TearDown() and SetUp() again in mid-test to start afresh, so the pair must stay
// repeatable.
void RunSegmentTest::SetUp() {
    WdlTest::SetUp();
    reset_workload_reader_for_tests();
    reset_install_registry();
    reset_run_segment_for_tests();
    // mkdtemp overwrites the X's in place, so this has to be a writable array.
    char pattern[] = "/tmp/run-segment-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The keys of a slot claimed for this test, away from the run keys
    // 0xAAAA0000 on; what a killed earlier holder of the slot left there is
    // removed first.
    key_base_ = slot_.base();
    ASSERT_NE(key_base_, 0u) << "no free IPC key slot";
    remove_all(key_base_);
}

void RunSegmentTest::TearDown() {
    // Must come before the reset, which overwrites the ids and the attached address that rmipc()
    // works from.
    rmipc();
    reset_run_segment_for_tests();
    // Catches objects a test made directly with shmget or semget, whose ids the run segment never
    // held.
    remove_all(key_base_);
    reset_install_registry();
    reset_workload_reader_for_tests();
    WdlTest::TearDown();
    std::string command = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

std::string RunSegmentTest::write_file(const std::string &name, const std::string &text) {
    std::string path = dir_ + "/" + name;
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the path is returned.
    std::ofstream(path) << text;
    return path;
}

std::string RunSegmentTest::read_file(const std::string &path) const {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string RunSegmentTest::read_wdl(const std::string &text) {
    // A workload read with errors does not run: users the text gives no
    // task run one delay.
    const bool tasks = text.find("ASSIGN tasks TO users") != std::string::npos ||
                       text.find("ASSIGN jobclasses TO users") != std::string::npos;
    // The added assignment starts right where the text stops, so a text without one must end in a
    // newline.
    set_workload_files({write_file("run.wdl", tasks ? text : text + "ASSIGN tasks TO users: ALL = [DELAY(1)]\n")});
    testing::internal::CaptureStderr();
    try {
        read_workload();
    } catch (...) {
        // The capture has to be ended before rethrowing, since googletest allows only one stderr
        // capture at a time.
        last_output_ = testing::internal::GetCapturedStderr();
        throw;
    }
    last_output_ = testing::internal::GetCapturedStderr();
    return last_output_;
}

RunSegmentInputs RunSegmentTest::inputs() const {
    RunSegmentInputs in;
    in.key_base = key_base_;
    return in;
}

// The call must not capture stderr itself. If it throws, its output is kept in last_output_ and
// the exception goes on to the test.
std::string RunSegmentTest::capture_fatal(const std::function<void()> &call) {
    testing::internal::CaptureStderr();
    try {
        call();
    } catch (...) {
        last_output_ = testing::internal::GetCapturedStderr();
        throw;
    }
    last_output_ = testing::internal::GetCapturedStderr();
    return last_output_;
}

std::string RunSegmentTest::build(const RunSegmentInputs &in) {
    return capture_fatal([&] {
        // A throw here skips initipc2, leaving whatever was already created for rmipc() or
        // TearDown().
        initipc1(in);
        initipc2(in);
    });
}

std::vector<IpcObject> RunSegmentTest::ipc_listing() const {
    std::vector<IpcObject> objects;
    for (key_t key : keys_of(key_base_)) {
        // Size 0 without IPC_CREAT only looks up an existing segment of whatever size, so listing
        // creates nothing.
        int id = shmget(key, 0, 0);
        struct shmid_ds shm;
        if (id >= 0 && shmctl(id, IPC_STAT, &shm) == 0)
            objects.push_back({"shm", static_cast<unsigned>(key), static_cast<unsigned long>(shm.shm_segsz),
                               static_cast<unsigned>(shm.shm_perm.mode & 0777)});
        // Segments and semaphore sets have separate key spaces, so one key can add two entries.
        id = semget(key, 0, 0);
        struct semid_ds sem;
        union {
            int val;
            struct semid_ds *buf;
        } arg;
        arg.buf = &sem;
        if (id >= 0 && semctl(id, 0, IPC_STAT, arg) == 0)
            objects.push_back({"sem", static_cast<unsigned>(key), static_cast<unsigned long>(sem.sem_nsems),
                               static_cast<unsigned>(sem.sem_perm.mode & 0777)});
    }
    return objects;
}
