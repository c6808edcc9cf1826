// edgcpfe: the C preprocessor vucomp runs over every VU source. It maps its
// arguments to GNU cpp's and executes cpp in its place, so cpp's exit
// status and error output are edgcpfe's own.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/edgcpfe/cpp_arguments.h"

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    CppCommand command = cpp_command(args);
    if (!command.error.empty()) {
        std::fprintf(stderr, "edgcpfe: %s\n", command.error.c_str());
        return 2;
    }
    std::vector<char *> cpp_argv;
    for (std::string &arg : command.argv) cpp_argv.push_back(arg.data());
    cpp_argv.push_back(nullptr);
    execvp(cpp_argv[0], cpp_argv.data());
    std::fprintf(stderr, "edgcpfe: cannot execute %s: %s\n", CPP_PROGRAM, std::strerror(errno));
    return 127;
}
