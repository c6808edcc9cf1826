// main's order of work. Each phase is entered by setting the phase word
// (the diagnostics name it, the signal handlers test it); held stop signals
// are acted on between the phases.
#include "runmaster/run/startup/master_startup.h"

#include <cerrno>
#include <csignal>
#include <clocale>
#include <cstdlib>

#include "base/bounded_integers.h"
#include "common/install_root.h"
#include "common/memory.h"
#include "common/run_clock.h"
#include "platform/msgcat/msgcat.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_log.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/run/startup/master_options.h"
#include "runmaster/run/startup/master_signals.h"
#include "runmaster/run/startup/termination.h"
#include "runmaster/run/launchpipe/launch_pipe.h"
#include "runmaster/run/logmerge/log_merge.h"
#include "runmaster/run/requests/request_loop.h"
#include "runmaster/run/resultsdir/ip_aliasing.h"
#include "runmaster/run/resultsdir/results_dir.h"
#include "runmaster/run/resultsdir/run_userlist.h"
#include "runmaster/run/runsegment/run_segment.h"
#include "runmaster/run/schedulewalk/schedule_walk.h"
#include "runmaster/run/startup/side_command.h"
#include "runmaster/run/users/user_environment.h"
#include "runmaster/run/users/user_processes.h"
#include "runmaster/workload/configurations/configurations.h"
#include "runmaster/workload/launchfile/launch_settings.h"
#include "runmaster/workload/scriptinfo/script_lists.h"
#include "runmaster/workload/symbols/run_parameters.h"
#include "runmaster/workload/conversion/sched_to_wdf.h"
#include "runmaster/workload/grammar/wdl_parser.h"
#include "runmaster/workload/scriptinfo/script_info.h"
#include "runmaster/workload/reader/workload_reader.h"
#include "common/settings/common_settings.h"
#include "runmaster/diagnostics/master_setting_table.h"

extern char **environ;

// The converted environment: its environment symbols point into it, so it
// lives as long as the program (a global, so that leak checkers see it).
char **master_converted_environment = nullptr;

namespace {

constexpr int kRunMasterCatalog = 1;

// "-k" or ZR_MASTER_SHM_KEY.
int key_offset = 0;

int clock_now() { return static_cast<int>(get_time_ms()); }

[[noreturn]] void memory_failure(const char *call, unsigned long size) { master_fatal_system(3, 1, call, size); }

void enter_phase(int phase) {
    poll_stop_signals();
    set_master_phase(phase);
}

void step_ends(const char *name) { master_debug("%06d: %s() ends\n", clock_now(), name); }

const char *text_param(StrParam which) {
    const char *value = str_param(which).value;
    return value ? value : "";
}

// ZR_MASTER_IPC_KEY_BASE (hexadecimal) moves every key of the run away
// from 0xAAAA0000, so that runs of tests at the same time never meet. A
// value that is not such a base stops the run: falling back to the usual
// keys would meet the very run the setting keeps apart.
constexpr unsigned long kLowestKeyBase = 0x10000ul;
constexpr unsigned long kHighestKeyBase = 0xFFF00000ul;
uint32_t ipc_key_base() {
    const char *text = master_setting_value(MasterSetting::ZR_MASTER_IPC_KEY_BASE);
    if (!text) return upshm::kSegmentKey;
    const bool signed_text = *text == '-' || *text == '+';
    const std::optional<long long> base =
        signed_text ? std::nullopt : zr::parse_bounded_integer(text, kLowestKeyBase, kHighestKeyBase, 16);
    if (!base || (*base & 0xFFFF) != 0)
        master_fatal_user(940, text, static_cast<unsigned>(kLowestKeyBase), static_cast<unsigned>(kHighestKeyBase));
    return static_cast<uint32_t>(*base);
}

// What the run segment needs beyond the workload: the launch files, the
// script information's shared-variable files and datapools, the pipes.
RunSegmentInputs segment_inputs() {
    RunSegmentInputs in;
    in.key_base = ipc_key_base();
    in.key_offset = key_offset;
    in.launch_mode = master_launch_mode();
    in.treq_write_fd = treq_write_fd();
    in.shv_index_file = shv_index_path();
    in.shv_names_file = shv_names_path();
    in.shv_name_lines = shv_name_lines_written();
    for (const DatapoolUse &use : datapool_list()) in.datapools.push_back(RunDatapool{use.name, use.flags});
    if (master_launch_mode()) {
        const LaunchSettings &launch = launch_settings();
        if (!launch.qms_datapools_path.empty()) in.datapools_dir = launch.qms_datapools_path;
        in.tso_file = launch.options_file;
        in.tto_file = launch.tool_options_file;
        in.tc_cfg_file = launch.config_file;
        // The attached files go beside the results, as the agents' do.
        in.attached_files_dir = [](int index) {
            return attached_files_dir(results_directory() + "/../attachedlogfiles", index);
        };
    }
    return in;
}

RunUserListSource userlist_source() {
    const RunSegment &s = run_segment();
    RunUserListSource src;
    src.users = static_cast<int>(s.counts.users);
    src.userlists = s.ulst();
    src.userlist_count = static_cast<int>(s.counts.userlists);
    src.user_numbers = s.user_numbers();
    src.user_number_entries = static_cast<int>(s.counts.user_number_entries);
    src.string_pool = s.string_pool();
    src.string_pool_bytes = static_cast<int>(s.offsets.string_pool_bytes);
    src.hosts = s.hst();
    return src;
}

// Launch mode: the GUI log table goes to the launch pipe as "g" (only when
// some host makes a GUI log).
void send_gui_log_info(const GuiLogInfo &info) {
    if (info.count != 0) send_launch_guilog(&info, static_cast<int32_t>(sizeof info));
}

bool local_gui_users() {
    for (int i = 0; i < static_cast<int>(run_segment().counts.users); ++i)
        if (run_segment().usr()[i].script_host) return true;
    return false;
}

}  // namespace

