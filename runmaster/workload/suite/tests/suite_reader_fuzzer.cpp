// Fuzzes the suite reader and the conversion: any bytes are read as a suite
// file and, when they read, converted into "wdf.wri" in a private folder
// under TMPDIR, which goes with everything in it when libFuzzer ends the
// process. Fatal errors end the input through the termination hook.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/msgcat/msgcat.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/workload/conversion/conversion_state.h"
#include "runmaster/workload/conversion/conversion_steps.h"
#include "runmaster/workload/grammar/wdl_parser.h"
#include "runmaster/workload/launchfile/launch_settings.h"
#include "runmaster/workload/registry/install_registry.h"
#include "runmaster/workload/suite/suite_file.h"

namespace {
struct FatalStop {};
void stop(int) { throw FatalStop{}; }

char environment_home[] = "HOME=/home/fuzz";
char *environment[] = {environment_home, nullptr};

std::string work_folder;

void remove_work_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(work_folder, ignored);
}

const std::string &work_dir() { return work_folder; }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/suite_fuzz.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // Without its own folder the target would write into a shared one.
    if (mkdtemp(name.data()) == nullptr) std::abort();
    work_folder = name.data();
    std::atexit(remove_work_folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    mc_set_pid(1);
    reset_master_settings_for_tests();
    reset_master_diagnostics_for_tests();
    set_master_launch_mode(true);
    set_termination_handler(stop);
    const std::string path = work_dir() + "/fuzz.sss";
    if (std::FILE *out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, out);
        std::fclose(out);
    }
    try {
        init_wdl_workload(environment);
        reset_launch_settings();
        reset_install_registry();
        reset_suite_conversion();
        reset_suite_file();
        launch_settings().results_dir = work_dir();
        add_source("vu", "", "vutype", "VU", "", 2, "");
        open_suite_file(path);
        read_suite_file(0);
        create_wdf_file();
        convert_suite_schedules();
        attach_compiled_outputs();
        convert_suite_closing();
    } catch (const FatalStop &) {}
    reset_suite_file();
    reset_suite_conversion();
    clear_wdl_workload();
    return 0;
}
