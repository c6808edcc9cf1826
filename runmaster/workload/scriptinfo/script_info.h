// Script information: what every installed test script needs from the run
// (shared variables, datapools, sync points, servers, IDL interfaces and the
// files to copy to agents), read once per script from its VU object file or
// asked of its execution adapter while the workload is read. The results go
// to the WDL symbol table and object lists, the lists of script_lists.h and
// the script's install record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runmaster/workload/registry/install_registry.h"

// Examines test script n once (a later call returns at once).
void testscript_info(int n);

// Examines one file of a script of script type `type` (0 for a file to copy):
// opens it, takes its status, and for a VU object file reads its sections.
// Nothing is returned for a GUI script (it only has to exist), when the file
// cannot be used, or when "-I" was given (which prints "Task_dir=" and
// "task=" lines by its letters T and t and examines nothing).
std::optional<ScriptFileRecord> tp_process(const std::string &path, TestScript &script, int type, bool required);

// The readers of a VU object file's info section: the whole section, a
// server list, an IDL list (their data without the type and length words).
void info_process(TestScript &script, const unsigned char *data, std::size_t size);
void server_process(TestScript &script, const unsigned char *data, std::size_t size);
void idl_process(TestScript &script, const unsigned char *data, std::size_t size);

// Fills the remote path of a file record: the source uid, "/", and the
// local path after the source's datapath (workload error 171 when the path
// does not begin with the datapath; false then).
bool remote_path_of(ScriptFileRecord &record, const ScriptSource &source, const TestScript &script);

// Called before the first "beanbridge" script is asked about (the run
// segment's source records and the Java classpath are prepared there).
using BeanbridgeHook = void (*)();
void set_beanbridge_hook(BeanbridgeHook hook);

// The WDL grammar's view of installed scripts: TSIDX(n) examines script n;
// its flags word, name and sync points feed the schedule checks; TCIDX(n)
// must name an installed test case. Installed in launch mode.
void install_script_info_hooks();

// Forgets what was examined: lists, files, counters (tests).
void reset_script_info_for_tests();
