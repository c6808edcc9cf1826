// What the suite conversion builds and keeps: the group index with each
// group's conversion record, the computer table, the scenario index, the
// event and transactor tables and the user distribution. The conversion
// records stay for the rest of the run (find_group_by_name).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/suite/suite_layout.h"

// The per-group conversion record.
struct GroupConversion {
    std::vector<std::string> adapter_strings;  // distinct "adapter:script type name"
    std::vector<std::uint8_t> source_bytes;    // 1 = the group runs scripts of that source
    std::uint16_t script_types = 0;            // ScriptTypeBit mask
    bool uses_adapter = false;                 // a source that requires an adapter
    int string_count() const { return static_cast<int>(adapter_strings.size()); }
    // The byte of a source, growing the table to the sources installed.
    std::uint8_t &source_byte(int source_number);
};

struct SuiteGroup {
    long offset = 0;
    GroupRecord record{};
    std::string suite_name;
    std::string wdl_name;
    const char *kind_text = "User";  // "Computer" for group type 19
    int type = 0;
    int suite_users = 0;  // NumUsers as the suite gives it
    int num_users = 0;    // after the distribution
    int percentage = -1;
    std::vector<std::uint16_t> computers;  // 1-based; 0 the master's computer
    std::vector<int> user_counts;          // per computer
    int first_user = 0, last_user = 0;
    GroupConversion conversion;
    bool percentage_group() const { return percentage >= 0; }
};

// A computer record in its 364-byte form, decoded.
struct SuiteComputer {
    int update_vu_scripts = 0;
    int resource_type = 1;  // 1 a computer, 2 a computer list
    int return_files = 0;
    int remove_files = 0;
    std::string resource_uid;
    std::string name;
    std::string local_dir;
    bool used = false;
};

struct SuiteScenario {
    long offset = 0;
    long long first_element = 0;  // absolute offset of its chain
    std::string name;
    int type = 0;
    int index_ref = 0;
};

struct ConversionState {
    std::vector<SuiteGroup> groups;
    std::vector<SuiteComputer> computers;  // number n is computers[n - 1]
    std::vector<SuiteScenario> scenarios;
    std::vector<std::string> events;
    std::vector<TransactorRecord> transactors;
    int users = 0;            // U: N_users
    int fixed_users = 0;      // F
    int remaining_users = 0;  // R
    bool has_percentage_groups = false;
    int empty_groups = 0;
    std::vector<int> element_counters;  // 0 the groups, scenario + 1
    long long elements_written = 0;
    int largest_adapter_string_count = 0;
};

ConversionState &conversion();
// The record of the group whose suite name equals the name, or null.
GroupConversion *find_group_by_name(const std::string &name);
// Empties the conversion state (tests, and before a conversion).
void reset_suite_conversion();

// The letters of the set bits of a file flag word, in the order bit 1 "u",
// bit 2 "e", bit 3 "d", bit 0 "o".
std::string file_flag_letters(int flags);
