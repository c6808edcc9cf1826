// The install root (VELM_ZRHOME), its drive-letter form, putting a folder on
// PATH, and the code-page copies the Windows build needed (identity here).
#pragma once

#include <string>

// A new buffer (free() it) of 2 x length + 1 bytes holding the text; a null
// text gives an empty text. There are no OEM and ANSI code pages on Linux,
// so the conversion is a copy.
char *oem_to_ansi_dup(const char *text);

// A new null-terminated vector of converted copies of argv or environ;
// marks the environment as converted when it converted at least one entry.
char **oem_to_ansi_vector(char *const *vector);

// VELM_ZRHOME, read on the first call and cached; empty when unset.
const char *get_install_root();

// The root with the POSIX-layer drive form "/c=/x" turned into "c:/x";
// any other root unchanged.
const char *get_install_root_dos();

// The drive-letter rule of get_install_root_dos applied to any path.
std::string drive_letter_form(const std::string &path);

// Puts the folder (null: the install root) in front of PATH unless it already
// stands there as a whole element. An empty folder adds nothing.
void add_root_to_path(const char *directory);

// Forgets the cached root so that tests can change VELM_ZRHOME.
void reset_install_root_cache_for_tests();
