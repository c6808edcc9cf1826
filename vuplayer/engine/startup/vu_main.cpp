// Start-up, script loop and exit of the virtual user, in the order the run
// relies on: catalog and services first, then the command line, the device
// lines and the signal thread, the event log, the user start, and one
// load-run-free round per object file.
#include "vuplayer/engine/startup/vu_main.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/memory.h"
#include "platform/msgcat/msgcat.h"
#include "platform/vusvc/vusvc.h"
#include "vuplayer/emulations/install_emulations.h"
#include "vuplayer/engine/builtins/install_builtins.h"
#include "vuplayer/engine/commands/command_bookkeeping.h"
#include "vuplayer/engine/commands/command_event.h"
#include "vuplayer/engine/commands/line_builtins.h"
#include "vuplayer/engine/commands/line_pacing.h"
#include "vuplayer/engine/commands/user_frame_hooks.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/diagnostics/player_state.h"
#include "vuplayer/engine/diagnostics/readonly_numbers.h"
#include "vuplayer/engine/loader/loaded_script.h"
#include "vuplayer/engine/machine/vu_machine.h"
#include "vuplayer/engine/startup/command_line.h"
#include "vuplayer/engine/timers/timer_thread.h"
#include "vuplayer/engine/values/vu_string.h"
#include "vuplayer/engine/vufiles/vufiles_builtins.h"
#include "common/settings/common_settings.h"

namespace {

constexpr int PLAYER_CATALOG = 12;
constexpr int RUN_STATE_LOADING = 4;
constexpr int RUN_STATE_RUNNING = 5;
constexpr int RUN_STATE_EXIT = 15;
constexpr std::size_t HOST_NAME_LIMIT = 256;

int env_int_cells[TSS_MAX_LINES * TSS_ENV_COUNT];
const char *env_text_cells[TSS_MAX_LINES * TSS_ENV_COUNT];
std::string task_name;
bool last_script_passed = false;  // in a run: reported with the next request

std::atomic<int> exit_started{0};
pthread_t exit_thread;
ProcessExit process_exit = nullptr;

void write_error_text(const char *text) {
    std::FILE *stream = tss_getstderr();
    std::fputs(text, stream != nullptr ? stream : stderr);
}

void write_output_text(const char *text) {
    std::FILE *stream = tss_getstdout();
    std::fputs(text, stream != nullptr ? stream : stdout);
}

void hook_command_end() { command_end_hook(); }

[[noreturn]] void memory_failure(const char *call, unsigned long size) {
    report_error(CATALOG_SET_VU, SUBSET_SYSTEM, 1, call, size);
}

[[noreturn]] void fatal_exit(int status) { vu_exit(status); }

// How a stop request ends the user: a termination signal with its number as
// the exit status (no logout sequences); the run's stop at once as a normal
// end (the exit report says 0x3000); a run that is gone with the error that
// says why (program error 262). Once the exit has begun (its logout
// sequences pass safe points too) the exit goes on as it is.
void act_on_stop(const StopRequest &request) {
    if (exit_started.load() != 0) return;
    switch (request.cause) {
    case StopCause::signal: vu_exit(request.signal_number);
    case StopCause::run_stop: vu_exit(0);
    case StopCause::run_gone:
        tss_run_check();
        check_services();
        vu_exit(-1);
    case StopCause::none: break;
    }
}

// What the signal thread finds when it looks at the run. A stop once the
// task is done ("TASK") asks nothing now: the script runs to its end and
// the next request is not made.
StopCause watch_the_run() {
    switch (tss_run_watch()) {
    case TSS_RUN_STOP_NOW: return StopCause::run_stop;
    case TSS_RUN_GONE: return StopCause::run_gone;
    default: return StopCause::none;
    }
}

// The machine checks its interrupt flag between opcodes; a stop request
// raises it and the hook ends the user on the main thread.
void (*previous_interrupt_hook)(VuMachine &) = nullptr;
void termination_interrupt_hook(VuMachine &machine) {
    check_termination();
    if (previous_interrupt_hook != nullptr) previous_interrupt_hook(machine);
}
void notify_termination() { vu_machine().interrupt.store(1); }

void set_up_services() {
    tss_tee_record *tee = tee_data();
    tee->write_error_text = write_error_text;
    tee->write_output_text = write_output_text;
    tee->env_int_cells = env_int_cells;
    tee->env_text_cells = env_text_cells;
    mc_set_pid(PLAYER_CATALOG);
    tss_init_env();
    check_services();
    tss_ivset_int(iv::nusers, 1);
    tee->command_end_hook = hook_command_end;
    // Emulation commands of images that carry source positions take theirs
    // from the code as they begin.
    set_source_position_provider(running_source_position);
    empty_string_constant();
    install_line_builtins();
}

void store_host_name() {
    char host[HOST_NAME_LIMIT + 1] = {0};
    if (gethostname(host, HOST_NAME_LIMIT) != 0) {
        std::fprintf(stderr, "puthostaddr: gethostname error: %s\n", std::strerror(errno));
        std::exit(-1 & 0xff);
    }
    host[HOST_NAME_LIMIT] = 0;
    std::snprintf(tee_data()->host_name, TSS_HOST_NAME_SIZE, "%s", host);
}

void run_one_script(const char *name) {
    PlayerState &state = player_state();
    TSSRunStateSet(RUN_STATE_LOADING);
    LoadedScript &script = load_script(name);  // logs the compatibility notice
    VuMachine &machine = vu_machine();
    reset_stack(machine);
    derive_compat_switches();
    log_script_event('b');
    state.phase = PHASE_RUNNING;
    TSSRunStateSet(RUN_STATE_RUNNING);
    run_script(machine, script.context());
    log_script_event('e');
    last_script_passed = true;
    free_image();
    close_script_files();  // files opened without "p" end with their script
    if (!state.seed_once) tss_init_rng(user_seed(state.user_id, state.seed, state.per_user_seed));
}

}  // namespace

