// The protocol driver libraries of the player: where a family's library
// lives under the install root, which SQL server types need one, the SQL
// driver cache, the per-line entry slots of the other families, and loading
// at user start and on demand. Every load failure is a fatal user error.
#pragma once

#include <string>

#include "formats/drivers/driver_abi.h"

enum class DriverFamily { sql, tuxedo, jolt, iiop, web };

// root + "/shlib/" + family + "/lib" + name + ".so" (the system's name with
// ".so" in place of ".dll").
std::string driver_path(const char *family, const char *name);

// An SQL server type needs a driver unless it is "", "DEFERRED", "http" or
// "socket" (whole, case-sensitive comparisons).
bool is_driver_server_type(const char *type);

// A name that stays inside its family's folder: not empty of meaning and
// free of "/", "\" and "..". Other names stop the user with user error 92.
bool is_driver_name_safe(const char *name);

// The SQL entry for a server type: the null driver under -q, else the
// cached entry of its path, loaded on the first use (user errors 101, 107).
vu_driver_entry get_sql_driver(const char *type);
// Loads the SQL driver of the line's server type when it needs one.
int init_sql_line(int line);

// The per-line slots (0-based line index); null until loaded.
vu_driver_entry driver_slot(DriverFamily family, int line);
// Open the family's library and fill the line's slot (user errors 207/208,
// 170/171, 159/160, 150/151); return the entry.
vu_driver_entry load_tuxedo_driver(int line);
vu_driver_entry load_jolt_driver(int line);
vu_driver_entry load_iiop_driver(int line);
vu_driver_entry load_web_driver(int line, const char *name);
// The line's web entry, loading the "http" driver when the slot is empty.
vu_driver_entry web_driver_of_line(int line);

// User start: loads the drivers of the device lines in line order (nothing
// under -q): SQLDB lines and SERVER lines whose argument is not a Tuxedo,
// web or Jolt prefix get their SQL driver; the others their family's.
void init_driver_lines();

// Exit: runs once per process, in the SQL step of the user's exit (the
// framework's installer registers it there). The SQL connections module
// registers the step that closes its connections (statements and cursors
// first, then operation 2 per connection); the cache's paths are freed
// afterwards.
using SqlConnectionCloser = void (*)();
void set_sql_connection_closer(SqlConnectionCloser closer);
void sql_shutdown();

// The number of distinct SQL libraries opened so far (one cache node each).
int sql_driver_cache_size();
