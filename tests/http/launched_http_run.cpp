// Launched runs of HTTP users (see launched_http_run.h). Each run has a
// private IPC key base (ZR_MASTER_IPC_KEY_BASE) and its own folders for
// pipes and temporary files, so runs side by side never meet.
#include "tests/http/launched_http_run.h"

#include <dirent.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "runmaster/run/runsegment/run_segment_layout.h"
#include "tests/fixtures/host_standin/description_parser.h"
#include "tests/fixtures/host_standin/launch_session.h"

namespace {

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void link_entries(const std::string &from, const std::string &to, const std::string &except) {
    DIR *dir = opendir(from.c_str());
    if (dir == nullptr) return;
    while (dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name == except) continue;
        if (symlink((from + "/" + name).c_str(), (to + "/" + name).c_str()) != 0) continue;
    }
    closedir(dir);
}

std::string quoted(const std::string &text) { return "'" + text + "'"; }

}  // namespace

LaunchedHttpRun::LaunchedHttpRun() {
    const char *root = std::getenv("VELM_ZRHOME");
    staged_ = root != nullptr && *root != '\0' ? root : HTTP_RUN_STAGED_ROOT;
    char pattern[] = "/tmp/http-run-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        setup_error_ = "cannot make a temporary folder";
        return;
    }
    folder_ = pattern;
    for (const char *dir : {"pipes", "tmp", "root", "root/bin", "root/bin/NO_EMUL", "run", "run/results", "run/win32"})
        mkdir((folder_ + "/" + dir).c_str(), 0700);
    // The users run "VUbin_dir/NO_EMUL/vuplayer": an install root of links
    // to the staged one, with that folder added.
    link_entries(staged_, folder_ + "/root", "bin");
    link_entries(staged_ + "/bin", folder_ + "/root/bin", "");
    if (symlink((staged_ + "/bin/vuplayer").c_str(), (folder_ + "/root/bin/NO_EMUL/vuplayer").c_str()) != 0)
        setup_error_ = "cannot link the player into the run's install root";
    base_ = 0x2c000000u + (static_cast<uint32_t>(getpid()) % 512u) * 0x80000u;
    remove_keys();  // what a killed earlier run may have left
}

LaunchedHttpRun::~LaunchedHttpRun() {
    remove_keys();
    if (!folder_.empty()) std::system(("rm -rf " + quoted(folder_)).c_str());
}

std::string LaunchedHttpRun::compile(const std::string &name, const std::string &source) {
    const std::string base = run_dir() + "/win32/" + name;
    std::ofstream(base + ".s") << source;
    const std::string command = quoted(staged_ + "/bin/vucomp") + " -o " + quoted(base + ".vux") + " -O " +
                                quoted(base + ".xuv") + " " + quoted(base + ".s") + " > " +
                                quoted(folder_ + "/vucomp.out") + " 2>&1";
    if (std::system(command.c_str()) == 0) return "";
    std::string out = slurp(folder_ + "/vucomp.out");
    return out.empty() ? "vucomp failed" : out;
}

int LaunchedHttpRun::launch(const std::string &name, int users, int delay_seconds,
                            const std::function<void()> &during, int timeout_seconds) {
    using namespace host_standin;
    const std::string desc = folder_ + "/suite.desc";
    std::ofstream(desc) << "suite revision=12\n"
                           "run RunInitTimeSeconds=60 CleanupTimeSeconds=30 RunDurationSeconds=600\n"
                           "group name=Web users=" << users << " computers=0\n"
                        << "  script name=" << name << " id=" << name << " source=vu-scripts\n"
                        << "  delay seconds=" << delay_seconds << "\n"
                        << "launch letter=L log=" << name << ".tlg dir=results\n"
                           "build name=b folder=f log=l\n"
                           "paths project=. testdatastore=. scripts=. datapools=. scriptdatastore=.\n"
                           "suite_uid uid=web\n"
                           "source uid=vu-scripts datapath=. type_uid=vu type_name=VU adapter=vu kind=2\n";
    Description d;
    ParseError e;
    if (!read_description_file(desc, &d, &e)) {
        error_ = e.text();
        return -1;
    }
    char base[32];
    std::snprintf(base, sizeof base, "0x%08x", base_);
    // The suite's conversion gives every user the null server: a SERVER
    // line of its own, on which the web driver is loaded on demand.
    LaunchRunOptions o;
    o.runmaster = folder_ + "/root/bin/runmaster";
    o.folder = run_dir();
    o.arguments = {"-l", "master.log", "-n", std::to_string(users), "-C", "5"};
    o.environment = {{"VELM_ZRHOME", folder_ + "/root"},
                     {"ZR_PIPE_DIR", folder_ + "/pipes"},
                     {"TMPDIR", folder_ + "/tmp"},
                     {"ZR_MASTER_IPC_KEY_BASE", base}};
    o.stdout_path = run_dir() + "/stdout";
    o.stderr_path = run_dir() + "/stderr";
    o.timeout_seconds = timeout_seconds;
    LaunchRunResult r;
    if (during) {
        std::thread runner([&] { r = run_launch(d, o); });
        during();
        runner.join();
    } else {
        r = run_launch(d, o);
    }
    error_ = r.error;
    return r.error.empty() ? r.status : -1;
}

