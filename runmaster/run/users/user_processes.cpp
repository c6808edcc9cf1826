// inituinfo, create_users and child: the per-user items, the start groups
// and the start of each local user process.
#include "runmaster/run/users/user_processes.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/run_clock.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/run/startup/master_alarm.h"
#include "runmaster/run/users/user_command_line.h"
#include "runmaster/run/users/user_environment.h"
#include "runmaster/run/users/user_spawn.h"
#include "runmaster/run/users/user_walks.h"
#include "runmaster/workload/conversion/conversion_state.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/reader/workload_reader.h"
#include "runmaster/workload/schedule/schedule_tree.h"
#include "runmaster/workload/symbols/run_parameters.h"
#include "runmaster/diagnostics/master_setting_table.h"

extern char **environ;

namespace {

// One list shared by all users: child(0) makes its base part, and each child(n) cuts it back and
// builds the rest again for its own user.
UserEnvironment environment;
bool first_create = true;

int clock_now() { return static_cast<int>(get_time_ms()); }

// Only the exact text "ON" counts; an unset parameter or "on" is off.
bool on(StrParam which) {
    const char *value = str_param(which).value;
    return value && std::strcmp(value, "ON") == 0;
}

UserCommandSettings command_settings() {
    UserCommandSettings s;
    const char *results = str_param(StrParam::Results_dir).value;
    s.results_dir = results ? results : ".";
    s.start_time = int_param(IntParam::Start_time).value;
    s.recv_buf_size = int_param(IntParam::Recv_buf_size).value;
    s.redirect_user_io = on(StrParam::Redirect_user_io);
    s.quiet_mode = on(StrParam::Quiet_mode);
    s.zap_mode = on(StrParam::Zap_mode);
    s.task_ts_init = on(StrParam::Task_ts_init);
    s.ip_aliasing = on(StrParam::IP_aliasing);
    const char *compatible = str_param(StrParam::VUcompatible).value;
    s.vu_compatible = compatible ? compatible : "5.1";
    s.per_line_levels = !master_launch_mode();
    return s;
}

// Takes an index from 0, while find_user_item counts users from 1. The fallback for a user without
// an item is static, so the returned reference stays valid after the call.
const UserItem &item_of(int index) {
    static const UserItem unassigned;
    const UserItem *item = find_user_item(index + 1);
    return item ? *item : unassigned;
}

// The index is not checked here; callers keep it below the segment's user count.
upshm::Upshm_usr &record_of(int index) { return run_segment().usr()[index]; }

// The number is padded to three digits, so user 7 is listed as "#007 " followed by the arguments
// separated by blanks.
void list_command_line(int n, const std::vector<std::string> &argv) {
    std::string line;
    char number[16];
    std::snprintf(number, sizeof number, "#%03d ", n);
    line = number;
    for (const std::string &arg : argv) line += arg + " ";
    master_verbose("%s\n", line.c_str());
}

// Launch mode: a user whose suite group runs scripts through adapters runs
// under the script host with one "-e" entry per adapter and script type.
void apply_suite_group(UserCommandView &user, const upshm::Upshm_usr &record) {
    const RunSegment &s = run_segment();
    // userlist_name is an offset into the string pool. The value 0xFFFF or an offset beyond the
    // pool means there is no list to look up, and the user keeps the program its item asked for.
    if (record.userlist_name == 0xFFFF || record.userlist_name >= s.offsets.string_pool_bytes) return;
    const std::string list = s.string_pool() + record.userlist_name;
    const SuiteGroup *found = nullptr;
    // Either of a group's two names may match, and the first matching group in order is used.
    for (const SuiteGroup &group : conversion().groups)
        if (group.wdl_name == list || group.suite_name == list) {
            found = &group;
            break;
        }
    if (!found) master_fatal_internal(1, 288, list.c_str());
    // A group without adapter entries changes nothing, so script_host stays as the item set it.
    if (!found->conversion.adapter_strings.empty()) {
        user.script_host = true;
        user.adapter_entries = found->conversion.adapter_strings;
    }
}

}  // namespace

// Must run before create_users, which takes its user count and group size from the start groups
// filled here. Any earlier user entries and group counters are discarded.
void inituinfo() {
    std::vector<UserInfo> &infos = user_infos();
    const int users = static_cast<int>(run_segment().counts.users);
    infos.assign(users, UserInfo{});
    for (int i = 0; i < users; ++i) {
        const UserItem &item = item_of(i);
        UserInfo &info = infos[i];
        // A negative count is stored as 0, so create_one_user does not count that user among those
        // owing start tasks.
        info.start_tasks = item.start_tasks < 0 ? 0 : item.start_tasks;
        init_walk_of_user(info, i, item);
    }
    StartGroups &groups = start_groups();
    groups = StartGroups{};
    groups.n_users = users;
    groups.group_size = int_param(IntParam::Start_group_size).value;
}

