// scripthost: the program the run master starts for users whose test scripts
// are not VU scripts (argv[0] "TSEE"). It is a minimal user of the services
// library: it attaches to its run, announces itself, takes its assignments
// and "runs" each test script by recording its start and end in the user's
// event log, after waiting the script's run time. Settings let tests choose
// the outcome of a script:
//   SCRIPTHOST_SCRIPT_MS  milliseconds each script runs (default 0)
//   SCRIPTHOST_FAIL       a script name that ends as not passed
//   SCRIPTHOST_ABORT      a script name that ends the user abnormally
// The exit status is 0 after a normal end, 1 after an abnormal one.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/bounded_integers.h"
#include "platform/vusvc/vusvc.h"

namespace {

struct Options {
    std::string user_dir;
    bool no_delay = false;
};

// The options of the user command line: "-d dir" and "-z" are used; every
// other option is accepted with its value, so a master's full line never
// stops the user.
Options read_options(int argc, char **argv) {
    static const char *const with_value = "dtBCaGSelDApfmbscLRXEx";
    Options options;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg[0] != '-' || arg[1] == '\0') continue;
        const char letter = arg[1];
        const bool takes_value = std::strchr(with_value, letter) != nullptr;
        const char *value = nullptr;
        if (takes_value) {
            if (arg[2] != '\0')
                value = arg + 2;
            else if (i + 1 < argc)
                value = argv[++i];
        }
        if (letter == 'd' && value != nullptr)
            options.user_dir = value;
        else if (letter == 'z')
            options.no_delay = true;
    }
    return options;
}

std::string detail() {
    char text[TSS_ERROR_TEXT_SIZE];
    int size = 0;
    TSSErrorDetail(text, &size);
    if (size < 0 || size >= TSS_ERROR_TEXT_SIZE) size = 0;
    return std::string(text, static_cast<std::size_t>(size));
}

// The setting names the script by its file, its file name or that name
// without its suffix.
bool named(const char *setting, const std::string &script) {
    const char *value = std::getenv(setting);
    if (value == nullptr || *value == '\0') return false;
    const std::size_t slash = script.rfind('/');
    const std::string file = slash == std::string::npos ? script : script.substr(slash + 1);
    const std::string stem = file.substr(0, file.rfind('.'));
    return script == value || file == value || stem == value;
}

unsigned int script_ms() {
    const char *value = std::getenv("SCRIPTHOST_SCRIPT_MS");
    if (value == nullptr) return 0;
    return static_cast<unsigned int>(zr::parse_bounded_integer(value, 0, 3600000).value_or(0));
}

[[noreturn]] void end_abnormally(const char *program, const std::string &why) {
    const std::string text = std::string(program) + ": " + why + "\n";
    if (tss_run_attached())
        tss_user_error(text.c_str());
    else
        std::fputs(text.c_str(), stderr);
    tss_log_user_end(1);
    tss_close_log();
    tss_exit_run(1);
    std::exit(1);
}

}  // namespace

int main(int argc, char **argv) {
    const char *program = argc > 0 && argv[0] != nullptr ? argv[0] : "TSEE";
    Options options = read_options(argc, argv);
    tee_data()->no_delay = options.no_delay ? 1 : 0;
    if (!options.user_dir.empty()) TSSContext(TSS_CTX_USER_DIR, options.user_dir.c_str());
    const int attach = tss_run_attach();
    if (attach < 0) end_abnormally(program, detail());
    if (attach == 0) end_abnormally(program, "not started by a run (no Strova_Key)");
    if (tss_init_log() != 0 || tss_log_configuration(-1, 0, 0, 0) != 0 || tss_log_user_start(0, 0) != 0)
        end_abnormally(program, detail());

    const unsigned int run_ms = script_ms();
    int passed = 0;
    char name[4096];
    for (;;) {
        const int code = tss_next_task(passed, name, sizeof name);
        if (code < 0) end_abnormally(program, detail());
        if (code == 0) break;
        tss_start_script(name);
        tss_script_start_blob(0);
        if (named("SCRIPTHOST_ABORT", name))
            end_abnormally(program, std::string("test script ") + name + " stopped the user");
        tss_delaycall(run_ms);
        tss_log_script_end();
        tss_end_script();
        passed = named("SCRIPTHOST_FAIL", name) ? 0 : 1;
    }
    tss_log_user_end(0);
    tss_close_log();
    tss_exit_run(0);
    return 0;
}
