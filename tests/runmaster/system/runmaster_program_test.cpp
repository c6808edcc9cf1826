// Runs the staged runmaster in a private folder and checks what it leaves:
// the exit status, standard output and error, the master log, that no
// temporary preprocessor output survives and that no IPC object of the run
// stays behind (each run gets a private IPC key base).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/fixtures/launched_run/run_ipc.h"

namespace {

// Forks a real runmaster process for each check and compares its exit status and captured text
// with exact expectations. A test writes its workload files into the fixture's folder, calls run()
// and examines the returned Outcome, often in a loop over a table of cases. The captured output
// files are truncated at each start, so an Outcome holds the text of its own run, while other
// files, such as a master log, stay until TearDown. The folder and the IPC key base come from
// SetUp and are shared by the runs of one test, which therefore go one after another.
struct Outcome {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Googletest builds a fresh fixture for each test, so a test never sees the folder of another one.
class RunmasterProgram : public ::testing::Test {
protected:
    // A fatal assertion here makes googletest skip the test body, so run() is not reached with an
    // empty root_ or folder_. TearDown is still called.
    void SetUp() override {
        // root_ must not be built from a null pointer, which is undefined for std::string, so the
        // check comes before the assignment.
        const char *root = std::getenv("VELM_ZRHOME");
        ASSERT_NE(root, nullptr);
        root_ = root;
        // mkdtemp writes the chosen name over the six X characters, so this has to be a writable
        // array and is copied into folder_ only afterwards.
        char pattern[] = "/tmp/runmaster-system-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        // A subfolder of its own keeps the files made under TMPDIR apart from the workloads and
        // the captured output, so temporaries() can expect an empty listing.
        mkdir(path("tmp").c_str(), 0700);
        // Base 0 stands for "no slot". It is ruled out before remove() goes to work on the keys.
        ASSERT_NE(ipc_.base, 0u) << "no free IPC key slot";
        ipc_.remove();  // what an earlier holder of the slot left
    }
    // Runs after failed tests too. The IPC objects are removed first, because they belong to the
    // system and would outlive both the process and the folder.
    void TearDown() override {
        ipc_.remove();
        std::string command = "rm -rf '" + folder_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    std::string path(const std::string &name) const { return folder_ + "/" + name; }
    // The unnamed stream is closed at the end of the statement, so the text is complete before
    // run() forks. An existing file is replaced, which lets a loop reuse "w.wdl" for each case.
    void write(const std::string &name, const std::string &text) const { std::ofstream(path(name)) << text; }
    // Gives an empty string for a file that does not exist as well as for an empty one, so a test
    // that needs the file must look for some text in it.
    std::string read(const std::string &name) const {
        std::ifstream in(path(name));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The names left in the private temporary folder.
    std::string temporaries() const {
        // The listing is written beside "tmp", not into it, or it would list itself. With -A names
        // starting with a dot are shown as well, so an empty result means an empty folder.
        std::string command = "ls -A '" + path("tmp") + "' > '" + path("ls.out") + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return read("ls.out");
    }

    // Runs runmaster in the folder with the extra environment settings.
    Outcome run(const std::vector<std::string> &args, const std::vector<std::pair<std::string, std::string>> &env = {},
                int pending_signal = 0) const {
        // Owns the characters that argv points to in the child. The first element is only the name
        // the program sees; execv finds the binary through the full path.
        std::vector<std::string> text = {"runmaster"};
        text.insert(text.end(), args.begin(), args.end());
        std::string program = root_ + "/bin/runmaster";
        pid_t child = fork();
        // The child leaves this block by execv or _exit only. It must not return into googletest,
        // which would run the remaining tests twice and flush copied output buffers.
        if (child == 0) {
            // O_TRUNC drops the text of the run before, so repeated runs in one test cannot
            // satisfy each other's checks.
            int out = open(path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = open(path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int in = open("/dev/null", O_RDONLY);
            // After chdir, relative names in the arguments, such as "w.wdl" or "master.log", lie
            // in the folder where write() and read() work. Status 120 marks a failed set-up and
            // differs from the 0, 1 and 255 the tests expect.
            if (chdir(folder_.c_str()) != 0 || out < 0 || err < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
                dup2(err, 2) < 0)
                _exit(120);
            setenv("TMPDIR", path("tmp").c_str(), 1);
            // Settings of the calling shell would change the outcome, so they are cleared first. A
            // test that needs one of them passes it in env.
            unsetenv("ZR_MASTER_DEBUG");
            unsetenv("ZR_MASTER_SHM_KEY");
            unsetenv("ZR_MASTER_VERBOSITY");
            unsetenv("STROVAINVOKE");
            setenv("ZR_MASTER_IPC_KEY_BASE", ipc_.base_text().c_str(), 1);
            // Comes last and overwrites, so a case can replace even the key base set above, as
            // UnusableIpcKeyBaseIsAFatalUserError does.
            for (const auto &[name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            std::vector<char *> argv;
            // execv takes pointers to non-const characters but does not change them, so the cast
            // is sound. The list must end with a null pointer.
            for (const std::string &a : text) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            // A blocked signal stays pending across exec: runmaster starts
            // with it waiting.
            if (pending_signal != 0) {
                sigset_t set;
                sigemptyset(&set);
                sigaddset(&set, pending_signal);
                // Blocking has to come before raise(): an unblocked SIGINT, SIGQUIT or SIGHUP
                // would by default end the child before runmaster is started.
                sigprocmask(SIG_BLOCK, &set, nullptr);
                raise(pending_signal);
            }
            execv(program.c_str(), argv.data());
            // Reached only if execv fails, for example when the program is not in the staged tree.
            // The test then sees 127, a status none of them expects.
            _exit(127);
        }
        Outcome o;
        int status = 0;
        // Waits until the program has ended, and only then are the two output files read. There is
        // no time limit here.
        EXPECT_EQ(waitpid(child, &status, 0), child);
        // An exit status keeps eight bits, so a program ending with -1 is seen as 255. A run
        // killed by signal 9 gives 128 + 9 = 137.
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        o.out = read("stdout");
        o.err = read("stderr");
        return o;
    }
    // The last line of standard error: the exiting line and its blank line.
    static bool ends_with(const std::string &text, const std::string &end) {
        // The size test comes first because the unsigned subtraction would wrap around for a text
        // shorter than the ending.
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }
    std::string root_, folder_;
    // Its base reaches the program through ZR_MASTER_IPC_KEY_BASE. A test compares left() with an
    // empty string to show that the run kept no object.
    RunIpc ipc_;
};

// A workload read with errors does not run: after the reading, message 52
// and the termination with reason -1 (status 255), before the "-I" stop, so
// a check run ends the same way; no user is created and no IPC object made.
// Reading goes on after each error, so every error of every file is named.
TEST_F(RunmasterProgram, WorkloadWithErrorsDoesNotRun) {
    const std::string clean = "N_users = 1\nASSIGN lines TO users: 1 = 1\n";
    const std::string task = "ASSIGN tasks TO users: ALL = [delay(10)]\n";
    // The entries of lines are searched in this order, and counts is the bracketed part of the
    // exiting line. In the first case the second N_users is swallowed with the rest of the file,
    // so just one error is counted.
    struct Case {
        const char *what;
        std::string workload;
        std::vector<std::string> lines;  // diagnostics in w.wdl, in order
        const char *counts;
    } cases[] = {
        {"a syntax error swallows the rest of the file",
         clean + task + "Run_time = = 3\nN_users = 2\n",
         {"w.wdl(4): parse error\n"},
         "(1 error, 0 warnings)"},
        {"statements after the closing brace are read",
         clean + task + "Run_time = { 3 }\nStart_time = 2\n",
         {"w.wdl(4): parse error\n", "w.wdl(6): RMA-15-085 Start_time = 2 is below its minimum 3\n"},
         "(2 errors, 0 warnings)"},
        {"a user without a task", clean, {"w.wdl(3): RMA-15-132 user 1 has no task\n"}, "(1 error, 0 warnings)"},
        {"a seed the users refuse",
         clean + task + "ASSIGN rand_seeds TO users: ALL = 0\n",
         {"w.wdl(5): RMA-15-010 0 is below the range of rand_seeds (1 to 2147483647)\n"},
         "(1 error, 0 warnings)"},
        {"a negative seed among good ones",
         "N_users = 3\nASSIGN lines TO users: 1 THRU 3 = 1, 2, 3\n" + task +
             "ASSIGN rand_seeds TO users: 1 THRU 3 = 5, 0 - 7, 9\n",
         {"w.wdl(5): RMA-15-010 -7 is below the range of rand_seeds (1 to 2147483647)\n"},
         "(1 error, 0 warnings)"},
        {"a test script that is not installed",
         clean + "ASSIGN tasks TO users: ALL = [TSIDX(1)]\n",
         {"w.wdl(3): RMA-15-901 test script index 1 is not installed\n"},
         "(1 error, 0 warnings)"},
        {"a test case that is not installed",
         clean + "ASSIGN tasks TO users: ALL = [TCIDX(0) (TC_START ; delay(1) ; TC_END)]\n",
         {"w.wdl(3): RMA-15-902 test case index 0 is not installed\n"},
         "(1 error, 0 warnings)"},
    };
    // An empty list is a full run without "-I". The seven workloads go through all four variants,
    // 28 runs, and must end the same way each time.
    const std::vector<std::vector<std::string>> stops = {{}, {"-I", "x"}, {"-I", "A"}, {"-I", "f"}};
    for (const Case &c : cases) {
        write("w.wdl", c.workload);
        for (const std::vector<std::string> &stop : stops) {
            std::vector<std::string> args = stop;
            for (const char *more : {"-v", "s", "w.wdl"}) args.push_back(more);
            Outcome o = run(args);
            const std::string where = std::string(c.what) + (stop.empty() ? "" : ", -I " + stop[1]);
            EXPECT_EQ(o.status, 255) << where << "\n" << o.err;
            // Each search starts where the line before was found, which checks the order too. Once
            // a line is missing, at is npos and the searches after it fail as well.
            std::size_t at = 0;
            for (const std::string &line : c.lines) {
                at = o.err.find(line, at);
                EXPECT_NE(at, std::string::npos) << where << ": " << line << o.err;
            }
            EXPECT_TRUE(ends_with(o.err,
                                  "RMA-14-052 ZRmaster: the workload has errors, terminating\n"
                                  "*** ZRmaster Exiting " +
                                      std::string(c.counts) + "\n\n"))
                << where << "\n"
                << o.err;
            // That text belongs to the abnormal termination of a run that has begun to start
            // users; see WithoutStopLettersTheRunStartsItsUsers. Here the program has to stop
            // earlier.
            EXPECT_EQ(o.err.find("Termination Beginning"), std::string::npos) << where << "\n" << o.err;
            // The size test guards stop[1], as the list is empty for a full run. Letter "f" prints
            // its line even though the workload has errors.
            const bool first_user = stop.size() == 2 && stop[1] == "f";
            EXPECT_EQ(o.out, first_user ? "First_user=0\n" : "") << where << ": no user is created";
            EXPECT_EQ(ipc_.left(), "") << where;
        }
    }
}

// Errors in one file do not stop the reading of the next: both are named.
TEST_F(RunmasterProgram, EveryFileOfAWorkloadWithErrorsIsRead) {
    write("first.wdl", "N_users = 1\nRun_time = = 3\nN_users = 2\n");
    write("second.wdl", "ASSIGN lines TO users: 1 = 1\nASSIGN tasks TO users: ALL = [delay(1)]\nCleanup_time = 1\n");
    Outcome o = run({"-I", "x", "first.wdl", "second.wdl"});
    EXPECT_EQ(o.status, 255);
    EXPECT_NE(
        o.err.find("first.wdl(2): parse error\nsecond.wdl(4): RMA-15-085 Cleanup_time = 1 is below its minimum 30\n"
                   "RMA-14-052 ZRmaster: the workload has errors, terminating\n"),
        std::string::npos)
        << o.err;
}

// With any stop letters the shared variables are not settled (no warning 74
// for a declared variable no script uses); "First_user=0" comes with "f" only.
TEST_F(RunmasterProgram, StopLettersSkipTheSharedVariables) {
    // Two shared variables are declared and used by no script, so a run that settled them would
    // have something to warn about.
    write("w.wdl",
          "N_users = 1\nASSIGN lines TO users: 1 = 1\nASSIGN tasks TO users: ALL = [delay(10)]\n"
          "SHARED unused = 3\nSHARED other = 4\n");
    struct Case {
        const char *letters;
        const char *out;
    } cases[] = {{"x", ""}, {"A", ""}, {"f", "First_user=0\n"}, {"fA", "First_user=0\n"}};
    for (const Case &c : cases) {
        Outcome o = run({"-I", c.letters, "w.wdl"});
        EXPECT_EQ(o.status, 0) << c.letters << "\n" << o.err;
        // Compares the whole of standard error, not a part of it, so a single extra warning fails
        // the case.
        EXPECT_EQ(o.err, "getargs(): debug = 0, agent_debug = 0\n*** ZRmaster Exiting (0 errors, 0 warnings)\n\n")
            << c.letters;
        EXPECT_EQ(o.out, c.out) << c.letters;
        EXPECT_EQ(ipc_.left(), "") << c.letters;
    }
}

// This master runs no agents: users placed on an agent host are refused
// before anything of the run is made, while a check run reads such a
// workload as any other; a host that lost its last user refuses nothing.
TEST_F(RunmasterProgram, UsersOnAnAgentHostAreRefusedBeforeAnyUserStarts) {
    // Apart from the host placement the workload is complete. The player folder does not exist, so
    // a run that gets past the refusal fails at its first user instead of really running.
    const std::string base =
        "N_users = 2\nASSIGN lines TO users: 1 THRU 2 = 1, 2\n"
        "ASSIGN tasks TO users: ALL = [delay(10)]\nVUbin_dir = \"/nonexistent/bin\"\n";
    // Compared with the end of standard error, from the heading to the final blank line, so
    // nothing may follow the refusal.
    const char *refusal =
        "ZRmaster: fatal user initialization error: \n"
        "RMA-16-902 running users on agent host farhost is not available in this build; "
        "use -I to stop after reading the workload\n"
        "*** ZRmaster Exiting (1 error, 0 warnings)\n\n";
    // A refused run and a run that cannot start its player both end with 255. The refused field
    // tells them apart.
    struct Case {
        const char *what;
        std::string placement;
        std::vector<std::string> stop;
        int status;
        bool refused;
    } cases[] = {
        {"one user on a host", "ASSIGN hosts TO users: 2 = \"farhost\"\n", {}, 255, true},
        {"every user on a host and a check run", "ASSIGN hosts TO users: ALL = \"farhost\"\n", {"-I", "x"}, 0, false},
        {"a check run through the run segment", "ASSIGN hosts TO users: ALL = \"farhost\"\n", {"-I", "A"}, 0, false},
        // The user goes back to the master: the run starts (and fails for
        // want of a player, after its first user was created).
        {"placed back on the master",
         "ASSIGN hosts TO users: 1 = \"farhost\"\nASSIGN hosts TO users: 1 := MASTER\n",
         {},
         255,
         false},
    };
    for (const Case &c : cases) {
        write("w.wdl", base + c.placement);
        std::vector<std::string> args = c.stop;
        for (const char *more : {"-v", "s", "w.wdl"}) args.push_back(more);
        Outcome o = run(args);
        EXPECT_EQ(o.status, c.status) << c.what << "\n" << o.err;
        // Compares two booleans, so the check works both ways: a case that is not refused must not
        // end with the refusal.
        EXPECT_EQ(ends_with(o.err, refusal), c.refused) << c.what << "\n" << o.err;
        if (c.refused) {
            EXPECT_EQ(o.out, "") << c.what << ": no user is created";
        } else if (c.stop.empty()) {
            // rfind with position 0 can match only at the start, so this asks whether the output
            // begins with the line of the first user. It shows that the run went on to create
            // users.
            EXPECT_EQ(o.out.rfind("#001 VUi ", 0), 0u) << c.what << "\n" << o.out;
        }
        EXPECT_EQ(ipc_.left(), "") << c.what;
    }
}

// The two parameters come from different files, yet they appear in one listing, which shows that
// the files form one workload. Standard error is compared whole, standard output only at its
// start, as more parameters may follow.
TEST_F(RunmasterProgram, CleanWorkloadInSeveralFilesReadsWithoutDiagnostics) {
    write("users.wdl", "N_users = 2\nASSIGN lines TO users: 1 THRU 2 = 1, 2\n");
    write("tasks.wdl", "ASSIGN tasks TO users: ALL = [DELAY(1)]\nRun_time = 60\n");
    Outcome o = run({"-I", "f", "-v", "p", "users.wdl", "tasks.wdl"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "getargs(): debug = 0, agent_debug = 0\n*** ZRmaster Exiting (0 errors, 0 warnings)\n\n");
    EXPECT_EQ(o.out.rfind("First_user=0\nZRmaster Run Parameters:\n\tN_users = 2\n\tRun_time = 60\n", 0), 0u) << o.out;
}

TEST_F(RunmasterProgram, WithoutStopLettersTheRunStartsItsUsers) {
    // VUbin_dir keeps its default, where no player is installed: starting
    // the first user fails, and the run ends abnormally.
    write("w.wdl", "N_users = 1\nVUbin_dir = \"/nonexistent/bin\"\nASSIGN tasks TO users: ALL = [delay(10)]\n");
    // Without "-I" nothing stops the program after reading, so it goes on to start the user.
    Outcome o = run({"w.wdl"});
    EXPECT_EQ(o.status, 255);
    EXPECT_NE(o.err.find("RMA-18-027 cannot execute the user program /nonexistent/bin/NO_EMUL/vuplayer"),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("*** ZRmaster Abnormal Termination Beginning ..."), std::string::npos) << o.err;
    // The same file read with "-I A" ends with 0, so the failure above comes from starting the
    // user and not from the workload.
    Outcome check = run({"-I", "A", "w.wdl"});
    EXPECT_EQ(check.status, 0) << check.err;
}

// Each case must fail while the arguments are parsed, with the same heading and exactly one error
// counted.
TEST_F(RunmasterProgram, BadOptionsGiveTheirUserErrorsAndStatus255) {
    write("w.wdl", "N_users = 1\n");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        // May be only the start of the message, as with "RMA-16-006 ". In that case -k 5 is itself
        // in range, so the error has to come from the value 300 in the environment.
        const char *message;
    } cases[] = {
        {{"-k", "300", "w.wdl"}, {}, "RMA-16-007 the key offset of -k must be from 0 to 255\n"},
        {{"-k", "5", "w.wdl"}, {{"ZR_MASTER_SHM_KEY", "300"}}, "RMA-16-006 "},
        {{"-w", "2", "w.wdl"}, {}, "RMA-16-008 the warning level of -w must be 0 or 1\n"},
        {{"-C", "x1", "w.wdl"}, {}, "RMA-16-009 compatible release x1 is not supported"},
        {{"-q", "w.wdl"}, {}, "RMA-16-011 usage: ZRmaster "},
        {{"-t", "ten", "w.wdl"}, {}, "RMA-16-903 the value ten of -t is not a number\n"},
    };
    for (const Case &c : cases) {
        // The settings are made in the forked child, so the ZR_MASTER_SHM_KEY of one case does not
        // reach the next.
        Outcome o = run(c.args, c.env);
        EXPECT_EQ(o.status, 255) << c.message;
        EXPECT_NE(o.err.find("ZRmaster: fatal user argument parsing error: \n"), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("*** ZRmaster Exiting (1 error, 0 warnings)\n"), std::string::npos) << o.err;
    }
}

// A key base that cannot be used stops the run before anything is made:
// falling back to the usual keys would meet the run it keeps apart.
TEST_F(RunmasterProgram, UnusableIpcKeyBaseIsAFatalUserError) {
    write("w.wdl", "N_users = 1\nASSIGN tasks TO users: ALL = [DELAY(1)]\n");
    // Among the values, 0x12345 and 0x12340001 have low digits that are not 0, 0xfff10000 lies
    // just above the upper limit, and 100000000000, read as hexadecimal, does not fit in 32 bits.
    for (const char *base : {"", "zz", "0", "-10000", "0x12345", "0x12340001", "0xfff10000", "100000000000"}) {
        // Replaces the good base that run() has already set. The message must repeat the value as
        // it was given.
        Outcome o = run({"w.wdl"}, {{"ZR_MASTER_IPC_KEY_BASE", base}});
        EXPECT_EQ(o.status, 255) << base;
        EXPECT_NE(o.err.find(std::string("RMA-16-940 ZR_MASTER_IPC_KEY_BASE ") + base +
                             " is not an IPC key base: a hexadecimal number from 0x10000 to 0xfff00000 whose low "
                             "four digits are 0\n"),
                  std::string::npos)
            << o.err;
        EXPECT_EQ(o.err.find("Termination Beginning"), std::string::npos) << o.err;
    }
}

TEST_F(RunmasterProgram, UnreadableWorkloadFileIsFatalSystemError144) {
    Outcome o = run({"-I", "x", "missing.wdl"});
    EXPECT_EQ(o.status, 255);
    EXPECT_NE(o.err.find("ZRmaster: fatal system workload parsing error: \n"
                         "RMA-18-144 cannot open the workload file missing.wdl, No such file or directory\n"),
              std::string::npos)
        << o.err;
    // Opening a folder for reading succeeds on Linux, so a successful open alone does not prove a
    // usable file. The message must be the same 144 with the system's text for a folder.
    mkdir(path("folder.wdl").c_str(), 0700);
    Outcome folder = run({"-I", "x", "folder.wdl"});
    EXPECT_EQ(folder.status, 255);
    EXPECT_NE(folder.err.find("RMA-18-144 cannot open the workload file folder.wdl, Is a directory\n"),
              std::string::npos)
        << folder.err;
    // With no file named the workload is "wdf".
    Outcome none = run({"-I", "x"});
    // The folder of this test holds no "wdf", so the name in the error message shows which file
    // was tried.
    EXPECT_NE(none.err.find("cannot open the workload file wdf,"), std::string::npos) << none.err;
}

TEST_F(RunmasterProgram, PreprocessorDefinitionsReachTheWorkloadAndNamesMayHoldBlanksAndQuotes) {
    // USERS is defined only by the -D option, so the 3 in the parameter listing shows that the
    // definition was applied. The blanks and quotes in the file name must reach the preprocessor
    // as a single argument.
    write("my \"odd\" file.wdl", "N_users = USERS\nRun_time = 700\nASSIGN tasks TO users: ALL = [delay(1)]\n");
    Outcome o = run({"-m", "-I", "x", "-D", "USERS=3", "-v", "p", "my \"odd\" file.wdl"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("\tN_users = 3\n"), std::string::npos) << o.out;
    // Diagnostics name the source through the markers (cut at the quote).
    EXPECT_NE(o.err.find("my ("), std::string::npos) << o.err;
    // Checked here after a successful run and in the next test after a failed one, since both ways
    // out have to clean up.
    EXPECT_EQ(temporaries(), "");
}

TEST_F(RunmasterProgram, FailingPreprocessorIsFatalAndItsErrorsReachLogAndConsole) {
    write("bad.wdl", "N_users = 1\n#include \"nothere.wdl\"\n");
    Outcome o = run({"-m", "-I", "x", "-l", "master.log", "bad.wdl"});
    EXPECT_EQ(o.status, 255);
    std::string vuror_error = "VURor: bad.wdl(2): cannot open the include file \"nothere.wdl\"\n";
    EXPECT_NE(o.err.find(vuror_error), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("RMA-18-901 VURor ended with exit status 1 on bad.wdl\n"), std::string::npos) << o.err;
    // The log name was given as a relative path, so the file lies in the folder. It must hold the
    // preprocessor's own text too, not only the messages of runmaster.
    std::string log = read("master.log");
    EXPECT_NE(log.find(vuror_error), std::string::npos) << log;
    EXPECT_NE(log.find("*** ZRmaster Exiting (1 error, 0 warnings)\n"), std::string::npos) << log;
    EXPECT_EQ(temporaries(), "");
}

TEST_F(RunmasterProgram, FiftiethWorkloadErrorEndsReading) {
    std::string text;
    // Each line gives one error, and 60 of them leave ten that must never be reported.
    for (int i = 0; i < 60; ++i) text += "Run_time := 70000\n";
    write("many.wdl", text);
    Outcome o = run({"-I", "x", "many.wdl"});
    EXPECT_EQ(o.status, 255);
    std::size_t reported = 0;
    // Starting again at at + 1 steps past the last hit. Only "RMA-15-" is counted, so the closing
    // RMA-16-005 is left out, and the exiting line does not count it either.
    for (std::size_t at = o.err.find("RMA-15-"); at != std::string::npos; at = o.err.find("RMA-15-", at + 1))
        ++reported;
    EXPECT_EQ(reported, 50u) << o.err;
    EXPECT_NE(o.err.find("RMA-16-005 too many workload errors (50), giving up\n"), std::string::npos);
    EXPECT_NE(o.err.find("*** ZRmaster Exiting (50 errors, 0 warnings)\n"), std::string::npos) << o.err;
}

TEST_F(RunmasterProgram, HelpModeListsAndExitsBeforeReading) {
    // The named workload does not exist. Status 0 shows that help mode ends before any attempt to
    // open it.
    Outcome o = run({"-h", "p", "missing.wdl"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.rfind("Integer Parameters:\n\tN_users\n", 0), 0u) << o.out;
    EXPECT_NE(o.err.find("*** ZRmaster Exiting (Help mode only run)\n\n"), std::string::npos) << o.err;
    // run() clears STROVAINVOKE, so it has to be given in env here. Only the status is checked.
    Outcome gui = run({"-h", "o"}, {{"STROVAINVOKE", "xStrova"}});
    EXPECT_EQ(gui.status, 255);
}

// Stop signals held during start-up are acted on at the next phase:
// interrupt and quit end with status 1, hang-up with 255.
TEST_F(RunmasterProgram, StopSignalsBeforeUsersExistEndTheProgram) {
    // The user has no task, which would be reported once the workload had been read. The check for
    // "has no task" below relies on this to show that the signal was acted on before that.
    write("w.wdl", "N_users = 1\n");
    struct Case {
        int signal;
        int status;
        const char *message;
        const char *line;
    } cases[] = {
        {SIGINT, 1, "RMA-14-054 ZRmaster: interrupted, terminating\n", "(0 errors, 0 warnings)"},
        {SIGQUIT, 1, "RMA-14-054 ZRmaster: interrupted, terminating\n", "(0 errors, 0 warnings)"},
        {SIGHUP, 255, "RMA-16-040 hang-up signal received, terminating\n", "(1 error, 0 warnings)"},
    };
    for (const Case &c : cases) {
        // The signal is already pending when runmaster starts. An interrupt or quit counts no
        // error, while a hang-up counts as one and ends with 255.
        Outcome o = run({"-I", "x", "w.wdl"}, {}, c.signal);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(std::string("*** ZRmaster Exiting ") + c.line), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("Termination Beginning"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("has no task"), std::string::npos) << o.err;
    }
}

TEST_F(RunmasterProgram, LaunchModeWithoutSuiteWritesOnlyTheLog) {
    // An "L" launch file logs the launch into "launchpipe_log" (no pipes).
    write("launch", "L;m.tlg;.\r\n");
    Outcome o = run({"-l", "master.log", "-L", "launch"});
    EXPECT_EQ(o.status, 255);
    // In launch mode the console must stay silent even for a fatal error, so the message is looked
    // for in the two log files.
    EXPECT_EQ(o.err, "");
    std::string log = read("master.log");
    EXPECT_NE(log.find("RMA-16-013 launch mode needs a suite file\n"), std::string::npos) << log;
    std::string pipe = read("launchpipe_log");
    EXPECT_NE(pipe.find("launch mode needs a suite file"), std::string::npos) << pipe;
    // Takes the last character. For an empty file the position would lie past the end and substr
    // would throw, which googletest reports as a failure.
    EXPECT_EQ(pipe.substr(pipe.size() - 1), "a") << "the final status ends the launch";
}

TEST_F(RunmasterProgram, LaunchModeWithoutMasterLogTellsOnlyTheLaunchPipe) {
    write("launch", "L;m.tlg;.\r\n");
    // No "-l" is given, so there is no master log to hold the error, and "launchpipe_log" is the
    // one place left to find it.
    Outcome o = run({"-L", "launch", "suite.sss"});
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(o.err, "") << "nothing goes to the console in launch mode";
    std::string pipe = read("launchpipe_log");
    EXPECT_NE(pipe.find("RMA-16-014"), std::string::npos) << pipe;
    EXPECT_EQ(pipe.substr(pipe.size() - 1), "a");
}

}  // namespace
