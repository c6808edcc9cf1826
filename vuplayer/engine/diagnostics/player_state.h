// The virtual user's option state and device lines: set once by the command
// line at start-up, then read by every module of the player (the loader for
// the compatibility flags, the commands for the lines, the error line for the
// program name, user id and phase). One process, one user, one record.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Device types of a line (16-bit bit values).
enum DeviceType : uint16_t {
    DEVICE_TERMINAL = 1,
    DEVICE_NPI = 2,
    DEVICE_SQLDB = 16,
    DEVICE_SERVER = 64,
    DEVICE_GPD = 128,
};

// Compatibility release flags set by "-C" (3.3 and 3.4 share one flag).
enum CompatFlag : unsigned {
    COMPAT_R1 = 0x1,
    COMPAT_R2 = 0x2,
    COMPAT_R30 = 0x4,
    COMPAT_R31 = 0x8,
    COMPAT_R32 = 0x10,
    COMPAT_R33_34 = 0x20,
    COMPAT_R35 = 0x40,
};

// Phases of the player, as the error line names them.
enum PlayerPhase : int {
    PHASE_STARTING = 1,     // "initialization"
    PHASE_ARGUMENTS = 2,    // "argument parsing"
    PHASE_DEVICES = 3,      // "initialization"
    PHASE_SCRIPT_INIT = 4,  // "script initialization"
    PHASE_RUNNING = 5,      // "runtime"
    PHASE_COMPILATION = 6,  // "compilation"
    PHASE_ENDING = 7,       // "runtime"
    PHASE_LINE_CHILD = 8,   // "initialization": a child process of a device line
};

// Screen status of a line ("-x").
enum ScreenStatus : int { SCREEN_OFF = 0, SCREEN_ON = 1, SCREEN_REDISPLAY = 2 };

struct DeviceLine {
    std::string name;  // the device path (see device_path in startup)
    uint16_t type = DEVICE_TERMINAL;
    std::string argument;  // "-A"
    int screen_status = SCREEN_ON;
    bool modes_saved = false;  // a type-1 line whose modes were saved
    bool multibyte = false;    // SQLDB and SERVER lines: text may hold bytes >= 128
    pid_t receiver_pid = 0;    // filled by the line receivers
    int descriptor = -1;
    int char_time_ms = 0;  // per-character time from the baud table
    long chars_sent = 0;   // counters the receivers clear at start-up
    long chars_received = 0;
};

struct PlayerState {
    std::string program_name = "vuplayer";  // argument 0, for error lines
    int phase = PHASE_STARTING;
    long user_id = 0;  // 0..9999
    std::string user_dir = ".";
    int receive_start_timeout = 10;  // seconds ("-t")
    long line_buffer_size = 8192;    // bytes ("-B" KB x 1024)
    int32_t seed = 1;                // "-S"
    bool per_user_seed = true;       // "-G" I / i
    bool seed_once = true;           // "-G" t / T
    bool no_device_io = false;       // "-q"
    int redirect_count = 0;          // "-r"
    bool reinit_timestamps = false;  // "-T"
    bool no_delay = false;           // "-z"
    bool auto_login = false;         // "-a"
    std::string login_texts[5];      // login prompt, login, password prompt, password, prompt
    unsigned compat_flags = 0;       // CompatFlag bits
    std::string emulation;           // "-E"
    bool local_address_set = false;  // "-I"
    long local_address = 0;
    std::vector<DeviceLine> lines;     // at most one
    std::vector<std::string> scripts;  // object files after the options
    std::size_t next_script = 0;       // index into scripts

    // Bookkeeping of the running user.
    int current_line = 0;       // 1-based number of the selected line, 0 none
    bool startup_over = false;  // from here on every command activates the user
    bool logging_out = false;
    bool old_release = false;               // any of releases 1, 2, 3.0, 3.1, 3.2
    bool old_receive = false;               // those or 3.3/3.4
    bool stopped_by_non_sut_error = false;  // the logout step gets 1
};

// The one record of this process.
PlayerState &player_state();