std::vector<pid_t> LaunchedHttpRun::wait_for_delaying_users(int users, int seconds) const {
    for (int tries = 0; tries < seconds * 20; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        int id = shmget(static_cast<key_t>(base_), 0, 0);
        if (id < 0) continue;
        struct shmid_ds ds;
        if (shmctl(id, IPC_STAT, &ds) != 0 || ds.shm_segsz < sizeof(upshm::Upshm_hdr)) continue;
        void *at = shmat(id, nullptr, SHM_RDONLY);
        if (at == reinterpret_cast<void *>(-1)) continue;
        const auto *hdr = static_cast<const upshm::Upshm_hdr *>(at);
        std::vector<pid_t> pids;
        const int64_t listed = hdr->users;
        if (listed == users &&
            sizeof(upshm::Upshm_hdr) + static_cast<uint64_t>(listed) * sizeof(upshm::Upshm_usr) <= ds.shm_segsz) {
            const auto *usr = reinterpret_cast<const upshm::Upshm_usr *>(static_cast<const char *>(at) +
                                                                         sizeof(upshm::Upshm_hdr));
            for (int64_t i = 0; i < listed; ++i)
                if (usr[i].pid > 1 && usr[i].state == 3 && usr[i].assignment == upshm::ASSIGN_DELAY)
                    pids.push_back(usr[i].pid);
        }
        shmdt(at);
        if (static_cast<int>(pids.size()) == users) return pids;
    }
    return {};
}

int LaunchedHttpRun::resprep(std::vector<std::string> args) const {
    const std::string program = staged_ + "/bin/resprep";
    args.insert(args.begin(), program);
    const std::string dir = run_dir();
    std::remove((dir + "/channel").c_str());  // the channel appends
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(120);
        std::vector<std::string> env_texts{"PIPEPATH=" + dir + "/channel", "TZ=UTC", "VELM_ZRHOME=" + staged_};
        std::vector<char *> env;
        for (std::string &text : env_texts) env.push_back(text.data());
        env.push_back(nullptr);
        if (!std::freopen((dir + "/resprep.out").c_str(), "w", stdout) ||
            !std::freopen((dir + "/resprep.err").c_str(), "w", stderr))
            _exit(121);
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execve(program.c_str(), argv.data(), env.data());
        _exit(122);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string LaunchedHttpRun::read(const std::string &run_relative_path) const {
    return slurp(run_dir() + "/" + run_relative_path);
}

std::string LaunchedHttpRun::user_output(int user) const {
    char name[32];
    std::snprintf(name, sizeof name, "results/o%03d", user);
    return read(name);
}

std::vector<key_t> LaunchedHttpRun::keys() const {
    std::vector<key_t> k;
    for (uint32_t kind = 0; kind < 5; ++kind) k.push_back(static_cast<key_t>(base_ + kind * 0x10000u));
    k.push_back(static_cast<key_t>(base_ + 0x10000u + upshm::kUserSemaphoreSetKeyStep));
    return k;
}

void LaunchedHttpRun::remove_keys() const {
    for (key_t key : keys()) {
        int id = shmget(key, 0, 0);
        if (id >= 0) shmctl(id, IPC_RMID, nullptr);
        id = semget(key, 0, 0);
        if (id >= 0) semctl(id, 0, IPC_RMID);
    }
}

long pss_kb(const std::vector<pid_t> &pids) {
    long total = 0;
    for (pid_t pid : pids) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string line;
        bool found = false;
        while (std::getline(in, line))
            if (line.rfind("Pss:", 0) == 0) {
                total += std::strtol(line.c_str() + 4, nullptr, 10);
                found = true;
                break;
            }
        if (!found) return -1;
    }
    return total;
}

std::string http_loop_script(const std::string &address, const std::string &path, int body_bytes, int loops) {
    const std::string request = "\"GET " + path + " HTTP/1.1\\r\\nHost: localhost\\r\\n\\r\\n\"";
    return "{\n"
           "    int conn, i, r, ok, start;\n"
           "    ok = 1;\n"
           "    start = time();\n"
           "    conn = http_request [\"first\"] \"" + address + "\", " + request + ";\n"
           "    set Server_connection = conn;\n"
           "    i = 0;\n"
           "    while (i < " + std::to_string(loops) + ") {\n"
           "        if (i > 0)\n"
           "            http_request [\"again\"] " + request + ";\n"
           "        i = i + 1;\n"
           "        r = http_header_recv [\"head\"] 200;\n"
           "        ok = ok && r;\n"
           "        r = http_nrecv [\"body\"] " + std::to_string(body_bytes) + ";\n"
           "        ok = ok && r;\n"
           "    }\n"
           "    printf(\"requests %d ok %d loop %d %d\\n\", " + std::to_string(loops) + ", ok, start, time());\n"
           "}\n";
}