// Each call opens one start group and starts the number of users open_group returns. The first
// call also reads the settings that hold for the whole run and builds the base environment.
void create_users(void (*on_start_timeout)(int)) {
    StartGroups &groups = start_groups();
    master_debug("%06d: create_users(), n_created = %d\n", clock_now(), groups.created);
    if (first_create) {
        first_create = false;
        groups.concurrency = user_concurrency(master_setting_value(MasterSetting::ZR_MASTER_OPTIMUM_USER_CONCURRENCY));
        // The setting is read as a decimal number: unset, "0" or text without a leading number
        // gives false, "1" gives true.
        set_start_group_user_exits_ok(
            std::strtol(master_setting_value(MasterSetting::ZR_MASTER_STARTGROUP_USEREXITS_OK)
                            ? master_setting_value(MasterSetting::ZR_MASTER_STARTGROUP_USEREXITS_OK)
                            : "0",
                        nullptr, 10) != 0);
        // Has to precede the first child(n), whose reset_to_base treats a missing base part as a
        // fatal error.
        child(0);
    }
    const int at_once = groups.open_group();
    for (int k = 0; k < at_once; ++k) create_one_user();
    // The alarm is armed after the users have been started, so the time spent creating them here
    // does not count against Start_time.
    setalarm(int_param(IntParam::Start_time).value, on_start_timeout);
}

// groups.created doubles as the index of the next user, counted from 0; with 4 created, this call
// starts index 4 as child(5). The counters move only after child() has returned, so they count
// users whose process was started.
void create_one_user() {
    std::vector<UserInfo> &infos = user_infos();
    StartGroups &groups = start_groups();
    const int index = groups.created;
    child(index + 1);
    record_of(index).pid = static_cast<int32_t>(infos[index].pid);
    if (infos[index].start_tasks > 0) groups.owing_start_tasks++;
    groups.left_in_group--;
    groups.created++;
}

// With 0 it only makes the base environment; with n from 1 it starts user n. The environment steps
// must keep their order, because the early ones do not overwrite listed names, the identity must
// be fixed before the user's text is added, and the logins must come last.
void child(int n) {
    if (n == 0) {
        const char *exported = str_param(StrParam::Export).value;
        environment.make_base(exported ? exported : "", ::getenv);
        return;
    }
    master_debug("%06d: child(%d)\n", clock_now(), n);
    environment.reset_to_base();
    const int index = n - 1;
    const UserItem &item = item_of(index);
    UserCommandView user = user_view(item);
    upshm::Upshm_usr &record = record_of(index);
    // Comes before the environment is built because it can turn the user into a script-host user,
    // which decides the variables, the program and the arguments below.
    if (master_launch_mode()) apply_suite_group(user, record);

    if (user.script_host) {
        environment.add_master_environment(environ);
    } else if (!environment.add_vu_variables(::getenv)) {
        master_fatal_user(3, "Path", "PATH");
    }
    // Going through uint32_t keeps a key with its top bit set from being sign-extended, so with a
    // 64-bit long it is printed as a positive number.
    const long key = static_cast<long>(static_cast<uint32_t>(run_segment().keys.segment));
    environment.add_run_identity(index, key);
    const std::string own = user.script_host ? script_host_user_text(item.gui_options, item.environment)
                                             : std::string(item.environment ? item.environment : "");
    environment.add_user_text(
        own, [](const std::string &name) { workload_warning(16, name.c_str(), "environment variable"); });
    if (!user.script_host && user.logins) environment.add_auto_login(*user.logins);

    const std::vector<std::string> argv = build_user_argv(command_settings(), user);
    // The "STAT" directory needs both the master setting, whatever its text, and bit 4 (mask 0x10)
    // in the script flags of the user's task. A user without a task does not get it.
    const bool use_stat = master_setting_value(MasterSetting::ZR_MASTER_USE_STAT_FOR_SQL) && item.task &&
                          (item.task->script_flags & (1u << 4)) != 0;
    const char *vubin = str_param(StrParam::VUbin_dir).value;
    const std::string path = user_program_path(vubin ? vubin : ".", user, use_stat);
    record.script_host = user.script_host ? 1 : 0;
    record.sql_lines = user_has_only_sql_lines(user) ? 1 : 0;

    const std::vector<std::string> envp = environment.vector();
    // The trace prints traced_vector() and not envp, so that the auto-login value does not end up
    // in the trace.
    if (master_debug_level() > 0) {
        master_trace("create_envp() results:\n");
        for (const std::string &entry : environment.traced_vector()) master_trace("%s\n", entry.c_str());
    }
    if (master_verbosity('s')) list_command_line(n, argv);

    const SpawnResult started = spawn_user_process(path, argv, envp);
    // The spawn reports its error in the result, so it is copied to errno for the system error
    // message. EAGAIN and ENOMEM mean that the system lacked resources and are reported with the
    // number of attempts; other errors are reported with the program path. The failure flag is set
    // first, before the fatal call.
    if (started.error != 0) {
        set_user_start_failed(true);
        errno = started.error;
        if (started.error == EAGAIN || started.error == ENOMEM) master_fatal_system(1, 28, started.attempts);
        master_fatal_system(1, 27, path.c_str());
    }
    // The pid is kept twice: the waiting and killing code below works from the user info, while
    // the record puts it in the run segment.
    user_infos()[index].pid = started.pid;
    record.pid = static_cast<int32_t>(started.pid);
}

