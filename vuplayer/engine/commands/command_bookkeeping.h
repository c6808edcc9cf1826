// The steps every emulation command shares: counting it, taking its source
// position, checking that the current device line allows it and activating
// the user; the user-start, script-start/end and logout sequences around
// the run of a user. Command kinds are one table (command_kinds.def).
#pragma once

#include <cstdint>

// Emulation command kinds 1..87, declared once.
enum CommandKind : int {
    CMD_NONE = 0,
#define VU_COMMAND_KIND(number, ident, name, allowed) CMD_##ident = number,
#include "vuplayer/engine/commands/command_kinds.def"
#undef VU_COMMAND_KIND
};
constexpr int COMMAND_KIND_COUNT = 87;

// The name of a kind ("send", "http_request", ...) or "" outside 1..87.
const char *command_name(int kind);
// The device types (bit mask) allowed for a kind; 0xffff: any.
uint16_t command_allowed_types(int kind);

// The kind and name of the command now running (for messages and escaping).
int current_command_kind();
const char *current_command_name();

// Counts the command, takes its source position when the code carries one,
// checks the line (user errors 116, 118, 117) and activates the user once
// start-up is over; returns the 0-based line index.
int begin_command(int kind);
// The same checks for a built-in with its own name and type mask.
int check_builtin_line(const char *name, uint16_t allowed_types);

// The machine offers the source position operand of the current command:
// a file name (or null when unchanged) and a line; false when the image
// carries no positions.
using SourcePositionProvider = bool (*)(const char **file, int *line);
void set_source_position_provider(SourcePositionProvider provider);

// The hook the services call at every command end; does nothing.
void command_end_hook();

// Start-up step 7 and the per-script frame.
void user_start();
// 'b' (the script-start event, then the registered script-start steps,
// user_frame_hooks.h) or 'e'.
void log_script_event(char which);
void derive_compat_switches();
// The logout step of vu_exit.
void logout_lines(int status);
// The user's seed for tss_init_rng (uid x 119 + seed x 19170 with per-user
// seeds, wrapping like 32-bit arithmetic).
int32_t user_seed(long user_id, int32_t seed, bool per_user);

// Think delay before a command.
void vu_think();
