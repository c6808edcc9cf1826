// The compiler's private temporary folder (mode 0700, made by mkdtemp under
// TMPDIR or /tmp): the preprocessor's input copy, output and error capture
// live there under fixed names that no other user can plant or read.
#pragma once

#include <string>

// The folder, made on first use and recorded for removal at exit; a folder
// that cannot be made is fatal system error (set 4, 2) with its template.
const std::string &private_temporary_folder();

// A path inside the folder.
std::string temporary_path(const char *name);

// Forgets the folder (tests; the folder itself is removed by the exit).
void forget_temporary_folder_for_tests();
