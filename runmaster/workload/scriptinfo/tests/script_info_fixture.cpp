// The script information test fixture.
#include "runmaster/workload/scriptinfo/tests/script_info_fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/workload/adapters/tsea_adapters.h"
#include "runmaster/workload/grammar/wdl_parser.h"
#include "runmaster/workload/launchfile/launch_settings.h"
#include "runmaster/workload/reader/workload_reader.h"
#include "runmaster/workload/scriptinfo/script_info.h"

extern char **environ;

void ScriptInfoTest::SetUp() {
    WdlTest::SetUp();
    char pattern[] = "/tmp/scriptinfo-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    setenv("TMPDIR", dir_.c_str(), 1);
    start_over();
}

void ScriptInfoTest::TearDown() {
    reset_script_info_for_tests();
    reset_install_registry();
    reset_tsea_adapters_for_tests();
    reset_launch_settings();
    reset_workload_reader_for_tests();
    if (chdir(cwd_.c_str()) != 0) ADD_FAILURE() << "chdir back";
    unsetenv("TMPDIR");
    std::system(("rm -rf " + dir_).c_str());
    WdlTest::TearDown();
}

void ScriptInfoTest::start_over() {
    reset_script_info_for_tests();
    reset_install_registry();
    reset_tsea_adapters_for_tests();
    reset_launch_settings();
    reset_workload_reader_for_tests();
    reset_master_settings_for_tests();
    clear_wdl_workload();
    restart({});
}

std::string ScriptInfoTest::compile(const std::string &id, const std::string &source) {
    std::filesystem::create_directories(std::filesystem::path(dir_ + "/" + id).parent_path());
    std::ofstream(dir_ + "/" + id + ".s") << source;
    const char *root = std::getenv("VELM_ZRHOME");
    if (root == nullptr) {
        ADD_FAILURE() << "VELM_ZRHOME is not set";
        return "";
    }
    std::string program = std::string(root) + "/bin/vucomp";
    std::string object = dir_ + "/" + id + ".vux";
    std::string path = std::string("PATH=") + root + "/bin:/usr/bin:/bin";
    std::string tmp = "TMPDIR=" + dir_;
    std::string home = std::string("VELM_ZRHOME=") + root;
    std::vector<std::string> args = {"vucomp", "-o", object, dir_ + "/" + id + ".s"};
    std::vector<char *> argv, envp;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string *e : {&path, &tmp, &home}) envp.push_back(e->data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, (dir_ + "/" + id + ".err").c_str(), O_WRONLY | O_CREAT, 0600);
    pid_t pid;
    int status = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        ADD_FAILURE() << "vucomp failed: " << read_text(dir_ + "/" + id + ".err");
    return object;
}

int ScriptInfoTest::vu_script(const std::string &id, const std::string &name) {
    ScriptSource *source = find_source("vu-src");
    if (source == nullptr) {
        source = &add_source("vu-src", "win32", "vu-type", "VU", "", 2, "");
        source->datapath = dir_;
    }
    return add_test_script(source->number, id, name.empty() ? id : name, -1, -1, false);
}

std::string ScriptInfoTest::examine(int n) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    try {
        testscript_info(n);
    } catch (...) {
        out_ = testing::internal::GetCapturedStdout();
        last_output_ = testing::internal::GetCapturedStderr();
        throw;
    }
    out_ = testing::internal::GetCapturedStdout();
    last_output_ = testing::internal::GetCapturedStderr();
    return last_output_;
}

std::string ScriptInfoTest::read_text(const std::string &path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<uint8_t> file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

uint32_t word_of(const std::vector<uint8_t> &bytes, std::size_t at) {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

void set_word(std::vector<uint8_t> &bytes, std::size_t at, uint32_t value) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(value >> (8 * k));
}