void preinit() {
    master_debug("%06d: preinit() starts\n", clock_now());
    master_converted_environment = oem_to_ansi_vector(environ);
    init_wdl_workload(master_converted_environment);
    install_user_environment_checks();
    init_vuror_cmd();
    master_debug("%06d: preinit() ends\n", clock_now());
}

void postinit() {
    master_debug("%06d: postinit() starts\n", clock_now());
    initipc1(segment_inputs());
    step_ends("initipc1");
    initresdir(text_param(StrParam::Results_dir), text_param(StrParam::Preremove_files));
    step_ends("initresdir");
    inittreq();
    step_ends("inittreq");
    initvhmpipes();
    step_ends("initvhmpipes");
    init_clock(0, 0);
    master_debug("%06d: initclock() reset clock to 0\n", clock_now());
    initipc2(segment_inputs());
    step_ends("initipc2");
    inituinfo();
    step_ends("inituinfo");
    flush_shv_files();
    step_ends("initshv");
    inittrn();
    step_ends("inittrn");
    // Agent sessions, relay servers and the batching of agent requests
    // belong to runs with agents, which this master does not run: a run
    // without agents and without resource monitoring has none of either,
    // so a monitor waits for no agent.
    run_segment().hdr()->agents = 0;
    run_segment().hdr()->accounting_servers = 0;
    do_computer_configs();
    init_master_ipaliasing(text_param(StrParam::IP_aliasing), run_segment().usr(),
                           static_cast<int>(run_segment().counts.users));
    step_ends("init_master_ipaliasing");
    free_datapool_transfer_lists();
    // A check run ends here, before any launch-pipe message.
    if (stop_letter('A')) terminate_run(0);
    if (master_launch_mode()) {
        init_run_userlist(results_directory(), userlist_source());
        step_ends("init_run_userlist");
        log_unrunnable_test_cases(run_segment().counts.users > 0, 0);
        write_launch_code("i");
        set_gui_log_sink(send_gui_log_info);
        register_gui_logs(local_gui_users(), {});
        wait_for_monitor_view();
    }
    master_debug("%06d: postinit() ends\n", clock_now());
    set_host0_state(upshm::HOST_RUNNING);
}

void run_master(int argc, char **argv) {
    set_master_phase(PHASE_START);
    mc_set_pid(kRunMasterCatalog);
    read_common_settings();
    read_master_setting_table();
    if (const char *locale = common_setting(CommonSetting::QM_LOCALE)) std::setlocale(LC_ALL, locale);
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
    key_offset = options.key_offset;
    if (options.preprocess && master_log_open()) vuror_cmd_add_log();

    // Test scripts named by TSIDX are examined as the WDL names them; outside
    // launch mode none is installed, so every TSIDX and TCIDX is refused.
    install_script_info_hooks();
    if (master_launch_mode()) {
        enter_phase(PHASE_SUITE_CONVERSION);
        master_debug("%06d: before sched_to_wdf()\n", clock_now());
        sched_to_wdf(options.n_given ? options.raw_n : 0);
        master_debug("%06d: after sched_to_wdf()\n", clock_now());
        if (stop_letter('S')) terminate_run(-1);
    }

    enter_phase(PHASE_WORKLOAD_READING);
    // In launch mode the conversion has named its "wdf.wri" already.
    if (!master_launch_mode()) set_workload_files(options.workload_files);
    set_workload_preprocessed(options.preprocess);
    set_workload_compatible_release(options.compatible_release);
    read_workload();
    if (stop_letters_given() && !stop_letter('A')) terminate_run(0);

    enter_phase(PHASE_INITIALISATION);
    // Before anything of the run is made; a check run reads such a workload
    // as any other.
    if (!stop_letters_given()) refuse_users_on_agent_hosts();
    postinit();

    // From here an interrupt only warns (handler C).
    enter_phase(PHASE_FIRST_USERS);
    init_run_counters();
    create_users(start_tmout);
    master_debug("%06d: after create_users()\n", clock_now());

    enter_phase(PHASE_USERS_STARTING);
    if (!options.side_command.empty())
        start_side_command(options.side_command, run_segment().keys.key_offset, text_param(StrParam::Results_dir),
                           text_param(StrParam::Script_path));
    run_users();
}
