// The order of work of the suite conversion.
#include "runmaster/workload/conversion/sched_to_wdf.h"

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/run/testlog/test_log.h"
#include "runmaster/workload/conversion/conversion_state.h"
#include "runmaster/workload/conversion/conversion_steps.h"
#include "runmaster/workload/csv/option_files.h"
#include "runmaster/workload/launchfile/launch_file.h"
#include "runmaster/workload/launchfile/launch_settings.h"
#include "runmaster/workload/suite/suite_file.h"

// Drives a whole conversion, from reading the launch file to closing the output. The state is
// emptied before the first step fills it. The schedules install scripts and option sets as they
// are written, so the option file and the compiled outputs are handled after them.
void sched_to_wdf(long raw_n_users) {
    master_debug("sched_to_wdf(): converting suite to wdf\n");
    read_launch_file();
    if (!stop_letters_given()) log_suite_start();
    read_suite_file(raw_n_users);
    create_wdf_file();
    reset_suite_conversion();
    convert_suite_schedules();
    write_tso_csv(launch_settings().results_dir);
    attach_compiled_outputs();
    convert_suite_closing();
}
