// The file the dynamic loader receives for an external_C library named in a
// script or on the compiler's "-e" list. The compiler, which checks the
// names when it compiles, and the player, which binds them when it loads
// the object file, both open the library under this name, so a script that
// compiles also runs.
#pragma once

#include <string>

// The install-root-relative part of the ERP library's path, recorded in
// object files and replaced by this computer's install root at load time.
constexpr const char ERP_LIBRARY_SUFFIX[] = "/shlib/SAP/ZeRevIzoruv";

// The extension a library name without one gets.
constexpr const char LIBRARY_DEFAULT_EXTENSION[] = ".dll";

// '\' read as '/', and ".dll" appended unless the last part of the path
// has an extension (a dot after its last slash). A name without '/' is
// searched on the loader's library path, never in the current folder.
std::string library_file_name(const char *path);
