// Runs the staged compiler with VELM_ZRHOME set and checks what it leaves:
// exit status, standard error, the listing channel's bytes, the object file
// and that no output or temporary survives a failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::string_literals;

struct Outcome {
    int status = -1;  // exit status, or 128 + signal
    std::string errors;
};

class VucompProgram : public ::testing::Test {
protected:
    void SetUp() override {
        const char *root = std::getenv("VELM_ZRHOME");
        ASSERT_NE(root, nullptr);
        root_ = root;
        char pattern[] = "/tmp/vucomp-system-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        mkdir((folder_ + "/tmp").c_str(), 0700);
        mkdir((folder_ + "/pipes").c_str(), 0700);
    }
    void TearDown() override {
        std::string command = "rm -rf '" + folder_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    std::string path(const std::string &name) const { return folder_ + "/" + name; }

    void write(const std::string &name, const std::string &text) const {
        std::ofstream out(path(name));
        out << text;
    }
    std::string contents(const std::string &name) const {
        std::ifstream in(path(name), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    bool exists(const std::string &name) const { return access(path(name).c_str(), F_OK) == 0; }
    std::string temporary_entries() const {
        std::string command = "ls -A '" + path("tmp") + "' > '" + path("ls.out") + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::ifstream in(path("ls.out"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Starts vucomp in the test folder with standard input from `input`.
    pid_t start(const std::vector<std::string> &args, int error_fd, const char *input = "/dev/null",
                const std::string &root = "") const {
        std::string program = root_ + "/bin/vucomp";
        std::vector<std::string> argv_text = {"vucomp"};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        pid_t child = fork();
        if (child == 0) {
            if (chdir(folder_.c_str()) != 0) _exit(120);
            struct rlimit no_core {};
            setrlimit(RLIMIT_CORE, &no_core);
            int in = open(input, O_RDONLY);
            if (in < 0 || dup2(in, 0) < 0 || dup2(error_fd, 2) < 0) _exit(121);
            setenv("TMPDIR", path("tmp").c_str(), 1);
            setenv("ZR_PIPE_DIR", path("pipes").c_str(), 1);
            if (!root.empty()) setenv("VELM_ZRHOME", root.c_str(), 1);
            std::vector<char *> argv;
            for (std::string &a : argv_text) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(122);
        }
        return child;
    }

    static Outcome finish(pid_t child, int error_read) {
        Outcome outcome;
        char buffer[4096];
        ssize_t n;
        while ((n = read(error_read, buffer, sizeof buffer)) > 0)
            outcome.errors.append(buffer, static_cast<std::size_t>(n));
        close(error_read);
        int status = 0;
        waitpid(child, &status, 0);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return outcome;
    }

    Outcome run(const std::vector<std::string> &args, const char *input = "/dev/null",
                const std::string &root = "") const {
        int errors[2];
        EXPECT_EQ(pipe2(errors, O_CLOEXEC), 0);
        pid_t child = start(args, errors[1], input, root);
        close(errors[1]);
        return finish(child, errors[0]);
    }

    // A root whose edgcpfe is the given shell script.
    std::string fake_root(const std::string &script) const {
        mkdir(path("root").c_str(), 0700);
        mkdir(path("root/bin").c_str(), 0700);
        write("root/bin/edgcpfe", "#!/bin/sh\n" + script + "\n");
        chmod(path("root/bin/edgcpfe").c_str(), 0700);
        return path("root");
    }

    std::string root_;
    std::string folder_;
};

// The reading end of a FIFO, opened before the compiler opens its end.
class ListingReader {
public:
    explicit ListingReader(const std::string &fifo) {
        mkfifo(fifo.c_str(), 0600);
        fd_ = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~ListingReader() { close(fd_); }
    std::string bytes() const {
        std::string all;
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd_, buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<std::size_t>(n));
        return all;
    }

private:
    int fd_ = -1;
};

TEST_F(VucompProgram, VersionBannerThenCompilesStandardInput) {
    Outcome o = run({"-V"});
    EXPECT_EQ(o.status, 0) << o.errors;
    EXPECT_THAT(o.errors, HasSubstr("\t\t\tDelta                         = 2006.0.0.790\n\n"));
    EXPECT_TRUE(exists("VU.out"));
    EXPECT_EQ(temporary_entries(), "");
}

TEST_F(VucompProgram, PreprocessesSourcesAndWritesBothOutputs) {
    write("a.s", "#define N 5\n#if 0\nit's\n#endif\n/* comment */ N;\n");
    Outcome o = run({"-DX=1", "-o", "a.vux", "-O", "a.xuv", "a.s"});
    EXPECT_EQ(o.status, 0) << o.errors;
    EXPECT_TRUE(exists("a.vux"));
    EXPECT_TRUE(exists("a.xuv"));
    EXPECT_FALSE(exists("VU.out"));
    EXPECT_EQ(temporary_entries(), "");
}

// The preprocessor reads a blanked copy in the temporary folder; the
// diagnostics must still name the source the user gave, with its lines.
TEST_F(VucompProgram, DiagnosticsNameTheUsersSource) {
    mkdir(path("scripts").c_str(), 0700);
    write("scripts/b.s", "#if 0\nx\n#endif\n\n\"open\n");
    Outcome o = run({"scripts/b.s"});
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(o.errors.rfind("scripts/b.s(5): VUC-35-009: ", 0), 0u) << o.errors;
    EXPECT_THAT(o.errors, Not(HasSubstr("blank_b.s(")));
    EXPECT_FALSE(exists("VU.out"));
    EXPECT_EQ(temporary_entries(), "");
}

TEST_F(VucompProgram, BadCommandLinesStopWith255AndNoOutput) {
    struct Case {
        std::vector<std::string> args;
        const char *text;
    } cases[] = {
        {{"-q", "a.s"}, "VUC-46-003: usage: vucomp [-Vsx] [-w warning_level]"},
        {{"-w", "3"}, "vucomp: fatal user argument parsing error: \nVUC-46-001: "},
        {{"-C", "6.0"}, "vucomp: fatal user argument parsing error: \nVUC-46-002: "},
        {{"missing.s"}, "VUC-38-075: cannot read the source file missing.s, No such file"},
        {{"-o", "no/such/folder/x.vux"}, "VUC-48-001: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Outcome o = run(c.args);
        EXPECT_EQ(o.status, 255);
        EXPECT_THAT(o.errors, HasSubstr(c.text));
        EXPECT_FALSE(exists("VU.out"));
    }
    EXPECT_EQ(temporary_entries(), "");
}

TEST_F(VucompProgram, UnwritableTwinRemovesTheFirstOutput) {
    write("a.s", "x\n");
    Outcome o = run({"-o", "a.vux", "-O", "no/such/folder/a.xuv", "a.s"});
    EXPECT_EQ(o.status, 255);
    EXPECT_THAT(o.errors, HasSubstr("no/such/folder/a.xuv"));
    EXPECT_FALSE(exists("a.vux"));
}

TEST_F(VucompProgram, FailingPreprocessorIsError256) {
    write("a.s", "#include \"missing.h\"\nx\n");
    Outcome o = run({"a.s"});
    EXPECT_EQ(o.status, 255);
    EXPECT_THAT(o.errors, HasSubstr("vucomp: fatal program compilation error: \nVUC-39-256: "
                                    "preprocessor error: "));
    EXPECT_THAT(o.errors, HasSubstr("missing.h"));
    EXPECT_FALSE(exists("VU.out"));
    EXPECT_EQ(temporary_entries(), "");

    // A preprocessor that fails without a word is no success either.
    Outcome silent = run({"a.s"}, "/dev/null", fake_root("exit 4"));
    EXPECT_EQ(silent.status, 255);
    EXPECT_THAT(silent.errors, HasSubstr("preprocessor error: edgcpfe ended with exit status 4"));
    EXPECT_FALSE(exists("VU.out"));
}

TEST_F(VucompProgram, ListingChannelCarriesRecordsAndTheEndByte) {
    write("good.s", "x;\n");
    write("bad.s", "#line 1 \"bad.s\"\n_nosuchname\n");
    {
        ListingReader reader(path("pipes/VUCOMPILERPIPE"));
        Outcome o = run({"-L", "\\\\.\\PIPE\\VUCOMPILERPIPE", "good.s"});
        EXPECT_EQ(o.status, 0) << o.errors;
        EXPECT_EQ(reader.bytes(), "n");
    }
    {
        ListingReader reader(path("listing"));
        Outcome o = run({"-L", path("listing"), "-x", "bad.s"});
        EXPECT_EQ(o.status, 255);
        std::string bytes = reader.bytes();
        ASSERT_GE(bytes.size(), 3u);
        EXPECT_EQ(bytes.substr(0, 11), "Ebad.s(1): ");
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\0a"s);
        EXPECT_THAT(o.errors, Not(HasSubstr("bad.s(1)")));
    }
    {
        ListingReader reader(path("listing2"));
        Outcome o = run({"-L", path("listing2"), "missing.s"});
        EXPECT_EQ(o.status, 255);
        std::string bytes = reader.bytes();
        EXPECT_EQ(bytes.substr(0, 1), "F");
        EXPECT_THAT(bytes, HasSubstr("VUC-38-075: cannot read the source file missing.s"));
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\0a"s);
    }
}

// The object file names the source the user gave, never the private
// folder's random name, so the same source compiles to the same bytes; and
// a compilation that succeeds prints nothing.
TEST_F(VucompProgram, SameSourceGivesTheSameObjectFile) {
    write("a.s", "#define N 5\nint x;\n{\n  x = N;\n  print x;\n}\n");
    Outcome first = run({"-o", "first.vux", "-O", "first.xuv", "a.s"});
    Outcome second = run({"-o", "second.vux", "-O", "second.xuv", "a.s"});
    ASSERT_EQ(first.status, 0) << first.errors;
    ASSERT_EQ(second.status, 0) << second.errors;
    EXPECT_EQ(first.errors, "");
    // Compared as flags: a failure need not print two object files.
    std::string bytes = contents("first.vux");
    EXPECT_TRUE(bytes == contents("second.vux"));
    EXPECT_TRUE(contents("first.xuv") == contents("second.xuv"));
    // A file record of the line table: four zero bytes and the name.
    EXPECT_NE(bytes.find("\0\0\0\0a.s\0"s), std::string::npos);
    EXPECT_EQ(bytes.find(path("tmp")), std::string::npos);
    EXPECT_EQ(bytes.find("blank"), std::string::npos);
    EXPECT_EQ(temporary_entries(), "");
}

// Every terminating signal a user or a host sends ends the compiler as an
// interrupt does: outputs and temporaries removed, "a" on the listing
// channel, status 255. An abort removes them too and still ends by its
// signal.
TEST_F(VucompProgram, TerminatingSignalsRemoveEverything) {
    write("a.s", "x\n");
    // The fake preprocessor leaves no stream of ours open, says it has
    // started and waits on a FIFO nobody writes; the compiler gets the
    // signal while it waits for the fake, and must end it too, so that it
    // cannot write into the removed folder.
    mkfifo(path("release").c_str(), 0600);
    std::string root = fake_root("exec >/dev/null 2>&1 </dev/null\n: > '" + path("started") + "'\nread line < '" +
                                 path("release") + "'");
    struct Case {
        int signal;
        int status;
    } cases[] = {{SIGINT, 255}, {SIGHUP, 255}, {SIGQUIT, 255}, {SIGTERM, 255}, {SIGABRT, 128 + SIGABRT}};
    for (const Case &c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        unlink(path("started").c_str());
        ListingReader reader(path("listing"));
        int errors[2];
        ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
        pid_t child = start({"-L", path("listing"), "-o", "a.vux", "a.s"}, errors[1], "/dev/null", root);
        close(errors[1]);
        for (int i = 0; i < 3000 && !exists("started"); ++i) usleep(10000);
        ASSERT_TRUE(exists("started"));
        kill(child, c.signal);
        Outcome o = finish(child, errors[0]);
        // With the fake gone nobody reads the FIFO; a fake still waiting
        // is released (and the check fails).
        int release = open(path("release").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_EQ(release, -1) << "the preprocessor outlived the compiler";
        if (release >= 0) close(release);
        EXPECT_EQ(o.status, c.status) << o.errors;
        EXPECT_EQ(reader.bytes(), "a");
        EXPECT_FALSE(exists("a.vux"));
        EXPECT_EQ(temporary_entries(), "");
        unlink(path("listing").c_str());
    }
}

}  // namespace
