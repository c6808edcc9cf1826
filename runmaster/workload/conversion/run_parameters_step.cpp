// Step A of the suite conversion: the run parameters from RunTimeInfo.
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/workload/conversion/conversion_state.h"
#include "runmaster/workload/conversion/conversion_steps.h"
#include "runmaster/workload/conversion/wdl_output.h"
#include "runmaster/workload/launchfile/launch_settings.h"
#include "runmaster/workload/suite/suite_file.h"

// Turns the suite's run settings into WDL assignments. The results directory, file letters, start
// and cleanup times and termination mode are written unconditionally. The remaining settings
// appear only when they differ from the value that needs no line, which is 1 for the seed and 0
// for the others.
void write_run_parameters() {
    const RunTimeInfo &t = suite_file().rti;
    wdl_write("Results_dir = \"%s\"\n", wdl_literal(launch_settings().results_dir, "results directory").c_str());
    wdl_write("Preremove_files = \"%s\"\n", file_flag_letters(t.RemoveFiles.get()).c_str());
    wdl_write("Start_time = %d\n", t.RunInitTimeSeconds.get());
    wdl_write("Cleanup_time = %d\n", t.CleanupTimeSeconds.get());
    const int mode = t.TerminationMode.get();
    // Checked before the choice below, which would otherwise write a mode such as 2 as TASK.
    if (mode != 0 && mode != 1) master_fatal_user(69, mode);
    wdl_write("User_term_mode = \"%s\"\n", mode == 0 ? "COMMAND" : "TASK");
    if (t.StartGroupSize.get() != 0) wdl_write("Start_group_size = %d\n", t.StartGroupSize.get());
    if (t.Seed.get() != 1) wdl_write("Seed = %s\n", wdl_number(t.Seed.get()).c_str());
    if (t.NoDelays.get() != 0) wdl_write("Zap_mode = \"ON\"\n");
    if (t.InitTimestamps.get() != 0) wdl_write("Task_ts_init = \"ON\"\n");
    const struct {
        const char *format;
        int value;
    } counts[] = {
        {"Run_time = %d\n", t.RunDurationSeconds.get()},
        {"Total_term_cnt = %d\n", t.TermCountTotalComplete.get()},
        {"Normal_term_cnt = %d\n", t.TermCountNormalComplete.get()},
        {"Abnormal_term_cnt = %d\n", t.TermCountAbnormalComplete.get()},
        {"Task_term_cnt = %d\n", t.TermCountProcsComplete.get()},
    };
    // Each format takes exactly one int, so a new entry must keep that shape; a zero value leaves
    // its line out.
    for (const auto &count : counts)
        if (count.value != 0) wdl_write(count.format, count.value);
    if (t.EnableIPAliasing.get() != 0) wdl_write("IP_aliasing = \"ON\"\n");
}
