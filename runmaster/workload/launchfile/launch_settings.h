// The settings a launch file gives a launch-mode run, kept for the whole run,
// and the open launch and suite files.
#pragma once

#include <string>

struct LaunchSettings {
    std::string masterlogfile_path;                 // "L"/"l": also the test log path
    std::string userlogdir_path;                    // "L"/"l": also the results directory
    std::string local_masterlogfile_path;           // "R"
    std::string local_userlogdir_path;              // "R"
    std::string build_name, folder_name, log_name;  // "b"
    std::string project_path, testdatastore_path, qms_scripts_path, qms_datapools_path, scriptdatastore_path;  // "p"
    std::string suite_uid = "1";                                                                               // "I"
    int config_processing = 0;  // "A": 1 ignores test-case configurations
    int pcq_code_coverage = 1;  // "Q"
    int acct_update_rate = 0;   // "u" (or ZR_MASTER_ACCT_UPDATE_RATE)
    std::string options_file;
    int options_count = 0;  // "o"
    std::string tool_options_file;
    int tool_options_count = 0;  // "T"
    std::string config_file;
    int config_count = 0;           // "f"
    std::string gui_field[7];       // "g"
    bool log_events = false;        // first byte "L" or "l"
    bool log_to_file = false;       // first byte "L": "launchpipe_log" file
    bool local_relocation = false;  // an "R" record
    bool keep_local = false;        // ZR_MASTER_KEEP_TMP_RESULTS with "R"
    bool local_side_made = false;   // "R": the local agent log folder was made
    std::string run_folder;         // the working folder the records were read in:
                                    // where their relative paths start
    std::string results_dir = ".";
    std::string test_log_path;
    bool test_log_open = false;
    std::string suite_path;  // the suite file argument
    std::string suite_name;  // its last component without ".sss"
};

LaunchSettings &launch_settings();
// Back to the defaults (tests).
void reset_launch_settings();
