// Argument mapping of edgcpfe. Each accepted word is passed to cpp as a
// separate argument vector entry, never through a shell. An output name
// that begins with '-' gets a "./" in front, so that cpp cannot take it for
// an option; an input word that begins with '-' is refused as an option.
#include "platform/edgcpfe/cpp_arguments.h"

namespace {

// -E preprocess only, -x c read the input as C whatever its suffix,
// -undef no system macros (unix, linux), -nostdinc no system headers,
// -w no warnings (any error output fails the compilation).
const char *const fixed_flags[] = {"-E", "-x", "c", "-undef", "-nostdinc", "-w"};

std::string safe_file_name(const std::string &name) { return !name.empty() && name[0] == '-' ? "./" + name : name; }

bool starts_with(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

CppCommand cpp_command(const std::vector<std::string> &args) {
    CppCommand command;
    command.argv.push_back(CPP_PROGRAM);
    command.argv.insert(command.argv.end(), std::begin(fixed_flags), std::end(fixed_flags));
    std::vector<std::string> options;
    std::string output;
    std::string input;
    bool have_input = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        auto next_value = [&](const char *option) -> const std::string * {
            if (i + 1 >= args.size()) {
                command.error = std::string(option) + " needs a value";
                return nullptr;
            }
            return &args[++i];
        };
        if (starts_with(arg, "--diag_suppress=") || arg == "--preprocess") {
            continue;
        } else if (arg == "-I" || arg == "-D" || arg == "-U") {
            const std::string *value = next_value(arg.c_str());
            if (value == nullptr) return command;
            options.push_back(arg + *value);
        } else if (starts_with(arg, "-I") || starts_with(arg, "-D") || starts_with(arg, "-U")) {
            options.push_back(arg);
        } else if (arg == "-o") {
            const std::string *value = next_value("-o");
            if (value == nullptr) return command;
            output = *value;
        } else if (!arg.empty() && arg[0] == '-') {
            command.error = "unknown option " + arg;
            return command;
        } else if (have_input) {
            command.error = "more than one input file: " + arg;
            return command;
        } else {
            input = arg;
            have_input = true;
        }
    }
    if (!have_input) {
        command.error = "no input file";
        return command;
    }
    command.argv.insert(command.argv.end(), options.begin(), options.end());
    if (!output.empty()) {
        command.argv.push_back("-o");
        command.argv.push_back(safe_file_name(output));
    }
    command.argv.push_back(input);
    return command;
}
