// The fake run master of the attached-user tests.
#include "platform/vusvc/tests/fake_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// Plays the run master for user processes under test: the constructor lays out a shared memory
// area, two semaphore sets, a request pipe and a results folder, and start_user launches a program
// whose environment names the key and the user number. A request arrives on the pipe as a user
// index; assign writes the answer into that user's record and then opens the user's semaphore. The
// record getters point straight into the mapped area, so both sides see the same state. The
// destructor ends the children before it removes what they share.
extern char **environ;

namespace {

// Added to the key base, so one slot yields three keys: the base for the memory and one for each
// semaphore set.
constexpr uint32_t kUserSetDelta = 0x10000;
constexpr uint32_t kShvSetDelta = 0x20000;

// A text too long for its field is cut, and the field still ends in a NUL.
void copy_text(char *to, std::size_t size, const std::string &from) { std::snprintf(to, size, "%s", from.c_str()); }

}  // namespace

// A step that fails returns before ok_ is set at the end, and the destructor releases what was
// made until then.
FakeRun::FakeRun(const FakeRunShape &shape) {
    char pattern[] = "/tmp/vusvc-run-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    upshm::AreaCounts counts;
    counts.users = static_cast<uint32_t>(shape.users);
    counts.sync_points = static_cast<uint32_t>(shape.sync_point_users.size());
    counts.datapools = static_cast<uint32_t>(shape.datapools.size());
    // Sync points and datapools each take a record behind the declared variables. With 3
    // variables, 2 sync points and 1 datapool there are 6: records 0-2, 3-4 and 5.
    counts.shv_records = static_cast<uint32_t>(shape.shared_variables) + counts.sync_points + counts.datapools;
    counts.test_scripts = static_cast<uint32_t>(shape.scripts.size());
    counts.sources = 1;
    counts.hosts = 1;
    offsets_ = upshm::area_offsets(counts);
    // The keys of a slot claimed for this run; what a killed earlier holder
    // of the slot left there is removed first.
    key_base_ = slot_.base();
    if (key_base_ == 0) return;
    for (uint32_t delta : {0u, kUserSetDelta, kShvSetDelta}) remove_ipc_objects(static_cast<key_t>(key_base_ + delta));
    // IPC_EXCL makes the call fail if the key is still taken, instead of joining someone else's
    // segment.
    shm_id_ = shmget(static_cast<key_t>(key_base_), offsets_.used_size, IPC_CREAT | IPC_EXCL | 0600);
    if (shm_id_ < 0) return;
    void *base = shmat(shm_id_, nullptr, 0);
    // shmat reports failure as -1, not null. base_ is set only after this test, so the
    // destructor's null check holds.
    if (base == reinterpret_cast<void *>(-1)) return;
    base_ = static_cast<unsigned char *>(base);
    std::memset(base_, 0, offsets_.used_size);
    user_set_ = semget(static_cast<key_t>(key_base_ + kUserSetDelta), shape.users, IPC_CREAT | IPC_EXCL | 0600);
    if (user_set_ < 0) return;
    // A new set of zero semaphores is an error, so a run without such records gets no set.
    if (counts.shv_records > 0) {
        shv_set_ = semget(static_cast<key_t>(key_base_ + kShvSetDelta), static_cast<int>(counts.shv_records),
                          IPC_CREAT | IPC_EXCL | 0600);
        if (shv_set_ < 0) return;
        // A value of 1 lets one taker in at once. The user set gets no such start value; release()
        // sets it when an answer is ready.
        for (uint32_t i = 0; i < counts.shv_records; ++i) semctl(shv_set_, static_cast<int>(i), SETVAL, 1);
    }
    if (pipe(treq_) != 0) return;
    // Children inherit only the write end. It keeps its descriptor number across the spawn, which
    // is why the header can pass the number on as treq_write_fd.
    fcntl(treq_[0], F_SETFD, FD_CLOEXEC);

    upshm::Upshm_hdr *h = hdr();
    h->users = h->users_again = shape.users;
    h->run_state = upshm::RUN_RUN;
    h->shv_records = static_cast<int32_t>(counts.shv_records);
    h->declared_shared_variables = shape.shared_variables;
    h->sync_points = static_cast<int32_t>(counts.sync_points);
    h->datapools = static_cast<int32_t>(counts.datapools);
    h->test_scripts = static_cast<int32_t>(counts.test_scripts);
    h->sources = 1;
    h->string_pool_bytes = static_cast<int32_t>(offsets_.string_pool_bytes);
    h->treq_write_fd = treq_[1];
    h->reserved68 = -1;
    h->master_pid = getpid();
    h->user_semaphore_key = static_cast<int32_t>(key_base_ + kUserSetDelta);
    h->shv_semaphore_key = static_cast<int32_t>(key_base_ + kShvSetDelta);
    h->agents = h->accounting_servers = 0;
    copy_text(h->results_dir, sizeof h->results_dir, dir_);
    copy_text(h->attached_results_dir, sizeof h->attached_results_dir, dir_);
    for (int i = 0; i < shape.users; ++i) {
        upshm::Upshm_usr *u = usr(i);
        u->state = upshm::kUserStateNotStarted;
        u->error_offset = -1;
        u->delay = -1;
        u->shv_wait_next = -1;
        u->test_script = -1;
        u->test_case = -1;
        u->userlist_name = u->userlist_position = 0xFFFF;
        // Indexes count from 0 and user_number from 1, so user 0 is number 1, matching the
        // Strova_Uid that user_environment gives.
        u->user_index = u->user_index2 = static_cast<uint16_t>(i);
        u->user_number = static_cast<uint16_t>(i + 1);
        u->transactor = -1;
    }
    for (uint32_t i = 0; i < counts.shv_records; ++i) {
        shv(static_cast<int>(i))->word4 = -1;
        shv(static_cast<int>(i))->word8 = -1;
    }
    for (std::size_t k = 0; k < shape.sync_point_users.size(); ++k) {
        upshm::Upshm_syc *s = syc(static_cast<int>(k));
        s->users = static_cast<uint16_t>(shape.sync_point_users[k]);
        s->shv_index = shape.shared_variables + static_cast<int>(k);
        s->transactor = -1;
        copy_text(s->name, sizeof s->name, "sp" + std::to_string(k));
    }
    auto *dpl = reinterpret_cast<upshm::Upshm_dpl *>(base_ + offsets_.dpl);
    for (std::size_t k = 0; k < shape.datapools.size(); ++k) {
        dpl[k].access_flags = 0x4;
        // Behind the variables and the sync points, in the order in which shv_records was added
        // up.
        dpl[k].shv_index = shape.shared_variables + static_cast<int>(counts.sync_points + k);
        copy_text(dpl[k].name, sizeof dpl[k].name, shape.datapools[k]);
        copy_text(dpl[k].file_base, sizeof dpl[k].file_base, shape.datapools[k]);
        shv(dpl[k].shv_index)->value = -1;
    }
    auto *ts = reinterpret_cast<upshm::Upshm_ts *>(base_ + offsets_.ts);
    for (std::size_t k = 0; k < shape.scripts.size(); ++k) copy_text(ts[k].name, sizeof ts[k].name, shape.scripts[k]);
    copy_text(source(0)->suffix, sizeof source(0)->suffix, "vux");
    copy_text(source(0)->datapath, sizeof source(0)->datapath, dir_);
    source(0)->option_offset = -1;
    ok_ = true;
}

