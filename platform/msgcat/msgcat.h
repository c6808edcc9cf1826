// Message catalog: the numbered texts every console program prints.
// A program selects its catalog with mc_set_pid; a message is named by
// (set, subset, number). Texts are printf formats whose conversions match
// what the caller passes; a message the catalog does not hold gives a text
// with no conversions that names it, so a caller never prints garbage.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Selects the catalog of the program (runmaster 1, vuplayer 12, vucomp 15, ...).
int mc_set_pid(int identity);

// The text of a message. Never null; the caller does not free it; it stays
// valid at least until the next catalog call on the same thread.
const char *mc_get_msg_text(int set, int subset, int number);

// The identity text printed before a message ("%s: "). The first argument
// is always 0. Never null; valid at least until the next call on the thread.
const char *mc_get_msg_identity(int zero, int set, int subset, int number);

#ifdef __cplusplus
}
#endif