// In a run: the next VU script the run master assigns. A script of another
// type is not the player's to run and is reported as not passed.
const char *next_assigned_script() {
    char name[4096];
    int passed = last_script_passed ? 1 : 0;
    last_script_passed = false;
    int code;
    while ((code = tss_next_task(passed, name, sizeof name)) > 1) passed = 0;
    if (code < 0) check_services();
    if (code != 1) return nullptr;
    task_name = name;
    tss_ivset_str(iv::task_file, task_name.c_str());
    return task_name.c_str();
}

const char *next_script() {
    PlayerState &state = player_state();
    if (tss_run_attached()) return next_assigned_script();
    if (state.next_script >= state.scripts.size()) return nullptr;
    task_name = state.scripts[state.next_script++];
    if (task_name == "-") task_name = "VU.out";
    tss_ivset_str(iv::task_file, task_name.c_str());
    return task_name.c_str();
}

void init_device_lines() {
    PlayerState &state = player_state();
    // The user directory and the VU files, before the event log is opened
    // in that directory ("-r" may have prepared them already).
    init_vu_files();
    for (std::size_t i = 0; i < state.lines.size(); ++i) {
        DeviceLine &line = state.lines[i];
        line.receiver_pid = 0;
        line.chars_sent = 0;
        line.chars_received = 0;
        if (state.no_device_io) continue;
        switch (line.type) {
        case DEVICE_NPI: line.char_time_ms = apply_line_speed(static_cast<int>(i)); break;
        case DEVICE_SQLDB:  // the protocol drivers prepare themselves at their first command
        case DEVICE_SERVER:
        case DEVICE_GPD: break;
        default: program_error(242, line.name.c_str(), static_cast<int>(line.type));
        }
    }
    if (!state.lines.empty()) state.current_line = 1;
}

int vu_main(int argc, char **argv) {
    PlayerState &state = player_state();
    read_common_settings();
    if (const char *locale = common_setting(CommonSetting::QM_LOCALE)) std::setlocale(LC_ALL, locale);
    state.phase = PHASE_STARTING;
    if (argc > 0 && argv[0] != nullptr) state.program_name = argv[0];
    install_fault_handlers();
    set_memory_failure_reporter(memory_failure);
    set_fatal_exit_handler(fatal_exit);
    set_termination_exit(act_on_stop);
    set_up_services();

    state.phase = PHASE_ARGUMENTS;
    // A user the run master started is attached to its run: its scripts come
    // from the master's assignments instead of the command line. It is
    // numbered by the run: its per-user files ("o", "e", "i", "u", "d")
    // carry that number, not the command line's, also those a "-r" prepares
    // while the options are read.
    const int attached = tss_run_attach();
    if (attached < 0) check_services();
    const long run_user = attached > 0 ? tss_ivget_int(iv::uid) : 0;
    if (attached > 0) state.user_id = run_user;
    read_command_line(argc, argv, init_vu_files);
    if (attached > 0) {
        state.user_id = run_user;
        tss_ivset_int(iv::uid, static_cast<int>(run_user));
    }

    state.phase = PHASE_DEVICES;
    init_device_lines();
    previous_interrupt_hook = vu_machine().interrupt_hook;
    vu_machine().interrupt_hook = termination_interrupt_hook;
    set_termination_notifier(notify_termination);
    start_signal_thread(true);
    if (attached > 0) set_run_watch(watch_the_run);

    store_host_name();
    tss_init_log();
    check_services();
    tss_log_configuration(-1, 0, 0, 0);
    check_services();
    user_start();
    install_builtins(vu_exit);
    install_emulations();

    for (;;) {
        state.phase = PHASE_SCRIPT_INIT;
        // A stop ends the user between two scripts too; a request that a
        // stop ended gives no script, and the stop says how the user ends.
        check_termination();
        const char *name = next_script();
        check_termination();
        if (name == nullptr) break;
        run_one_script(name);
    }
    vu_exit(0);
}

void set_process_exit(ProcessExit exit_function) { process_exit = exit_function; }

void vu_exit(int status) {
    int expected = 0;
    if (!exit_started.compare_exchange_strong(expected, 1)) {
        if (pthread_equal(exit_thread, pthread_self())) {
            // A fault inside the exit itself: leave without another round.
            std::fflush(nullptr);
            std::_Exit(status & 0xff);
        }
        for (;;) pause();  // the first caller ends the process
    }
    exit_thread = pthread_self();
    PlayerState &state = player_state();
    state.phase = PHASE_ENDING;
    logout_lines(state.stopped_by_non_sut_error ? 1 : status);
    TSSRunStateSet(RUN_STATE_EXIT);
    run_exit_hooks(ExitStep::line_receivers);
    run_exit_hooks(ExitStep::line_modes);
    run_exit_hooks(ExitStep::sql_shutdown);
    tss_log_user_end(status);
    run_exit_hooks(ExitStep::vu_files);
    tss_close_log();
    tss_exit_run(status);
    std::fflush(nullptr);
    if (process_exit != nullptr) {
        exit_started.store(0);
        process_exit(status);
    }
    std::exit(status & 0xff);
}
