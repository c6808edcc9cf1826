// Where the results directory and the local results directory are, from
// the launch settings. The results directory is the one the run's users
// write into: the local one when results are relocated.
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/run/resultsdir/results_dir.h"
#include "runmaster/workload/launchfile/launch_settings.h"

std::string results_directory() {
    const LaunchSettings &s = launch_settings();
    // Relocated results are written locally and moved at the end.
    if (s.local_relocation && !s.local_userlogdir_path.empty()) return s.local_userlogdir_path;
    if (!s.userlogdir_path.empty()) return s.userlogdir_path;
    if (master_launch_mode()) master_fatal_internal(1, 192);
    return ".";
}

std::string local_results_directory() {
    const LaunchSettings &s = launch_settings();
    if (!s.local_relocation) return results_directory();
    if (s.local_userlogdir_path.empty()) master_fatal_internal(1, 337);
    return s.local_userlogdir_path;
}
