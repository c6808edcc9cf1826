// Windows named-pipe names on Linux. "\\.\PIPE\NAME" and "//./PIPE/NAME"
// (PIPE in any case) name the FIFO NAME in one private pipe folder, so
// vucomp, runmaster and runlaunch meet on the same FIFO for the same name.
// The folder is the setting ZR_PIPE_DIR; by default it is
// "$TMPDIR/zr-pipes-<uid>" (TMPDIR defaults to /tmp), created 0700.
#pragma once

#include <optional>
#include <string>

// True when the text has the form of a named-pipe name (valid or not).
bool is_named_pipe_name(const std::string &name);

// The pipe folder of the setting or the default, without touching the disk.
std::string pipe_folder();

// Creates the pipe folder when missing and checks that it is a folder owned
// by this user that no one else can write. On failure returns false with a
// reason in *error.
bool ensure_pipe_folder(std::string *error);

// The path a name stands for: a named-pipe name gives the FIFO's path in the
// pipe folder (the folder is made ready); any other name is returned as it
// stands. Empty when a pipe name's last part is not a plain file name
// (empty, ".", "..", or holding a slash) or the folder cannot be used;
// *error then says why.
std::optional<std::string> map_pipe_path(const std::string &name, std::string *error);

// Creates the FIFO (mode 0600) for a mapped path, replacing a FIFO left by
// an earlier run. Returns 0, or -1 with errno set.
int create_pipe_fifo(const std::string &path);
