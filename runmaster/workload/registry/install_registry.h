// The install registry of a launch-mode run: script sources, test script and
// tool option sets, test cases, test scripts, compiled outputs, computer lists
// and computer aliases. The launch file, the option files and the suite
// conversion fill it; the run engine reads it afterwards. Entries are never
// removed and an entry's number is its position, so numbers and the
// references handed out stay valid for the whole run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// Script type bits of a source (and of a group's script-type mask).
enum ScriptTypeBit : std::uint16_t {
    SCRIPT_VU = 1,
    SCRIPT_GUI = 2,
    SCRIPT_EXE_SYNC = 4,
    SCRIPT_EXE_ASYNC = 8,
    SCRIPT_ADAPTER_16 = 16,
    SCRIPT_ADAPTER_32 = 32,
    SCRIPT_ADAPTER_64 = 64,    // compiled outputs, asked through the adapter
    SCRIPT_ADAPTER_128 = 128,  // compiled outputs, asked through the adapter
    SCRIPT_ADAPTER_256 = 256,  // compiled outputs, asked through the adapter
};

struct ScriptSource {
    int number = 0;          // position in installation order, from 0
    std::string source_uid;  // at most 40 bytes
    std::string datapath;    // at most 259 bytes
    std::string ts_type_uid;
    std::string ts_type_name;
    std::string tsea;           // execution adapter name
    std::string suffix;         // at most 3 bytes ("vux" for VU)
    int qms_ts_type_enum = 0;   // installation kind (negative for executables)
    std::uint16_t ts_type = 0;  // ScriptTypeBit
    bool requires_tsea = true;
    bool adjust_agent_datapath = true;
    bool cd_to_source_datapath = false;
    bool called_TaskGetInfo = false;
    int tso_idx = -1;              // its test script option set, -1 when none
    std::string copy_to_filelist;  // copy-to-agent list, empty when none
};

struct OptionPair {
    std::string name;
    std::string value;
};

// Test script option set (TSO).
struct TestScriptOptions {
    int number = 0;
    std::vector<OptionPair> pairs;  // opt_cnt is pairs.size()
    std::string ts_type_name;       // script type it belongs to, or empty
    long csv_offset = -1;           // byte offset of its first row in "tso.csv"
    std::string source_uid;         // installed for (source uid, script id)
    std::string script_id;
};

// Test tool option set (TTO).
struct TestToolOptions {
    int number = 0;
    int opt_cnt = 0;
    long offset = 0;  // of its options in the tool options file
    std::string source_uid;
    std::string script_id;
};

struct TestCase {
    int number = 0;
    std::string name;
    std::string uid;
    int config_index = -1;
    bool has_work = true;  // cleared when the test case turned out empty
    bool flag2 = false;    // initialised and passed on only
};

// What one test script needs on agents: one record per file.
struct ScriptFileRecord {
    std::string local_path;
    std::string remote_path;  // filled by the copy-list expansion
    long long size = 0;
    long long status1 = 0;  // the two further status values passed on
    long long status2 = 0;  // with the file by agent transfers
};

struct TestScript {
    int number = 0;
    int source = -1;  // ScriptSource number
    std::string copy_to_filelist;
    std::vector<ScriptFileRecord> files;
    int tso_idx = -1;
    int tto_idx = -1;
    long shv_index_offset = -1;  // in the shared-variable index file
    std::uint32_t datapool_flags = 0;
    std::vector<std::string> compiled_outputs;
    std::vector<std::uint8_t> sync_points;  // sync point numbers it uses
    std::string script_id;                  // at most 260 bytes
    std::string name;                       // at most 260 bytes
    bool examined = false;
    bool precondition = false;
};

struct CompiledOutputSet {
    std::string source_uid;
    std::string script_id;
    std::vector<std::string> outputs;
};

struct ComputerList {
    std::string uid;                              // at most 40 bytes
    std::string suite_record_name;                // suite computer record naming it
    std::vector<std::string> computers;           // names, at most 40 bytes each
    std::vector<std::uint16_t> expanded_numbers;  // member positions after expansion
    bool used = false;
};

