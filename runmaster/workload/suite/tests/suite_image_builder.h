// A tiny builder of binary suite files for tests: a readable description
// (groups with their element chains, scenarios, computers, sync points,
// events, transactors, shared variables, user data, custom user groups) laid
// out with the byte offsets of the suite format, for any revision 6 to 12.
#pragma once

#include <map>
#include <string>
#include <vector>

// One schedule element: its bytes from its type word on. The builder fills
// in the next-element offset.
struct Element {
    std::vector<unsigned char> bytes;
    Element(int type, std::size_t size);
    Element &i32(std::size_t at, int value);
    Element &u16(std::size_t at, int value);
    Element &text(std::size_t at, const std::string &value);
    // Appends 16-bit numbers, or NUL-terminated texts, after the fixed part.
    Element &append_u16s(const std::vector<int> &values);
    Element &append_texts(const std::vector<std::string> &values);
};

struct Scheduling {
    int iterations = 1, weight = 1, iteration_delay = 0, method = 0, wait = 0;
    std::vector<int> dependencies;
    int flags = 0;
    std::vector<std::string> options;  // name, value, name, value ...
};

namespace elements {
Element selector(int type, int iterations = 1, int weight = 1, const std::string &event = "");
Element selector_end();
Element sync_point(const std::string &name);
Element delay(int type, int seconds, int weight = 1, const std::string &event = "");
// Revisions 11 and 12.
Element script(const std::string &source_uid, const std::string &script_id, const std::string &display,
               const Scheduling &s = {}, const std::string &event = "");
// Up to revision 10 (kind 9 GUI, 10 VU).
Element old_script(int kind, const std::string &name, const Scheduling &s = {}, const std::string &event = "");
Element scenario_ref(const std::string &scenario, int reference_type = 1, int iterations = 1, int weight = 1,
                     const std::string &event = "");
Element executable(bool wait, const std::string &name, const std::string &path, const Scheduling &s = {},
                   const std::string &event = "");
Element transactor(int number, int duration_type, int duration, int weight = 1, const std::string &event = "");
Element suite_ref(int scenario, const std::string &name, const Scheduling &s = {}, const std::string &event = "");
// revision 12 layout unless old is set (up to revision 11).
Element test_case(const std::string &uid, const std::string &name, int config_index, const Scheduling &s = {},
                  const std::string &event = "", bool old = false);
Element test_case_end();
Element end(int type);  // 108 or 109
}  // namespace elements

struct GroupSpec {
    std::string name;
    int type = 0;
    int users = 1;
    int percentage = -1;
    std::vector<int> computers{0};
    std::vector<int> counts;     // default: 1 each
    std::vector<Element> chain;  // the builder appends the 108
};

struct ScenarioSpec {
    std::string name;
    int type = 1;
    int index_ref = 0;
    std::vector<Element> chain;  // the builder appends the 109
};

struct ComputerSpec {
    std::string name, uid, local_dir;
    int type = 1, update = 0, return_files = 0, remove_files = 0;
};

struct SyncSpec {
    std::string name;
    int type = 0, restart = 0, max_time = 0, timeout = 0;
};

struct TransactorSpec {
    std::string name;
    int type = 2, rate = 1, units = 1, rate_type = 1, distribution = 1, range = 0, scenario = 0;
};

struct SharedSpec {
    std::string name;
    int value = 0;
    std::string description;
};

struct VuEnv {
    char a, b;
    int value;
};

struct UserDataSpec {
    int group = -1, user = 0, log = -1, record = -1, start = -1, limits = -1, seed = -1, seed_flags = 0;
    std::vector<std::string> env;
    std::vector<VuEnv> vu_env;
};

struct CustomEntry {
    int group, start, end;
};

struct SuitePlan {
    int revision = 12;
    int suite_type = 2;
    // RunTimeInfo fields by their byte offset (defaults below are set first).
    std::map<int, int> rti;
    std::vector<GroupSpec> groups;
    std::vector<ScenarioSpec> scenarios;
    std::vector<ComputerSpec> computers;
    bool computers_section = true;  // written when there are computers
    std::vector<SyncSpec> syncs;
    std::vector<std::string> events;
    bool events_section = false;  // also written when events is not empty
    std::vector<TransactorSpec> transactors;
    std::vector<SharedSpec> shared;
    bool shared_section = false;  // also written when shared is not empty
    std::vector<UserDataSpec> user_data;
    std::vector<CustomEntry> custom;
};

// Offsets of what was laid out, for tests that corrupt a part.
struct SuiteLayout {
    long runtime_info = 0;
    std::vector<long> groups;
    std::vector<long> group_chains;  // offset of each group's first element
    std::vector<long> scenarios;
};

std::vector<unsigned char> build_suite(const SuitePlan &plan, SuiteLayout *layout = nullptr);

// RunTimeInfo offsets.
enum RtiField {
    RTI_INIT_TIMESTAMPS = 0,
    RTI_NO_DELAYS = 4,
    RTI_NON_PERCENT = 8,
    RTI_IP_ALIASING = 24,
    RTI_START_GROUP_SIZE = 28,
    RTI_SEED = 32,
    RTI_NUM_GROUPS = 40,
    RTI_NUM_COMPUTERS = 44,
    RTI_NUM_EVENTS = 48,
    RTI_NUM_SYNC_POINTS = 52,
    RTI_NUM_SCENARIOS = 56,
    RTI_REMOVE_FILES = 60,
    RTI_EXEC_ORDER = 64,
    RTI_RUN_DURATION = 68,
    RTI_RUN_INIT_TIME = 72,
    RTI_CLEANUP_TIME = 76,
    RTI_TERMINATION_MODE = 80,
    RTI_TERM_TOTAL = 84,
    RTI_TERM_NORMAL = 88,
    RTI_TERM_ABNORMAL = 92,
    RTI_TERM_PROCS = 96,
    RTI_NUM_TRANSACTORS = 100,
    RTI_GROUP_TYPES = 104,
};

void put_i32(std::vector<unsigned char> &bytes, long at, int value);
int get_i32(const std::vector<unsigned char> &bytes, long at);
