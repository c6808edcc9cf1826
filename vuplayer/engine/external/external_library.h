// External C libraries of VU scripts: opening a library (under the file
// name the compiler uses too), the process's library name list, finding
// a routine by name or a datum through its "addr_" accessor, and the path
// rewrite that finds the ERP library under this computer's install root.
#pragma once

#include <string>

#include "common/library_file_name.h"

struct VuLibrary;

// dlopen of library_file_name(path) with lazy binding and global symbols:
// a path whose last part has no extension gets ".dll" appended. Null on
// failure (library_error tells why).
void *open_library(const char *path);
void close_library(void *handle);
void *find_symbol(void *handle, const char *name);
// The loader's last error text ("" when there is none).
std::string library_error();

// Index of the name in the process's library name list (interned once, by
// exact match, in the order first seen).
int register_library(const char *name);
int registered_library_count();

// Opens the library when its handle is empty (user error 131 with the
// loader's text and the library's path when it cannot be opened), then
// finds a routine by its name or a datum by calling "addr_<name>". Null
// when not found, with the loader's text in *error.
void *lookup_external_symbol(const char *name, VuLibrary &library, bool data, std::string *error);

// The install root followed by "/shlib/SAP/ZeRevIzoruv".
std::string erp_player_path();
bool is_erp_player_path(const char *path);
