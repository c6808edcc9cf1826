// The staged vuplayer run as the run master runs a user: the command-line
// usage error, a device line it cannot drive, scripts run one after the
// other, a missing object file, termination signals ending a script that
// never stops, and the user directory and files made ready at start-up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/vu_object_builder.h"
#include "formats/vu/vu_opcodes.h"
#include "vuplayer/engine/values/vu_variable.h"

extern char **environ;

namespace {

struct ProgramRun {
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
};

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class VuplayerProgram : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vuplayer_system_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Starts the program with argv[0] "VUi"; `stop` runs while it is alive.
    ProgramRun run(const std::vector<std::string> &args, void (*stop)(pid_t) = nullptr) {
        std::vector<std::string> all = {"VUi"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        std::string out = dir_ + "/stdout", err = dir_ + "/stderr";
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        ProgramRun result;
        int rc = posix_spawn(&pid, VUPLAYER_PROGRAM, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return result;
        if (stop != nullptr) stop(pid);
        int status = 0;
        waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = slurp(out);
        result.err = slurp(err);
        return result;
    }

    // A script that prints the number and ends.
    std::string print_script(const std::string &name, int32_t value) {
        VuObjectBuilder b;
        uint32_t constant = b.add_constant(value);
        b.emit(OP_push_constant, {constant});
        b.emit(OP_print_int);
        b.emit(OP_end);
        std::string path = dir_ + "/" + name;
        b.write(path);
        return path;
    }

    std::string dir_;
};

const char *const USAGE_START = "usage: VUi [-VTqrz] [-d dir] [-B buf_size] [-l line]";

// Waits (up to 30 s) until the player has taken the signal over: its main
// thread blocks it for the signal thread ("SigBlk" in /proc). Before that
// the signal's default action would end the process.
bool taken_over(pid_t pid, int signal_number) {
    const unsigned long long bit = 1ull << (signal_number - 1);
    for (int i = 0; i < 3000; ++i) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigBlk:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) & bit) != 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(VuplayerProgram, UsageErrorEndsTheUserWithStatusMinusOne) {
    ProgramRun r = run({"-u", "10000", "-k"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err.rfind("VUi: fatal user argument parsing error: \nVUP-36-135: "
                          "\t-u uid: user id must be between 0 - 9999\n",
                          0),
              0u)
        << r.err;
    EXPECT_NE(r.err.find(USAGE_START), std::string::npos);
}

TEST_F(VuplayerProgram, TerminalDeviceLineStopsAtStartUp) {
    ProgramRun r = run({"-u", "7", "-d", dir_, "-l", "5"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err,
              "VUi #007: fatal program initialization error: \n"
              "VUP-39-242: device line /dev/tty5 of type 1 cannot be prepared\n");
}

TEST_F(VuplayerProgram, NpiLineSpeedMustBeInTheBaudTable) {
    ProgramRun r = run({"-d", dir_, "-l", "x", "-b", "9601", "-D", "NPI"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err,
              "VUi: fatal program initialization error: \n"
              "VUP-39-251: baud rate 9601 of device line 1 is not supported\n");
}

TEST_F(VuplayerProgram, ScriptsRunInOrderAndTheUserIsLogged) {
    std::string first = print_script("one.vux", 11);
    std::string second = print_script("two.vux", 22);
    ProgramRun r = run({"-u", "3", "-d", dir_, first, second});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "11 22 ");
    struct stat log;
    EXPECT_EQ(stat((dir_ + "/u003").c_str(), &log), 0);
}

// A script compiled by vucomp runs: recursion, a two-dimensional array,
// string building, loops with break and continue, print.
TEST_F(VuplayerProgram, ScriptCompiledByVucompRuns) {
    std::string source = dir_ + "/calc.s";
    std::ofstream(source) << "func fact(n)\nint n;\n{\n  if (n <= 1) return 1;\n"
                             "  return n * fact(n - 1);\n}\n"
                             "proc put_line(s)\nstring s;\n{\n  print s, \"\\n\";\n}\n"
                             "{\n  int a[3][4], i, j;\n  string t;\n"
                             "  for (i = 0; i < 3; i++)\n    for (j = 0; j < 4; j++)\n"
                             "      a[i][j] = i * 10 + j;\n"
                             "  t = \"x\";\n  i = 0;\n  while (1) {\n    i++;\n"
                             "    if (i > 5) break;\n    if (i == 2) continue;\n"
                             "    t = t + \"y\";\n  }\n"
                             "  put_line(t);\n  print fact(10), a[2][3];\n}\n";
    std::string object = dir_ + "/calc.vux";
    std::string command =
        std::string(VUCOMP_PROGRAM) + " -o '" + object + "' '" + source + "' 2> '" + dir_ + "/vucomp.err'";
    ASSERT_EQ(std::system(command.c_str()), 0) << slurp(dir_ + "/vucomp.err");
    ProgramRun r = run({"-d", dir_, object});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "xyyyy \n 3628800 23 ");
}

TEST_F(VuplayerProgram, MissingObjectFileIsAnErrorOfScriptInitialization) {
    ProgramRun r = run({"-u", "12", "-d", dir_, dir_ + "/absent.vux"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err.rfind("VUi #012: fatal ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" script initialization error: \n"), std::string::npos) << r.err;
}

TEST_F(VuplayerProgram, RuntimeErrorNamesTheScriptAndSourceLine) {
    // 7 / 0 on source line 3 of calc.s.
    VuObjectBuilder b;
    uint32_t seven = b.add_constant(7);
    uint32_t zero = b.add_constant(0);
    b.emit(OP_push_constant, {seven});
    b.emit(OP_push_constant, {zero});
    b.emit(OP_div);
    b.emit(OP_pop);
    b.emit(OP_end);
    vuobj::DualBytes &lines = b.contents().line_table;
    lines.u32(0), lines.text("calc.s");
    lines.u32(2), lines.u32(8);
    lines.u32(3), lines.u32(20);
    lines.u32(4), lines.u32(28);
    std::string path = dir_ + "/calc.vux";
    b.write(path);
    ProgramRun r = run({"-u", "5", "-d", dir_, path});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err,
              "VUi #005: fatal user runtime error: " + path + ": calc.s, line 3\n\tVUP-36-064: division by zero\n");
}

TEST_F(VuplayerProgram, InterruptEndsARunningScriptWithTheSignalNumber) {
    // while (1) {}
    VuObjectBuilder b;
    uint32_t one = b.add_constant(1);
    b.emit(OP_while_loop, {24, 28});
    b.emit(OP_push_constant, {one});
    b.emit(OP_end);
    b.emit(OP_end);  // the body, at 24
    b.emit(OP_end);  // after the loop, at 28
    std::string path = dir_ + "/forever.vux";
    b.write(path);
    ProgramRun r = run({"-d", dir_, path}, [](pid_t pid) {
        if (taken_over(pid, SIGINT)) kill(pid, SIGINT);
    });
    EXPECT_EQ(r.status, SIGINT) << r.err;
    EXPECT_EQ(r.err, "");
    // The run master's terminate signal ends the user the same way. Of two
    // termination signals the one taken first gives the status; the user
    // ends once.
    r = run({"-d", dir_, path}, [](pid_t pid) {
        if (taken_over(pid, SIGTERM)) kill(pid, SIGTERM);
    });
    EXPECT_EQ(r.status, SIGTERM) << r.err;
    EXPECT_EQ(r.err, "");
    r = run({"-d", dir_, path}, [](pid_t pid) {
        if (!taken_over(pid, SIGQUIT) || !taken_over(pid, SIGHUP)) return;
        kill(pid, SIGQUIT);
        kill(pid, SIGHUP);
    });
    EXPECT_TRUE(r.status == SIGQUIT || r.status == SIGHUP) << r.status << r.err;
    EXPECT_EQ(r.err, "");
}

// Kills the player when it has not ended within the bound (against hangs);
// leaves its end to the caller's wait.
void end_within(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 100; ++i) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
}

// A corrupt code word that hands an integer to the string concatenation
// where the loader sees it stops the user before the script runs; where it
// cannot see it (a function's result), the memory fault stops the user with
// program error 2, and the process ends at once with its log.
TEST_F(VuplayerProgram, CorruptCodeWordIsRefusedByTheLoader) {
    VuObjectBuilder b;
    uint32_t page_address = b.add_constant(4096);
    uint32_t text = b.add_string("text");
    b.emit(OP_push_constant, {page_address});
    b.emit(OP_push_symbol, {text});
    b.emit(OP_concat);
    b.emit(OP_print_string);
    b.emit(OP_end);
    const std::string path = dir_ + "/corrupt.vux";
    b.write(path);
    ProgramRun r = run({"-u", "9", "-d", dir_, path}, [](pid_t pid) { end_within(pid, 30); });
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err,
              "VUi #009: fatal program script initialization error: \nVUP-39-214: the instruction at code "
              "offset 16 (concat) is handed an integer for a string in object file " +
                  path + "\n");
}

TEST_F(VuplayerProgram, MemoryFaultInAScriptIsProgramErrorTwo) {
    VuObjectBuilder b;
    // An aligned address in the first page: the read faults.
    uint32_t page_address = b.add_constant(4096);
    uint32_t number = b.add_routine("number", VU_VAR_FUNCTION, 0, 0);
    b.emit(OP_push_constant, {page_address});
    b.emit(OP_return_value);
    b.emit(OP_end);
    uint32_t text = b.add_string("text");
    uint32_t main = b.emit(OP_push_symbol, {text});
    b.emit(OP_call_proc, {number, 0});
    b.emit(OP_concat);
    b.emit(OP_print_string);
    b.emit(OP_end);
    b.set_entry(main);
    const std::string path = dir_ + "/fault.vux";
    b.write(path);
    ProgramRun r = run({"-u", "9", "-d", dir_, path}, [](pid_t pid) { end_within(pid, 30); });
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("VUi #009: fatal program runtime error: " + path + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("VUP-39-002: "), std::string::npos) << r.err;
    struct stat log;
    EXPECT_EQ(stat((dir_ + "/u009").c_str(), &log), 0);
}

// The user directory is made ready at start-up, before the event log is
// opened in it: a missing one is made (for the owner only), a file in its
// place and a directory that cannot be made stop the user.
TEST_F(VuplayerProgram, UserDirectoryIsPreparedAtStartUp) {
    const std::string script = print_script("one.vux", 11);
    std::ofstream(dir_ + "/plain") << "not a directory\n";
    struct DirCase {
        std::string dir;
        int status;
        std::string err;
    } cases[] = {
        {dir_ + "/new", 0, ""},
        {dir_ + "/plain", 255,
         "VUi: fatal user initialization error: \nVUP-36-216: the user directory " + dir_ +
             "/plain is not a directory\n"},
        {dir_ + "/missing/new", 255,
         "VUi: fatal system initialization error: \nVUP-38-088: cannot create the user directory " + dir_ +
             "/missing/new, No such file or directory\n"},
    };
    for (const DirCase &c : cases) {
        ProgramRun r = run({"-d", c.dir, script});
        EXPECT_EQ(r.status, c.status) << c.dir;
        EXPECT_EQ(r.err, c.err) << c.dir;
    }
    struct stat info;
    ASSERT_EQ(stat((dir_ + "/new").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(stat((dir_ + "/new/u000").c_str(), &info), 0);  // its log
}

// With "-r" the user's output and error go to its files in the user
// directory from the first "-r" on: also an error of the options read after it.
TEST_F(VuplayerProgram, RedirectionTakesTheUserFilesFromTheStart) {
    const std::string script = print_script("one.vux", 11);
    const std::string user_dir = dir_ + "/new";
    ProgramRun r = run({"-d", user_dir, "-r", script});
    EXPECT_EQ(r.status, 0) << slurp(user_dir + "/e000");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(slurp(user_dir + "/o000"), "11 ");
    r = run({"-d", user_dir, "-r", "-u", "10000", script});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(slurp(user_dir + "/e000").rfind("VUi: fatal user argument parsing error: \nVUP-36-135: ", 0), 0u)
        << slurp(user_dir + "/e000");
}

}  // namespace
