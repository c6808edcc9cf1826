// What the run's test scripts need, gathered while the workload is read:
// the datapool, server and IDL lists (in order of first use), the shared
// variables each script uses (the two temporary shared-variable files the
// run segment reads) and the shared-variable FIFO of runs with agents.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "runmaster/workload/registry/install_registry.h"

struct WdlSymbol;

struct DatapoolUse {
    std::string name;
    std::string first_script;  // name of the first script that uses it
    uint32_t flags = 0;
};

struct ServerUse {
    std::string name;
    std::string address;
};

struct IdlUse {
    std::string name;
    ScriptFileRecord file;  // the interface table file and its status
};

const std::vector<DatapoolUse> &datapool_list();
const std::vector<ServerUse> &server_list();
const std::vector<IdlUse> &idl_list();
DatapoolUse *find_datapool_use(const std::string &name);
ServerUse *find_server_use(const std::string &name);
IdlUse *find_idl_use(const std::string &name);
void add_datapool_use(const std::string &name, const std::string &first_script, uint32_t flags);
void add_server_use(const std::string &name, const std::string &address);
void add_idl_use(const std::string &name, const ScriptFileRecord &file);

// The shared-variable index file ("%d " per variable a script uses, each
// script's numbers from its recorded offset) and the name file ("%s %d\n"
// per variable the first time it is listed). Both are made on first need
// as private temporary files (mode 0600, close-on-exec, in $TMPDIR or
// /tmp); failure is system error 155 or 156.
std::FILE *shv_index_file();
std::FILE *shv_names_file();
// Their paths ("" until made), for the run segment.
const std::string &shv_index_path();
const std::string &shv_names_path();

// Appends the symbol's name line to the name file and counts it.
void write_shv_name_line(WdlSymbol *symbol);
int shv_name_lines_written();

// Enters a shared variable a script uses: a name the symbol table holds as
// another kind is workload error 163 (false); a new name becomes a script
// shared variable with the next number; a variable is listed in the name
// file once; its number goes to the index file.
bool enter_script_shared_variable(const char *name, const char *script_name);

// The folder of the FIFOs of the run ("fifos" in the POSIX root: the
// setting ZR_POSIX_ROOT, by default the private pipe folder), made 0700.
std::string posix_fifo_folder();
// Creates the FIFO "M<pid>" there with mode 0660 (system error 160) and
// returns its name (the run segment holds the name).
std::string make_shv_fifo();

// Flushes both shared-variable files (before the run segment reads them).
void flush_shv_files();
// Closes and removes the temporary files and the FIFO (termination).
void remove_script_info_files();

// Empties the lists and removes the files (tests).
void reset_script_lists_for_tests();
