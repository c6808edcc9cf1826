// Runs vucomp as a user would: fork and exec of the staged program in a
// fresh mkdtemp folder, standard output discarded, standard error kept.
#include "tests/vucomp/corpus/compile_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace corpus {

namespace {

std::string staged_root() {
    const char *root = std::getenv("VELM_ZRHOME");
    // Unset and empty are refused alike, since an empty root would make the program path
    // /bin/vucomp, outside the staged tree.
    if (root == nullptr || *root == '\0')
        throw std::runtime_error("VELM_ZRHOME is not set (run the tests through CTest)");
    return root;
}

std::vector<uint8_t> file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

Compilation compile_script(const std::string &source, const std::vector<std::string> &options,
                           const std::vector<std::string> &environment) {
    std::string root = staged_root();
    char pattern[] = "/tmp/vucomp-corpus-XXXXXX";
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // holds the real folder name afterwards.
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    std::string folder = pattern;
    {
        // The inner block closes the stream before the fork, so the whole source is on disk when
        // the compiler opens it.
        std::ofstream out(folder + "/t.s", std::ios::binary);
        out << source;
    }
    std::string program = root + "/bin/vucomp";
    std::vector<std::string> argv_text = {"vucomp", "-o", "t.vux"};
    argv_text.insert(argv_text.end(), options.begin(), options.end());
    argv_text.push_back("t.s");
    std::string path_setting = root + "/bin:" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");

    int errors[2];
    // Close-on-exec drops both pipe ends at the exec; only the copy that dup2 puts on descriptor 2
    // stays open in the compiler.
    if (pipe2(errors, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        // Status 120 means this setup failed and 122 that the exec did, which keeps both apart
        // from the compiler's own 0 and 255.
        if (chdir(folder.c_str()) != 0 || null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(errors[1], 2) < 0)
            _exit(120);
        setenv("PATH", path_setting.c_str(), 1);
        setenv("TMPDIR", folder.c_str(), 1);
        // These come after PATH and TMPDIR, so an entry can override either. putenv keeps the
        // pointer itself, and the strings live until the exec.
        for (const std::string &setting : environment) putenv(const_cast<char *>(setting.c_str()));
        std::vector<char *> argv;
        for (std::string &a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(122);
    }
    // The parent must give up its write end first, or the read loop below would never see end of
    // file.
    close(errors[1]);
    Compilation result;
    char buffer[4096];
    ssize_t n;
    // Standard error is drained before the wait; the other order could hang once the child fills
    // the pipe.
    while ((n = read(errors[0], buffer, sizeof buffer)) > 0)
        result.diagnostics.append(buffer, static_cast<std::size_t>(n));
    close(errors[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by signal 11 gives 139.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

    std::string object_path = folder + "/t.vux";
    result.object_written = std::filesystem::exists(object_path);
    if (result.object_written) {
        // The bytes must be read before the folder is removed below.
        result.object = read_object_file(file_bytes(object_path), result.read_error);
    }
    std::filesystem::remove_all(folder);
    return result;
}

std::vector<std::string> diagnostic_lines(const std::string &errors) {
    std::vector<std::string> lines;
    std::istringstream in(errors);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("t.s(", 0) == 0) lines.push_back(line);
    }
    return lines;
}

}  // namespace corpus
