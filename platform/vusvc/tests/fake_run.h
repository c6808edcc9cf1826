// A test fixture that plays the run master for users attached to a run: a
// small real run segment with its user and SH_VAR semaphore sets at a key
// base of this process's own, the treq pipe, and helpers to read a user's
// request, write its assignment and release it. Every IPC object is removed
// when the fixture ends, whether the test passed or not.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/run/run_segment_layout.h"
#include "tests/fixtures/ipc_slot/ipc_key_slot.h"

struct FakeRunShape {
    int users = 1;
    int shared_variables = 0;            // declared; their records come first
    std::vector<int> sync_point_users;   // one sync point per entry
    std::vector<std::string> datapools;  // one shared cursor each
    std::vector<std::string> scripts;    // test scripts, all of source 0
};

class FakeRun {
public:
    explicit FakeRun(const FakeRunShape &shape);
    ~FakeRun();
    FakeRun(const FakeRun &) = delete;
    FakeRun &operator=(const FakeRun &) = delete;

    bool ok() const { return ok_; }
    const std::string &dir() const { return dir_; }
    uint32_t segment_key() const { return key_base_; }

    upshm::Upshm_hdr *hdr() const;
    upshm::Upshm_usr *usr(int i) const;
    upshm::Upshm_shv *shv(int i) const;
    upshm::Upshm_syc *syc(int i) const;
    upshm::Upshm_source *source(int i) const;

    // The environment of user `index` (0-based): Strova_Key, Strova_Uid and
    // the caller's extra entries.
    std::vector<std::string> user_environment(int index, const std::vector<std::string> &extra = {}) const;
    // Starts a program as a user; its standard output and error go to
    // "<dir>/out<index>" and "<dir>/err<index>".
    pid_t start_user(const std::string &program, const std::string &argv0, int index,
                     const std::vector<std::string> &args = {}, const std::vector<std::string> &extra_env = {});
    // The next index on the treq pipe; -1 when none came within `limit_ms`
    // (a bound against hangs, not a timing check).
    int read_request(int limit_ms = 30000);
    bool request_pending();
    // Writes the assignment code (and the field it uses) and releases the user.
    void assign(int user, int code, int32_t value = 0);
    void release(int user);
    int semaphore(int user) const;
    int shv_semaphore(int record) const;
    // Waits for the user process to end; its exit status, or 128 + signal.
    int wait_exit(pid_t pid);
    // Removes the segment and the sets as a master that ends would.
    void remove_ipc();
    std::string slurp(const std::string &name) const;

private:
    bool ok_ = false;
    std::string dir_;
    IpcKeySlot slot_;
    uint32_t key_base_ = 0;
    int shm_id_ = -1;
    int user_set_ = -1;
    int shv_set_ = -1;
    int treq_[2] = {-1, -1};
    unsigned char *base_ = nullptr;
    upshm::AreaOffsets offsets_{};
    std::vector<pid_t> children_;
};
