// The order of the conversion steps that write "wdf.wri".
#include "runmaster/workload/conversion/conversion_steps.h"

#include "runmaster/workload/conversion/wdl_output.h"

// Runs the steps in dependency order: user distribution needs the group index, and the schedules
// look up transactors, scenarios and events by index, so they come last.
void convert_suite_schedules() {
    write_run_parameters();
    create_grp_ptrs();
    distribute_users();
    write_computers_and_hosts();
    write_sync_points();
    write_transactors();
    write_user_data();
    index_scenarios_and_events();
    write_group_schedules();
}

void convert_suite_closing() {
    write_gui_groups();
    write_server();
    write_shared_variables();
    wdl_finish();
}