FakeRun::~FakeRun() {
    // Killed and reaped first, so that no child still uses the memory, the semaphores or the
    // folder when they go.
    for (pid_t pid : children_) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    remove_ipc();
    // A removed segment stays mapped until its last detach, so detaching after the removal is in
    // order.
    if (base_ != nullptr) shmdt(base_);
    for (int fd : treq_)
        if (fd >= 0) close(fd);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

void FakeRun::remove_ipc() {
    if (shm_id_ >= 0) shmctl(shm_id_, IPC_RMID, nullptr);
    if (user_set_ >= 0) semctl(user_set_, 0, IPC_RMID);
    if (shv_set_ >= 0) semctl(shv_set_, 0, IPC_RMID);
    // With the ids back at -1 a second call does nothing, so the destructor may follow an earlier
    // removal.
    shm_id_ = user_set_ = shv_set_ = -1;
}

upshm::Upshm_hdr *FakeRun::hdr() const { return reinterpret_cast<upshm::Upshm_hdr *>(base_); }
// The getters step in whole records from the start of their table and check no bounds: the index
// must fit the shape given to the constructor.
upshm::Upshm_usr *FakeRun::usr(int i) const { return reinterpret_cast<upshm::Upshm_usr *>(base_ + offsets_.users) + i; }
upshm::Upshm_shv *FakeRun::shv(int i) const { return reinterpret_cast<upshm::Upshm_shv *>(base_ + offsets_.shv) + i; }
upshm::Upshm_syc *FakeRun::syc(int i) const { return reinterpret_cast<upshm::Upshm_syc *>(base_ + offsets_.syc) + i; }
upshm::Upshm_source *FakeRun::source(int i) const {
    return reinterpret_cast<upshm::Upshm_source *>(base_ + offsets_.source) + i;
}

// The child's environment is built from nothing: key, user number, and four names passed on only
// if they are set here.
std::vector<std::string> FakeRun::user_environment(int index, const std::vector<std::string> &extra) const {
    std::vector<std::string> env = {"Strova_Key=" + std::to_string(key_base_),
                                    "Strova_Uid=" + std::to_string(index + 1)};
    for (const char *name : {"PATH", "VELM_ZRHOME", "ASAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char *value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    // An extra entry replaces the fixture's entry of the same name.
    for (const std::string &entry : extra) {
        // The name keeps its '=', so "A=" does not match "AB=". An entry must contain one:
        // otherwise npos + 1 is 0 and the empty name matches the whole list.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(env, [&](const std::string &e) { return e.rfind(name, 0) == 0; });
        env.push_back(entry);
    }
    return env;
}

pid_t FakeRun::start_user(const std::string &program, const std::string &argv0, int index,
                          const std::vector<std::string> &args, const std::vector<std::string> &extra_env) {
    std::vector<std::string> all = {argv0};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers lead into the strings of all, which must stay unchanged until the spawn. The
    // null ends the array, as it does for envp.
    std::vector<char *> argv;
    for (std::string &a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = user_environment(index, extra_env);
    std::vector<char *> envp;
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output goes to out<index> and err<index>, which slurp can read back; starting the same index
    // again empties them.
    const std::string out = dir_ + "/out" + std::to_string(index);
    const std::string err = dir_ + "/err" + std::to_string(index);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // posix_spawn returns an error number and may leave pid undefined, so a failure is turned into
    // -1 here.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid > 0) {
        children_.push_back(pid);
        usr(index)->pid = pid;
    }
    return pid;
}

// Gives the 0-based index of the asking user, or -1 on a time-out, an error or a short read. A
// signal restarts the wait with the full limit.
int FakeRun::read_request(int limit_ms) {
    pollfd p{treq_[0], POLLIN, 0};
    int n;
    do n = poll(&p, 1, limit_ms);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return -1;
    uint16_t index = 0;
    if (read(treq_[0], &index, sizeof index) != static_cast<ssize_t>(sizeof index)) return -1;
    return index;
}

// A zero time-out makes this a look only; the request stays in the pipe for read_request.
bool FakeRun::request_pending() {
    pollfd p{treq_[0], POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

// The code decides which field takes the value: code 5 with 2 sets test_script to 2, code 11 with
// 500 sets delay to 500. For codes outside the ranges below the value is not stored.
void FakeRun::assign(int user, int code, int32_t value) {
    upshm::Upshm_usr *u = usr(user);
    // Cleared first, so that a script from an earlier assignment does not remain beside a delay or
    // a sync point.
    u->test_script = -1;
    if (code >= 1 && code <= 9)
        u->test_script = value;
    else if (code >= 10 && code <= 12)
        u->delay = value;
    else if (code == 13)
        u->sync_point = static_cast<uint16_t>(value);
    else if (code == 16)
        u->test_case = value;
    u->assignment = static_cast<uint8_t>(code);
    // Must come last: the user may read its record as soon as the semaphore opens.
    release(user);
}

// Sets the value to 1 instead of adding to it, so repeated releases do not pile up.
void FakeRun::release(int user) { semctl(user_set_, user, SETVAL, 1); }

int FakeRun::semaphore(int user) const { return semctl(user_set_, user, GETVAL); }

int FakeRun::shv_semaphore(int record) const { return semctl(shv_set_, record, GETVAL); }

// Blocks until the child ends. Death by a signal gives 128 plus its number, as in a shell: SIGKILL
// (9) gives 137.
int FakeRun::wait_exit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // The system may reuse a reaped pid, so the destructor must no longer signal it.
    std::erase(children_, pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Reads a file of the run's folder as raw bytes; a file that cannot be opened gives an empty text.
std::string FakeRun::slurp(const std::string &name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
