// The command line of one virtual user: the argument vector `vuplayer` (VU
// users) or `scripthost` (script-host users) receives, and the program that
// runs it. Built from plain views of the run parameters and the user's WDL
// item, so that the exact vectors can be checked without a workload.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct UserItem;
struct WdlLine;

// The run parameters the command line uses.
struct UserCommandSettings {
    std::string results_dir;
    int start_time = 0;             // Start_time (seconds)
    int recv_buf_size = 0;          // Recv_buf_size
    bool redirect_user_io = false;  // "ON"
    bool quiet_mode = false;
    bool zap_mode = false;
    bool task_ts_init = false;
    bool ip_aliasing = false;
    std::string vu_compatible = "5.1";
    // Per-line levels (-L, -R): outside launch mode, and for suites of
    // revision 10 or lower.
    bool per_line_levels = true;
};

// One line record. The six server or device names are in the record's
// order: NPIs, XSERVERs, XPSEUDOSERVERs, SQLDBs, SERVERs, GPDs.
struct UserLineView {
    std::string name;
    std::optional<std::string> names[6];
    std::optional<std::string> device_type;  // "NPI", "SQLDB", "SERVER", "GPD"
    std::optional<std::string> device_args;  // line_info
    std::optional<std::string> parity;
    std::optional<long> baud;
    std::optional<long> stop_bits;
    std::optional<long> char_size;
    std::optional<std::string> log_level;
    std::optional<std::string> record_level;
    std::optional<std::string> vu_env_vars;
    std::optional<std::string> flow_control;
    std::optional<std::string> modem_control;
    std::optional<std::string> emulation;
};

// One user as its command line sees it.
struct UserCommandView {
    bool script_host = false;
    std::optional<std::string> logins;
    std::optional<std::string> rand_flags;
    std::optional<long> rand_seeds;
    long buf_sizes = 0;
    std::optional<std::string> log_level;
    std::optional<std::string> record_level;
    std::optional<std::string> vu_env_vars;
    std::optional<std::string> emulation;
    std::vector<UserLineView> lines;
    // Launch mode: the suite group's adapter and script-type entries
    // ("%s:%s" each), in the group's order.
    std::vector<std::string> adapter_entries;
};

// The vector, argv[0] first, without the terminating null element. The
// user's logins are not on it: every local user can read a command line,
// so they go by the user's environment (UserEnvironment::add_auto_login).
std::vector<std::string> build_user_argv(const UserCommandSettings &settings, const UserCommandView &user);

// The emulation directory of a VU user: "CS/STAT" or "CS/DYNA" for users
// with an SQLDB or SERVER line, else the emulation with "_ATTR" removed,
// "NO_EMUL" for none.
std::string user_emulation_directory(const UserCommandView &user, bool use_stat_for_sql);
// "VUbin_dir/scripthost" or "VUbin_dir/<emulation directory>/vuplayer".
std::string user_program_path(const std::string &vubin_dir, const UserCommandView &user, bool use_stat_for_sql);
// Every line of the user is an SQLDB or SERVER line (the record's byte 799).
bool user_has_only_sql_lines(const UserCommandView &user);

// The views of a WDL line and user item.
UserLineView line_view(const WdlLine &line);
UserCommandView user_view(const UserItem &item);
