// Filling the global symbol list with the VU language's vocabulary at
// start-up, release group by release group; VU_symbols may name an older
// release, which installs fewer groups.
#pragma once

// The number of release groups to install for a VU_symbols value (null:
// unset, all 8). A value that does not start with a digit 1-9 is fatal user
// error 169; a major release above 8 installs all 8.
int release_group_count(const char *vu_symbols);

// Installs keywords, read-only variables (then marks the boundary),
// built-ins and VU environment variables of the groups VU_symbols allows.
void install_vocabulary(const char *vu_symbols);

// The number of groups installed (the lexer reads octal and hexadecimal
// literals only from 3 on).
int installed_group_count();
