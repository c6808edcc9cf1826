// Test script execution adapters: shared libraries in the "TSEA" folder of
// the install root that tell the run master what an adapter-driven script
// needs from the run (datapools, sync points, shared variables). They are
// loaded once by name, kept for the whole run, initialised before every
// query and closed once. Nothing here ends the program: the caller reports
// failures.
#pragma once

#include <string>

// The entry points an adapter library exports.
using InitTaskGetInfoFn = int (*)(char **error_text);
using TaskGetInfoFn = int (*)(const char *datapath, const char *script_id, int *n_datapools, int *n_syncpoints,
                              int *n_sharedvars, char ***datapool_names, int **datapool_flags, char ***syncpoint_names,
                              char ***sharedvar_names, char **error_text);
using CloseTaskGetInfoFn = void (*)();

struct LoadedAdapter {
    std::string name;     // as the script source gives it
    bool active = false;  // initialised and not closed
    void *library = nullptr;
    InitTaskGetInfoFn InitTaskGetInfo = nullptr;    // may be absent
    TaskGetInfoFn TaskGetInfo = nullptr;            // always present
    CloseTaskGetInfoFn CloseTaskGetInfo = nullptr;  // may be absent
};

// What one query returns; the arrays stay owned by the adapter.
struct TaskInfo {
    int n_datapools = 0;
    int n_syncpoints = 0;
    int n_sharedvars = 0;
    char **datapool_names = nullptr;
    int *datapool_flags = nullptr;
    char **syncpoint_names = nullptr;
    char **sharedvar_names = nullptr;
};

// The loaded adapter of that name, loading it when it is new: the library
// "$VELM_ZRHOME/TSEA/<name>", with ".so" appended when the name has no dot.
// The name must be a plain file name: one holding "/", "\" or "..", or an
// empty one, is refused as the load failure (message 203) so that no
// library outside the folder can be loaded. On failure returns null with
// the error text (messages 202-204) in *error. The adapter joins the list
// of loaded adapters only when stTaskGetInfo asks for it.
LoadedAdapter *load_tsea(const std::string &name, std::string *error);

// Asks the adapter about one script: 1 the counts and arrays are filled, 0
// nothing to report, -1 failure (with the adapter's text or a load error in
// *error_text, or null when there is none); any other value is the
// adapter's own. *error_text points into the adapter's memory or into a
// text kept until the next call.
int stTaskGetInfo(const char *adapter, const char *datapath, const char *script_id, TaskInfo *info,
                  const char **error_text);

// Closes an active adapter once (its CloseTaskGetInfo, when it has one).
void stCloseTaskGetInfo(const char *adapter);

// "<identity of (1, 5, number)> <text formatted with the arguments>", at
// most 2047 bytes.
std::string adapter_error_text(int number, ...);

// Forgets every loaded adapter and closes their libraries (tests).
void reset_tsea_adapters_for_tests();
