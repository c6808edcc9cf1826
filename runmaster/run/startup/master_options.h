// The run master's command line and the environment settings read with it
// (ZR_MASTER_DEBUG, ZR_MASTER_SHM_KEY, ZR_MASTER_VERBOSITY). Errors are
// fatal user errors; "-h" lists the help and ends the program.
#pragma once

#include <string>
#include <vector>

struct MasterOptions {
    int key_offset = 0;               // 0..255
    bool preprocess = false;          // -m
    bool compatible_release = false;  // -C with a major digit of 4 or more
    bool n_given = false;
    long raw_n = 0;                         // -n as given, for the suite conversion
    std::vector<std::string> side_command;  // -s, split at blanks
    std::string launch_file;                // -L
    std::vector<std::string> workload_files;
};

// Reads the options (option string "dVmv:h:t:n:w:S:C:k:l:s:I:D:L:") and
// the workload files; assigns Run_time, N_users and Seed (forced), sets the
// switches of master_settings.h, opens the master log and passes "-D"
// definitions to the preprocessor command. Needs the WDL symbols.
MasterOptions getargs(int argc, char **argv);

// Parses a whole decimal number with an optional sign, saturated to the
// 32-bit range. False when the text is not such a number.
bool parse_option_number(const char *text, long *value);

// Splits a side command at blanks into its words.
std::vector<std::string> split_side_command(const std::string &text);
