// The steps every socket and web command takes after begin_command: the
// command id taken into _cmd_id, and the command text shown before the
// think time.
#pragma once

struct VuMachine;

// The command id is pushed before the command's own operands, so it is
// popped after them: into _cmd_id, then released.
void pop_command_id(VuMachine &m);
// _command (and, with `mirrored`, _mcommand) set to the text, then the
// line's think time.
void show_command(const char *text, bool mirrored);
