// The user command line: exact vectors for a table of users and settings,
// and the program each user runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runmaster/run/users/user_command_line.h"

namespace {

using Argv = std::vector<std::string>;

UserCommandSettings settings() {
    UserCommandSettings s;
    s.results_dir = "res";
    s.start_time = 100;
    s.recv_buf_size = 8;
    return s;
}

UserLineView line(const char *name) {
    UserLineView l;
    l.name = name;
    return l;
}

TEST(UserCommandLine, ExactVectors) {
    struct Case {
        const char *what;
        UserCommandSettings settings;
        UserCommandView user;
        Argv expected;
    };
    std::vector<Case> cases;

    {  // No lines, defaults: "-t" is Start_time * 2 / 3, "-B" the receive buffer.
        cases.push_back({"plain VU user", settings(), {}, {"VUi", "-d", "res", "-t66", "-B8"}});
    }
    {  // Switches in their order, the user's own buffer size, "-C" unless 5.1;
        // the logins go by the environment, never on the command line.
        UserCommandSettings s = settings();
        s.redirect_user_io = s.quiet_mode = s.zap_mode = s.task_ts_init = s.ip_aliasing = true;
        s.vu_compatible = "4.0";
        UserCommandView u;
        u.buf_sizes = 32;
        u.logins = "p,l,pp,pw,pr";
        u.rand_flags = "I";
        u.rand_seeds = 77;
        cases.push_back(
            {"switches",
             s,
             u,
             {"VUi", "-d", "res", "-t66", "-B32", "-r", "-q", "-z", "-T", "-I", "-C", "4.0", "-G", "I", "-S77"}});
    }
    {  // A script-host user: no "-t", "-B", "-I", "-C"; lines give only -l -D -A.
        UserCommandSettings s = settings();
        s.ip_aliasing = true;
        s.vu_compatible = "4.0";
        UserCommandView u;
        u.script_host = true;
        u.logins = "x";
        u.rand_flags = "i";
        UserLineView l = line("L1");
        l.parity = "EVEN";
        l.device_args = "a1";
        u.lines.push_back(l);
        cases.push_back({"script host", s, u, {"TSEE", "-d", "res", "-G", "i", "-l", "L1", "-A", "a1"}});
    }
    {  // A script-host user with adapter entries gets the settings too, but no -E.
        UserCommandView u;
        u.script_host = true;
        u.adapter_entries = {"ad1:t1", "ad2:t2"};
        UserLineView l = line("L1");
        l.parity = "ODD";
        l.emulation = "VT100";
        u.lines.push_back(l);
        cases.push_back({"script host with entries",
                         settings(),
                         u,
                         {"TSEE", "-d", "res", "-e", "ad1:t1", "-e", "ad2:t2", "-l", "L1", "-p", "ODD"}});
    }
    {  // One line: the names are tried 2, 1, 3, 5, 4, 6; line values win over
        // the user's; numbers are joined to their letter.
        UserCommandView u;
        u.log_level = "ALL";
        u.emulation = "VT220";
        u.vu_env_vars = "Think_avg=5";
        UserLineView l = line("L1");
        l.names[0] = "npi";
        l.names[1] = "xserver";
        l.names[3] = "db";
        l.device_type = "NPI";
        l.baud = 19200;
        l.stop_bits = 2;
        l.char_size = 7;
        l.record_level = "FAILURE";
        l.flow_control = "XON";
        l.modem_control = "OFF";
        u.lines.push_back(l);
        cases.push_back(
            {"one line", settings(), u, {"VUi", "-d",          "res", "-t66", "-B8", "-l",  "xserver", "-D",
                                         "NPI", "-b19200",     "-s2", "-c7",  "-L",  "ALL", "-R",      "FAILURE",
                                         "-X",  "Think_avg=5", "-f",  "XON",  "-m",  "OFF", "-E",      "VT220"}});
    }
    {  // Per-line levels are not in force: no -L and -R.
        UserCommandSettings s = settings();
        s.per_line_levels = false;
        UserCommandView u;
        u.log_level = "ALL";
        UserLineView l = line("L1");
        l.record_level = "FAILURE";
        u.lines.push_back(l);
        cases.push_back({"no per-line levels", s, u, {"VUi", "-d", "res", "-t66", "-B8", "-l", "L1"}});
    }
    {  // Several lines: one element per option, defaults for lines without
        // the field, names tried 1 to 6, elements no line has left out.
        UserCommandView u;
        UserLineView a = line("A");
        a.parity = "EVEN";
        a.names[1] = "x1";
        a.names[3] = "db";
        a.device_type = "SQLDB";
        UserLineView b = line("B");
        b.baud = 300;
        b.log_level = "ERROR";
        u.lines = {a, b};
        cases.push_back({"two lines",
                         settings(),
                         u,
                         {"VUi", "-d", "res", "-t66", "-B8", "-lx1,B", "-DSQLDB,TTY", "-pEVEN,NONE", "-b9600,300",
                          "-LTIMEOUT,ERROR"}});
    }
    {  // The null server ("") gives the line its type but not its name.
        UserCommandView u;
        UserLineView l = line("/dev/tty0001");
        l.names[4] = "";
        l.device_type = "SERVER";
        u.lines.push_back(l);
        cases.push_back(
            {"null server", settings(), u, {"VUi", "-d", "res", "-t66", "-B8", "-l", "/dev/tty0001", "-D", "SERVER"}});
    }
    for (const Case &c : cases) EXPECT_EQ(build_user_argv(c.settings, c.user), c.expected) << c.what;
}

TEST(UserCommandLine, EmulationDirectoryAndProgram) {
    struct Case {
        std::vector<const char *> line_emulations;  // one line each; null: unset
        const char *user_emulation;
        const char *device_type;
        bool use_stat;
        const char *directory;
    } cases[] = {
        {{}, "VT100", nullptr, false, "NO_EMUL"},           {{"VT100_ATTR"}, nullptr, nullptr, false, "VT100"},
        {{nullptr}, "VT220_ATTR", nullptr, false, "VT220"}, {{"NONE"}, "VT100", nullptr, false, "NO_EMUL"},
        {{nullptr}, nullptr, nullptr, false, "NO_EMUL"},    {{"ORVANETERM"}, nullptr, nullptr, false, "ORVANETERM"},
        {{"VT100"}, nullptr, "SERVER", false, "CS/DYNA"},   {{"VT100"}, nullptr, "SQLDB", true, "CS/STAT"},
        {{"VT100"}, nullptr, "NPI", true, "VT100"},
    };
    for (const Case &c : cases) {
        UserCommandView u;
        if (c.user_emulation) u.emulation = c.user_emulation;
        for (const char *e : c.line_emulations) {
            UserLineView l = line("L");
            if (e) l.emulation = e;
            if (c.device_type) l.device_type = c.device_type;
            u.lines.push_back(l);
        }
        EXPECT_EQ(user_emulation_directory(u, c.use_stat), c.directory);
        EXPECT_EQ(user_program_path("/bin", u, c.use_stat), std::string("/bin/") + c.directory + "/vuplayer");
    }
    UserCommandView host;
    host.script_host = true;
    EXPECT_EQ(user_program_path("/opt/zr/bin", host, false), "/opt/zr/bin/scripthost");
}

TEST(UserCommandLine, SqlLinesByteNeedsEveryLine) {
    UserCommandView u;
    EXPECT_FALSE(user_has_only_sql_lines(u));
    UserLineView a = line("A"), b = line("B");
    a.device_type = "SQLDB";
    b.device_type = "SERVER";
    u.lines = {a, b};
    EXPECT_TRUE(user_has_only_sql_lines(u));
    u.lines[1].device_type = "NPI";
    EXPECT_FALSE(user_has_only_sql_lines(u));
}

}  // namespace
