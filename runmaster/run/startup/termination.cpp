// terminate_run and master_exit for a run master that has not created
// users yet: the phases up to initialisation exit directly after the
// clean-up of the temporary preprocessor output.
#include "runmaster/run/startup/termination.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "runmaster/run/diagnostics/master_diagnostics.h"
#include "runmaster/run/diagnostics/master_log.h"
#include "runmaster/run/diagnostics/master_settings.h"
#include "runmaster/run/launchpipe/launch_pipe.h"
#include "runmaster/run/testlog/test_log.h"
#include "runmaster/workload/reader/workload_reader.h"

namespace {

int saved_phase = -1;
int saved_reason = -1;
bool saved = false;

const char *plural(int n) { return n == 1 ? "" : "s"; }

}  // namespace

int saved_termination_phase() { return saved_phase; }
int saved_termination_reason() { return saved_reason; }

void print_exiting_line() {
    int errors = master_error_count();
    int warnings = master_warning_count();
    master_print("*** %s Exiting (%d error%s, %d warning%s)\n\n", master_program_name(), errors, plural(errors),
                 warnings, plural(warnings));
}

void terminate_run(int reason) {
    if (!saved) {
        saved = true;
        saved_phase = master_phase();
        saved_reason = reason;
    }
    ::signal(SIGQUIT, SIG_IGN);
    ::alarm(0);
    set_master_phase(PHASE_TERMINATING);
    // Users, agents and the run segment exist only from phase 6 on; this
    // run master stops before them, so nothing is notified here.
    master_exit();
}

void master_exit() {
    remove_preprocessor_output();
    if (master_error_count() == 0 && saved_reason < 0)
        count_master_error();
    print_exiting_line();
    // The suite-end event closes the test log of a launched run; a check
    // run (stop letters) writes none.
    if (master_launch_mode() && !stop_letters_given())
        log_suite_end(false, saved_reason == 0, true, false, false);
    // The final status is the last thing on the launch pipe. No run
    // segment exists yet, so there is no stop code.
    if (master_launch_mode())
        write_final_launch_status(0, saved_reason != 0);
    std::fflush(stdout);
    close_master_log();
    std::exit(saved_reason);
}