// A pid of 0 marks a user with no process. It must not reach kill, where 0 would signal the
// master's own process group and a negative number another group. True means only that the signal
// was sent, not that the user has ended.
bool vs_kill(int index) {
    UserInfo *info = user_info(index);
    if (!info || info->pid <= 1) return false;
    return ::kill(info->pid, SIGTERM) == 0;
}

// Clearing the pid keeps later kill and wait calls from acting on a number the system may have
// given to another process. Returns the user's index from 0, or -1 when no user has this pid.
int forget_user_pid(pid_t pid) {
    if (pid <= 1) return -1;
    std::vector<UserInfo> &infos = user_infos();
    for (size_t i = 0; i < infos.size(); ++i)
        if (infos[i].pid == pid) {
            infos[i].pid = 0;
            return static_cast<int>(i);
        }
    return -1;
}

namespace {

// Collects the users' processes that have ended, by their own pids (the
// side command is not collected here).
void collect_ended_users() {
    for (UserInfo &info : user_infos()) {
        if (info.pid <= 1) continue;
        int status = 0;
        // WNOHANG returns 0 for a process still running, which leaves its entry alone. ECHILD
        // means that the process is no longer there to wait for, for example because it was
        // collected elsewhere, so its entry is cleared too.
        const pid_t got = ::waitpid(info.pid, &status, WNOHANG);
        if (got == info.pid || (got < 0 && errno == ECHILD)) info.pid = 0;
    }
}

void pause_ms(int ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    // On an interrupt nanosleep writes the remaining time back into t, so a repeated call sleeps
    // only for the rest. For 20 ms, t starts as 0 s and 20000000 ns.
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {}
}

}  // namespace

// Collects ended processes first, since one that has exited but was not waited for would otherwise
// still count as live.
int live_user_processes() {
    collect_ended_users();
    int n = 0;
    for (const UserInfo &info : user_infos())
        if (info.pid > 1) ++n;
    return n;
}

// Polls every 20 ms until no user is left or grace_ms has passed, then kills the rest. It sends no
// signal before that, so a caller who wants the users to stop by themselves must have asked them
// already. With a grace of 0 the remaining users are killed without a pause.
int end_user_processes(int grace_ms) {
    constexpr int kStepMs = 20;
    const uint32_t start = get_time_ms();
    while (live_user_processes() > 0 && static_cast<int>(get_time_ms() - start) < grace_ms) pause_ms(kStepMs);
    int killed = 0;
    for (UserInfo &info : user_infos())
        if (info.pid > 1) {
            master_debug("killing %d\n", static_cast<int>(info.pid));
            if (::kill(info.pid, SIGKILL) == 0) ++killed;
            int status = 0;
            // This wait may block because SIGKILL cannot be caught or ignored. It collects the
            // ended process, and the loop repeats it when a signal such as the master's alarm
            // interrupts it.
            while (::waitpid(info.pid, &status, 0) < 0 && errno == EINTR) {}
            info.pid = 0;
        }
    // Counts only the kills the system accepted, so users that ended within the grace time are not
    // included.
    return killed;
}

void reset_user_processes_for_tests() {
    release_user_infos();
    user_infos().clear();
    start_groups() = StartGroups{};
    environment = UserEnvironment{};
    // Goes together with the emptied environment: the next create_users must run child(0) again,
    // or the first user would find no base part.
    first_create = true;
    set_user_start_failed(false);
    set_spawn_call_for_tests(nullptr);
}
