// What every emulation command does first (count, source position, line
// check, activation) and the frame of a user's run: user start, script
// start and end events, and the logout step of the exit.
#include "vuplayer/engine/commands/command_bookkeeping.h"

#include "common/version.h"
#include "platform/vusvc/vusvc.h"
#include "vuplayer/engine/commands/user_frame_hooks.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/diagnostics/player_state.h"
#include "vuplayer/engine/diagnostics/readonly_numbers.h"
#include "vuplayer/engine/timers/timer_thread.h"

namespace {

struct KindRow {
    const char *name;
    uint16_t allowed;
};

constexpr KindRow kind_rows[COMMAND_KIND_COUNT + 1] = {
    {"", 0},
#define VU_COMMAND_KIND(number, ident, name, allowed) {name, allowed},
#include "vuplayer/engine/commands/command_kinds.def"
#undef VU_COMMAND_KIND
};
// The table is in kind order: each row's place is its number.
#define VU_COMMAND_KIND(number, ident, name, allowed) static_assert(CMD_##ident == number);
#include "vuplayer/engine/commands/command_kinds.def"
#undef VU_COMMAND_KIND
static_assert(CMD_sqlsessionend == COMMAND_KIND_COUNT);

int current_kind = CMD_NONE;
const char *current_name = "";
SourcePositionProvider position_provider = nullptr;
bool ivs_initialised_once = false;

// The line checks of a command or built-in; returns the 0-based index.
int check_line(const char *name, uint16_t allowed) {
    const PlayerState &state = player_state();
    if (state.lines.empty()) user_error(116, name);
    if (state.current_line < 1 || static_cast<std::size_t>(state.current_line) > state.lines.size())
        user_error(118, name);
    const DeviceLine &line = state.lines[state.current_line - 1];
    if ((line.type & allowed) == 0) user_error(117, name, state.current_line);
    if (state.startup_over) {
        tss_activate();
        check_services();
    }
    return state.current_line - 1;
}

}  // namespace

const char *command_name(int kind) { return kind >= 1 && kind <= COMMAND_KIND_COUNT ? kind_rows[kind].name : ""; }

uint16_t command_allowed_types(int kind) {
    return kind >= 1 && kind <= COMMAND_KIND_COUNT ? kind_rows[kind].allowed : 0;
}

int current_command_kind() { return current_kind; }
const char *current_command_name() { return current_name; }

void set_source_position_provider(SourcePositionProvider provider) { position_provider = provider; }

int begin_command(int kind) {
    tss_ivadj_int(iv::cmdcnt, 1);
    const char *file = nullptr;
    int line = 0;
    if (position_provider != nullptr && position_provider(&file, &line)) {
        if (file != nullptr) tss_ivset_str(iv::source_file, file);
        tss_ivset_int(iv::lineno, line);
    }
    current_kind = kind;
    current_name = command_name(kind);
    tee_data()->command_kind = kind;
    return check_line(current_name, command_allowed_types(kind));
}

int check_builtin_line(const char *name, uint16_t allowed_types) { return check_line(name, allowed_types); }

void command_end_hook() {}

int32_t user_seed(long user_id, int32_t seed, bool per_user) {
    if (!per_user) return seed;
    uint32_t value = static_cast<uint32_t>(user_id) * 119u + static_cast<uint32_t>(seed) * 19170u;
    return static_cast<int32_t>(value);
}

void derive_compat_switches() {
    PlayerState &state = player_state();
    unsigned old = COMPAT_R1 | COMPAT_R2 | COMPAT_R30 | COMPAT_R31 | COMPAT_R32;
    state.old_release = (state.compat_flags & old) != 0;
    state.old_receive = (state.compat_flags & (old | COMPAT_R33_34)) != 0;
}

void user_start() {
    PlayerState &state = player_state();
    tss_init_ivs();
    if (!ivs_initialised_once) {
        ivs_initialised_once = true;
        tss_ivset_str(iv::version, get_version_string());
        tss_ivset_str(iv::host, nullptr);
        tss_ivset_str(iv::user_group, nullptr);
    }
    tss_init_rng(user_seed(state.user_id, state.seed, state.per_user_seed));
    if (!state.lines.empty()) {
        tss_log_user_start(0, 0);
        check_services();
        tss_env_log();
        check_services();
    }
    derive_compat_switches();
    state.startup_over = true;
}

void log_script_event(char which) {
    if (which == 'b') {
        if (player_state().reinit_timestamps) tss_init_ts();
        tss_script_start_blob(0);
        check_services();
        run_script_start_hooks();
    } else {
        tss_log_script_end();
        check_services();
    }
}

// Checks that every line can take a sequence (lines of types 4, 8, 32, 64
// and 128 send nothing). The entries themselves go out through the terminal
// send command, which the terminal emulation provides; until it is linked in
// the sequence stays in the environment.
static void check_sequence_lines(const char *name) {
    for (const DeviceLine &line : player_state().lines) {
        switch (line.type) {
        case 4:
        case 8:
        case 32:
        case DEVICE_SERVER:
        case DEVICE_GPD:
        case DEVICE_TERMINAL:
        case DEVICE_NPI:
        case DEVICE_SQLDB: break;
        default: program_error(131, name, static_cast<int>(line.type));
        }
    }
}

void logout_lines(int status) {
    PlayerState &state = player_state();
    if (!state.startup_over || state.lines.empty()) return;
    tss_deactivate();
    check_services();
    if (status > 0) return;
    state.logging_out = true;
    if (status < 0) check_sequence_lines("ESCAPE_SEQ");
    check_sequence_lines("LOGOUT_SEQ");
}

void vu_think() {
    TSSThink(0);
    // A stop that ended the think time ends the user before the command
    // reaches its server.
    check_termination();
}
