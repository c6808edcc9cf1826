// The object file's lists that the grammar's actions gather while they
// compile: datapool configurations, sync points, the server and IDL lists
// and the cookie caches. The object file holds each list newest first.
#pragma once

#include <cstdint>
#include <vector>

#include "vucomp/objfile/object_file_writer.h"

namespace vuobj {

void add_datapool_config(DatapoolConfig config);
// Returns the sync point's number: 1 for the first declared.
uint32_t add_sync_point(const char *name);
uint32_t sync_point_count();
void add_server_entry(const char *label, const char *value);
// The repository an `iiop_bind` command names.
void add_idl_repository(const char *name);
void add_cookie_cache(CookieCache cache);

// The lists, newest first, into the contents of the file.
void collect_object_file_lists(ObjectFileContents &contents);

// Empties every list (a new compilation, or a test).
void reset_object_file_lists();

}  // namespace vuobj