struct ComputerAlias {
    std::string name;
    std::string address;
    std::string vhost_field[4];  // set by a "V" record; field 1 empty: none
};

// ---- installing ----
// The name of the option whose value is added to its owner's copy list.
inline constexpr const char *kCopyToAgentOption = "_QMS_TSO_EXEC_COPY_TO_AGENT_FILELIST";

// Installation kinds 1-128 from the launch file, -4 or -8 for executables
// (the suite conversion). Returns the new source. Kind errors as specified.
ScriptSource &add_source(const std::string &uid, const std::string &datapath, const std::string &type_uid,
                         const std::string &type_name, const std::string &adapter, int kind, const std::string &suffix);
// Called after an executable source (kind -4 or -8) is installed, so that
// the owner of per-source tables (each group's per-source byte table) can
// grow them by one entry; none by default.
using ExecutableSourceHook = void (*)(const ScriptSource &source);
void set_executable_source_hook(ExecutableSourceHook hook);
int add_option_set(int pair_count);
int add_option_set_from_execution_options(const char *texts, int pair_count);
// The same, with the texts bounded by length bytes: -1 (and no entry) when
// fewer than pair_count pairs lie within them.
int add_option_set_from_execution_options(const char *texts, std::size_t length, int pair_count);
void TSOmerge(int target, int source);
int add_tool_option_set(int opt_cnt, long offset, const std::string &tool_source_uid,
                        const std::string &tool_script_id);
int add_test_case(const std::string &name, const std::string &uid, int config_index);
int add_test_script(int source, const std::string &script_id, const std::string &name, int tso_idx, int tto_idx,
                    bool precondition);
CompiledOutputSet &add_compiled_output_set(const std::string &source_uid, const std::string &script_id,
                                           std::vector<std::string> outputs);
ComputerList &add_computer_list(const std::string &uid, std::vector<std::string> computers);
ComputerAlias &add_computer_alias(const std::string &name, const std::string &address);

// Attaching option sets (the options file's "t", "s" and "a" records).
void attach_type_option_set(const std::string &ts_type_uid, int tso);
void attach_source_option_set(ScriptSource &source, int tso);
// Appends an option set's copy-to-agent value to an owner's list.
void add_copy_list_of(std::string &owner_list, int tso);

// ---- finding (exact comparisons); null or -1 when none ----
ScriptSource *find_source(const std::string &uid);
ScriptSource *first_source_of_type(const std::string &ts_type_uid);
ScriptSource *next_source_of_type(const ScriptSource &after);
ScriptSource *run_vu_source();
ScriptSource *run_gui_source();
int find_tso(const std::string &source_uid, const std::string &script_id);
int find_tto(const std::string &source_uid, const std::string &script_id);
TestCase *find_test_case(const std::string &uid);
TestScript *find_test_script(const std::string &source_uid, const std::string &script_id, int tso_idx, int tto_idx,
                             bool precondition);
TestScript *find_test_script(const std::string &source_uid, const std::string &script_id);
CompiledOutputSet *find_compiled_output_set(const std::string &source_uid, const std::string &script_id);
ComputerList *find_computer_list(const std::string &uid);
ComputerAlias *find_computer_alias(const std::string &name);
ComputerAlias *find_computer_alias_by_address(const std::string &address);
// The "c" alias named by a suite computer's resource uid, when its virtual
// host field 1 is set.
const ComputerAlias *vhost_fields_of(const std::string &computer_resource_uid);

// ---- accessors by number (null past the end) ----
int source_count();
ScriptSource *next_source(int number);  // number -1 gives the first
TestScriptOptions *tso_entry(int number);
TestToolOptions *tto_entry(int number);
TestCase *testcase_entry(int number);
int testcase_count();
TestScript *testscript_entry(int number);
TestScript *next_testscript(int number);  // number -1 gives the first
int testscript_count();
int tso_count();
int tto_count();
std::deque<CompiledOutputSet> &compiled_output_sets();  // newest first
std::deque<ComputerList> &computer_lists();             // newest first
std::deque<ComputerAlias> &computer_aliases();          // in file order

// Empties every table (tests).
void reset_install_registry();
