// The steps of the suite conversion, in the order sched_to_wdf runs them
// after the launch file and the suite file are read and "wdf.wri" is
// created. Each step writes its WDL text and fills the conversion state
// and the install registry; any inconsistency is a fatal error.
#pragma once

#include <string>

// A: the run parameters.
void write_run_parameters();
// B: the group index (create_grp_ptrs), with the computers prepared (D 1-3)
// and computer groups sized, N_users forced when they have users.
void create_grp_ptrs();
// C: user distribution, the users of each group and the execution list.
void distribute_users();
// D 1-3: the computer table (widened, lists expanded, unreachable
// computers dropped), called by create_grp_ptrs.
void prepare_computers();
// D 4-5: hosts of the groups and the properties of the used computers.
void write_computers_and_hosts();
// E, F, G.
void write_sync_points();
void write_transactors();
void write_user_data();
// The scenario index and the event name table.
void index_scenarios_and_events();
// H: every group's schedule.
void write_group_schedules();
// 6 (second half): compiled outputs to their test scripts.
void attach_compiled_outputs();
// I, J, K.
void write_gui_groups();
void write_server();
void write_shared_variables();

// A through H (steps 4 and 5 of the conversion).
void convert_suite_schedules();
// I through K and the close of "wdf.wri" (step 7).
void convert_suite_closing();

// The largest number of elements the schedules may expand to; a suite
// whose scenario references expand further is refused.
constexpr long long kMaxScheduleElements = 1000000;
