// main's order of work. Each phase is entered by setting the phase word
// (the diagnostics name it, the signal handlers test it); held stop signals
// are acted on between the phases.
#include "runmaster/run/startup/master_startup.h"

#include <csignal>
#include <clocale>
#include <cstdlib>

#include "common/install_root.h"
#include "common/memory.h"
#include "common/run_clock.h"
#include "platform/msgcat/msgcat.h"
#include "runmaster/run/diagnostics/master_diagnostics.h"
#include "runmaster/run/diagnostics/master_log.h"
#include "runmaster/run/diagnostics/master_settings.h"
#include "runmaster/run/startup/master_options.h"
#include "runmaster/run/startup/master_signals.h"
#include "runmaster/run/startup/termination.h"
#include "runmaster/workload/conversion/sched_to_wdf.h"
#include "runmaster/workload/grammar/wdl_parser.h"
#include "runmaster/workload/scriptinfo/script_info.h"
#include "runmaster/workload/reader/workload_reader.h"

extern char **environ;

namespace {

constexpr int kRunMasterCatalog = 1;

// The converted environment: its environment symbols point into it, so it
// lives as long as the program.
char **converted_environment = nullptr;

int clock_now() { return static_cast<int>(get_time_ms()); }

[[noreturn]] void memory_failure(const char *call, unsigned long size) {
    master_fatal_system(3, 1, call, size);
}

void enter_phase(int phase) {
    poll_stop_signals();
    set_master_phase(phase);
}

}  // namespace

void preinit() {
    master_debug("%06d: preinit() starts\n", clock_now());
    converted_environment = oem_to_ansi_vector(environ);
    init_wdl_workload(converted_environment);
    init_vuror_cmd();
    master_debug("%06d: preinit() ends\n", clock_now());
}

void postinit() {
    master_debug("%06d: postinit() starts\n", clock_now());
    init_clock(0, 0);
    master_debug("%06d: initclock() reset clock to 0\n", clock_now());
    // A check run ends here, before any launch-pipe message.
    if (stop_letter('A'))
        terminate_run(0);
    master_debug("%06d: postinit() ends\n", clock_now());
}

void run_master(int argc, char **argv) {
    set_master_phase(PHASE_START);
    mc_set_pid(kRunMasterCatalog);
    if (const char *locale = std::getenv("QM_LOCALE"))
        std::setlocale(LC_ALL, locale);
    init_clock(0, 0);
    set_memory_failure_reporter(memory_failure);
    set_termination_handler(terminate_run);

    install_master_signals();
    // A reader that went away shows as a failed write, not a signal.
    ::signal(SIGPIPE, SIG_IGN);
    add_root_to_path(nullptr);
    preinit();

    enter_phase(PHASE_COMMAND_LINE);
    MasterOptions options = getargs(argc, argv);
    if (options.preprocess && master_log_open())
        vuror_cmd_add_log();

    if (master_launch_mode()) {
        enter_phase(PHASE_SUITE_CONVERSION);
        // Test scripts named by TSIDX are examined as the WDL names them.
        install_script_info_hooks();
        master_debug("%06d: before sched_to_wdf()\n", clock_now());
        sched_to_wdf(options.n_given ? options.raw_n : 0);
        master_debug("%06d: after sched_to_wdf()\n", clock_now());
        if (stop_letter('S'))
            terminate_run(-1);
    }

    enter_phase(PHASE_WORKLOAD_READING);
    // In launch mode the conversion has named its "wdf.wri" already.
    if (!master_launch_mode())
        set_workload_files(options.workload_files);
    set_workload_preprocessed(options.preprocess);
    set_workload_compatible_release(options.compatible_release);
    read_workload();
    if (stop_letters_given() && !stop_letter('A'))
        terminate_run(0);

    enter_phase(PHASE_INITIALISATION);
    postinit();
    master_fatal_user(902, "the run itself (users, run segment and agents)");
}
