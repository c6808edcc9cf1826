// The external_C libraries: the "-e" libraries of the command line and the
// ZeRevIzoruv library of the install root, registered in that order (their
// index is their place in the object file's library table), opened with
// dlopen on first use to check that each declared name exists.
#pragma once

#include <string>

#include "common/library_file_name.h"

// Mode bits of resolve_external.
constexpr int RESOLVE_DATA = 0x1;       // a datum, found through addr_<name>()
constexpr int RESOLVE_ERP_FIRST = 0x2;  // search the ZeRevIzoruv library first

// Splits the "-e" text at ',' and blanks and registers each library in order.
void parse_extern_libs(const char *text);

// The index of the library in the name list, interning the name (exact
// match) when it is new.
int register_library(const char *name);
int library_count();
const char *library_name(int index);

// The install root followed by "/shlib/SAP/ZeRevIzoruv": the name the
// object file's library table records. Like every library name without an
// extension it is opened under library_file_name, so on Linux the library
// is installed as the shared object "<root>/shlib/SAP/ZeRevIzoruv.dll".
std::string erp_player_path();

// The library index that has the name: ZeRevIzoruv first with
// RESOLVE_ERP_FIRST, then the "-e" libraries in order. Fatal user error 132
// without "-e" libraries, 131 when one cannot be opened, 133 when none has
// the name.
int resolve_external(const char *name, int mode);

// Closes the opened libraries and forgets the list (tests).
void reset_external_libraries();
