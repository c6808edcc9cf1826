// The files and folders a stopped compilation must not leave behind (the
// outputs, the preprocessor's temporaries and their private folder), kept
// in a fixed table so that the interrupt handler can remove them safely.
#pragma once

// Records a file (removed first) or a folder (removed after the files).
// Returns false when the table is full or the path is too long.
bool record_removable_file(const char *path);
bool record_removable_folder(const char *path);
// Takes a path off the table, for instance once it has been removed.
void forget_removable_path(const char *path);

// Removes every recorded file, then every recorded folder, and empties the
// table. Async-signal-safe.
void remove_recorded_paths();

// The stopping signals (stopping_signals.h) remove the recorded paths and
// the outputs and write the end byte "a" on the listing channel; then an
// interrupt exits with 255 (-1) and an abort ends by its signal. SIGPIPE
// is ignored, so a reader that goes away gives a failed write rather than
// a silent kill.
void install_signal_handlers();

// Empties the table without removing anything (tests).
void forget_all_removable_paths();
