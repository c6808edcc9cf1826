// Fuzzes the WDL reader: any bytes are read as one workload file, with and
// without the preprocessor's line markers, into a fresh workload. Fatal
// errors end the input through the termination hook.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/msgcat/msgcat.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/workload/grammar/wdl_parser.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/scanner/wdl_scanner.h"

namespace {
struct FatalStop {};
void stop(int) { throw FatalStop{}; }

char environment_home[] = "HOME=/home/fuzz";
char environment_count[] = "COUNT=12";
char environment_empty[] = "EMPTY=";
char *environment[] = {environment_home, environment_count, environment_empty, nullptr};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    mc_set_pid(1);
    reset_master_settings_for_tests();
    reset_master_diagnostics_for_tests();
    // Launch mode keeps the printers off the console (no master log is open).
    set_master_launch_mode(true);
    set_termination_handler(stop);
    const bool preprocessed = size > 0 && (data[0] & 1);
    if (preprocessed) set_master_debug_levels(1, 0);
    std::FILE *input = size ? fmemopen(const_cast<uint8_t *>(data), size, "r") : std::tmpfile();
    try {
        init_wdl_workload(environment);
        set_wdl_input(input);
        set_wdl_preprocessed(preprocessed);
        set_diagnostic_file_name("fuzz.wdl");
        diagnostic_line() = 1;
        if (preprocessed) read_line_markers();
        while (parse_wdl() != 0) {}
        count_event_use();
        dump_wdl_objects();
    } catch (const FatalStop &) {}
    set_wdl_input(nullptr);
    std::fclose(input);
    clear_wdl_workload();
    return 0;
}
