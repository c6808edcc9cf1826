// The fixed records of a suite file, byte for byte. A suite file is
// little-endian with 32-bit fields; every offset is a byte offset from the
// start of the file. The structs below hold the bytes as they stand in the
// file (alignment 1), so a record is copied out of the file image whole and
// its fields are converted to host integers only when read (LeI32::get).
// Field names follow the suite's own names where it has them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// ---- little-endian fields ----
struct LeI32 {
    unsigned char b[4];
    std::int32_t get() const {
        const std::uint32_t v =
            std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
        return static_cast<std::int32_t>(v);
    }
    std::uint32_t get_unsigned() const { return static_cast<std::uint32_t>(get()); }
};
struct LeU16 {
    unsigned char b[2];
    std::uint16_t get() const { return static_cast<std::uint16_t>(b[0] | b[1] << 8); }
};
static_assert(sizeof(LeI32) == 4 && alignof(LeI32) == 1);
static_assert(sizeof(LeU16) == 2 && alignof(LeU16) == 1);

inline std::int32_t read_le_i32(const unsigned char *at) {
    LeI32 v;
    std::memcpy(v.b, at, 4);
    return v.get();
}
inline std::uint16_t read_le_u16(const unsigned char *at) {
    LeU16 v;
    std::memcpy(v.b, at, 2);
    return v.get();
}

// ---- revisions ----
constexpr int kSuiteRevisionLowest = 6;
constexpr int kSuiteRevisionHighest = 12;

// ---- suite header: 60 bytes for revisions 6 to 9, 80 from revision 10 ----
struct SuiteHeader {
    unsigned char magic[4];  // "D", "S", 0, one byte not checked
    LeI32 revision;          // 6 to 12
    LeI32 total_size;        // of the whole file
    LeI32 runtime_info_offset;
    LeI32 computers_offset;  // 0 = none
    LeI32 unused_20;
    LeI32 groups_offset;  // table of NumGroups offsets
    LeI32 unused_28;
    LeI32 scenarios_offset;         // table of NumScenarios offsets
    LeI32 user_data_offset;         // 0 = none
    LeI32 sync_points_offset;       // 0 = none
    LeI32 events_offset;            // 0 = none
    LeI32 shared_variables_offset;  // 0 = none
    LeI32 unused_52;
    LeI32 custom_group_offset;
    // From here the 80-byte form only.
    LeI32 transactors_offset;  // 0 = none
    LeI32 suite_type;          // from revision 11: 1 computer based, 2 user based
    unsigned char unused_68[12];
};
static_assert(sizeof(SuiteHeader) == 80);
static_assert(offsetof(SuiteHeader, revision) == 4);
static_assert(offsetof(SuiteHeader, total_size) == 8);
static_assert(offsetof(SuiteHeader, runtime_info_offset) == 12);
static_assert(offsetof(SuiteHeader, computers_offset) == 16);
static_assert(offsetof(SuiteHeader, groups_offset) == 24);
static_assert(offsetof(SuiteHeader, scenarios_offset) == 32);
static_assert(offsetof(SuiteHeader, user_data_offset) == 36);
static_assert(offsetof(SuiteHeader, sync_points_offset) == 40);
static_assert(offsetof(SuiteHeader, events_offset) == 44);
static_assert(offsetof(SuiteHeader, shared_variables_offset) == 48);
static_assert(offsetof(SuiteHeader, custom_group_offset) == 56);
static_assert(offsetof(SuiteHeader, transactors_offset) == 60);
static_assert(offsetof(SuiteHeader, suite_type) == 64);
constexpr std::size_t kSuiteHeaderShort = 60;  // revisions 6 to 9
constexpr std::size_t kSuiteHeaderLong = 80;   // from revision 10
static_assert(offsetof(SuiteHeader, transactors_offset) == kSuiteHeaderShort);

// ---- RunTimeInfo: 100 bytes, 120 in revision 12 ----
struct RunTimeInfo {
    LeI32 InitTimestamps;
    LeI32 NoDelays;
    LeI32 NonPercent;
    LeI32 PassUserDidNotTerminateRun;
    LeI32 PassAllUsersExitNormally;
    LeI32 PassAllProcsReturnPass;
    LeI32 EnableIPAliasing;  // from revision 9
    LeI32 StartGroupSize;
    LeI32 Seed;
    LeI32 unused_36;
    LeI32 NumGroups;
    LeI32 NumComputers;
    LeI32 NumEvents;
    LeI32 NumSyncPoints;
    LeI32 NumScenarios;
    LeI32 RemoveFiles;  // file flag bits
    LeI32 ExecOrder;    // 0, 1 or 2
    LeI32 RunDurationSeconds;
    LeI32 RunInitTimeSeconds;
    LeI32 CleanupTimeSeconds;
    LeI32 TerminationMode;  // 0 command, 1 task
    LeI32 TermCountTotalComplete;
    LeI32 TermCountNormalComplete;
    LeI32 TermCountAbnormalComplete;
    LeI32 TermCountProcsComplete;
    // The 120-byte form only.
    LeI32 NumTransactors;
    LeI32 GroupTypes;  // 0 HAVE, else NEED resources
    LeU16 CriteriaTestCasesPassed;
    LeU16 CriteriaTestCasesExecuted;
    unsigned char unused_112[8];
};
static_assert(sizeof(RunTimeInfo) == 120);
static_assert(offsetof(RunTimeInfo, EnableIPAliasing) == 24);
static_assert(offsetof(RunTimeInfo, NumGroups) == 40);
static_assert(offsetof(RunTimeInfo, NumScenarios) == 56);
static_assert(offsetof(RunTimeInfo, ExecOrder) == 64);
static_assert(offsetof(RunTimeInfo, TerminationMode) == 80);
static_assert(offsetof(RunTimeInfo, TermCountProcsComplete) == 96);
static_assert(offsetof(RunTimeInfo, NumTransactors) == 100);
static_assert(offsetof(RunTimeInfo, GroupTypes) == 104);
static_assert(offsetof(RunTimeInfo, CriteriaTestCasesPassed) == 108);
static_assert(offsetof(RunTimeInfo, CriteriaTestCasesExecuted) == 110);
constexpr std::size_t kRunTimeInfoShort = 100;  // revisions 6 to 11
constexpr std::size_t kRunTimeInfoLong = 120;   // revision 12

// ---- section head of the sections with a count ----
struct SectionHead {
    LeI32 type;                 // checked where given
    LeI32 first_record_offset;  // from the start of the section
    LeI32 count;
};
static_assert(sizeof(SectionHead) == 12);

constexpr int kSyncSectionType = 113;
constexpr int kTransactorSectionType = 118;
constexpr int kEventSectionType = 116;
constexpr int kUserDataSectionType = 110;

struct SyncPointRecord {
    LeI32 type;     // 0 Together, 1 Staggered
    LeI32 Restart;  // seconds
    LeI32 MaxTime;
    LeI32 Timeout;
    char name[44];
};
static_assert(sizeof(SyncPointRecord) == 60);
static_assert(offsetof(SyncPointRecord, name) == 16);

struct TransactorRecord {
    LeI32 iType;  // 1 coordinated, 2 independent
    LeI32 uRate;
    LeI32 uRateUnits;          // 1 Sec, 2 Min, 3 Hr, 4 Day
    LeI32 uRateType;           // 1 Individual, 2 All
    LeI32 uDistribution;       // 1 Constant, 2 Negexp, 3 Uniform
    LeI32 uDistributionRange;  // 0 to 100
    LeI32 composition;         // 1 scenario, 2 script
    LeI32 uScenarioIndex;
    unsigned char unused_32[8];
    char script_name[41];  // composition 2
    char name[43];
};
static_assert(sizeof(TransactorRecord) == 124);
static_assert(offsetof(TransactorRecord, uScenarioIndex) == 28);
static_assert(offsetof(TransactorRecord, script_name) == 40);
static_assert(offsetof(TransactorRecord, name) == 81);

struct EventRecord {
    char name[41];
};
static_assert(sizeof(EventRecord) == 41);

// Computer record of revisions 11 and 12.
struct ComputerRecord {
    LeI32 unused_0;
    LeI32 UpdateVUScripts;
    LeI32 ComputerResourceType;  // 1 a computer, 2 a computer list
    LeI32 ReturnFiles;           // file flag bits
    LeI32 RemoveFiles;
    char ComputerResourceUID[41];
    char name[41];  // 40 bytes and one more at 101
    char LocalDir[262];
};
static_assert(sizeof(ComputerRecord) == 364);
static_assert(offsetof(ComputerRecord, ComputerResourceUID) == 20);
static_assert(offsetof(ComputerRecord, name) == 61);
static_assert(offsetof(ComputerRecord, LocalDir) == 102);

// Computer record before revision 11 (widened into ComputerRecord on use).
struct OldComputerRecord {
    LeI32 unused_0;
    LeI32 UpdateVUScripts;
    LeI32 unused_8;
    LeI32 ReturnFiles;
    LeI32 RemoveFiles;
    char name[41];  // 40 bytes and the extra byte at 60
    char LocalDir[260];
    unsigned char unused_321[3];
};
static_assert(sizeof(OldComputerRecord) == 324);
static_assert(offsetof(OldComputerRecord, name) == 20);
static_assert(offsetof(OldComputerRecord, LocalDir) == 61);

struct CustomGroupEntry {
    LeU16 GroupRef;
    LeU16 UserStart;
    LeU16 UserEnd;
};
static_assert(sizeof(CustomGroupEntry) == 6);

// Shared variables up to revision 7, and from revision 8.
struct SharedVariableRecord {
    char name[44];
    LeI32 value;
};
static_assert(sizeof(SharedVariableRecord) == 48);
struct SharedVariableRecordDescribed {
    char name[44];
    LeI32 value;
    char description[44];
};
static_assert(sizeof(SharedVariableRecordDescribed) == 92);
static_assert(offsetof(SharedVariableRecordDescribed, description) == 48);

// Group record; NumComputers 16-bit computer numbers follow at 68, then
// (from revision 7) NumComputers 32-bit per-computer user counts.
struct GroupRecord {
    LeI32 unused_0;
    LeI32 first_element_offset;  // from the start of the group record
    LeI32 type;                  // 19 computer group
    LeI32 NumUsers;              // -1: one user per computer
    LeI32 percentage;            // thousandths of a percent; negative: not used
    LeI32 NumComputers;
    char name[44];
};
static_assert(sizeof(GroupRecord) == 68);
static_assert(offsetof(GroupRecord, name) == 24);
constexpr int kComputerGroupType = 19;

// Scenario record: the checked length is 112 bytes; the name runs to its end.
struct ScenarioRecord {
    LeI32 unused_0;
    LeI32 first_element_offset;  // from the start of the scenario record
    LeI32 unused_8;
    LeI32 Type;  // 1, 11 or 12
    LeI32 IndexRef;
    unsigned char unused_20[8];
    char name[84];
};
static_assert(sizeof(ScenarioRecord) == 112);
static_assert(offsetof(ScenarioRecord, Type) == 12);
static_assert(offsetof(ScenarioRecord, IndexRef) == 16);
static_assert(offsetof(ScenarioRecord, name) == 28);

// User data record; the environment strings follow at 44 (36 before
// revision 9), then the VU environment entries.
struct UserDataRecord {
    LeI32 GroupNumber;  // -1 all groups
    LeI32 UserNum;      // 0 the whole group
    LeI32 LogLevel;     // -1 inherited
    LeI32 RecordLevel;
    LeI32 StartTasks;  // -1 unset
    LeI32 TaskLimits;
    LeI32 Seed;
    LeI32 SeedFlags;  // 0 or -1 unset, 1 to 4
    LeI32 NumEnvStrings;
    LeI32 NumVUEnvStrings;  // from revision 9
    LeI32 unused_40;
};
static_assert(sizeof(UserDataRecord) == 44);
constexpr std::size_t kUserDataHeadOld = 36;
constexpr std::size_t kUserDataHead = 44;

struct VuEnvEntry {
    LeI32 value;
    LeU16 number;
    char letters[2];
};
static_assert(sizeof(VuEnvEntry) == 8);

// ---- schedule elements ----
enum ElementType : std::int32_t {
    ELEMENT_SELECTOR_START = 102,
    ELEMENT_SELECTOR_END = 103,
    ELEMENT_SYNC_POINT = 104,
    ELEMENT_DELAY = 105,
    ELEMENT_TEST_SCRIPT = 106,
    ELEMENT_SCENARIO_REFERENCE = 107,
    ELEMENT_GROUP_END = 108,
    ELEMENT_SCENARIO_END = 109,
    ELEMENT_EXECUTABLE = 114,
    ELEMENT_TRANSACTOR_INSTANCE = 117,
    ELEMENT_SUITE_REFERENCE = 119,
    ELEMENT_TEST_CASE_START = 120,
    ELEMENT_TEST_CASE_END = 121,
};

struct ElementHead {
    LeI32 type;
    LeI32 next_offset;  // from this element
};
static_assert(sizeof(ElementHead) == 8);

struct SelectorStartElement {
    ElementHead head;
    LeI32 selector_type;  // 0 to 7
    LeI32 iterations;
    LeI32 weight;
    char event[41];
};
static_assert(offsetof(SelectorStartElement, event) == 20);
static_assert(sizeof(SelectorStartElement) == 61);

struct SyncPointElement {
    ElementHead head;
    LeI32 reference;
    char name[44];
};
static_assert(offsetof(SyncPointElement, name) == 12);

struct DelayElement {
    ElementHead head;
    LeI32 delay_type;  // 0 relative, 1 from start, 2 until time of day
    LeI32 seconds;
    LeI32 weight;
    char event[41];
};
static_assert(offsetof(DelayElement, event) == 20);

// The scheduling fields shared by scripts, test cases and suite references.
struct SchedulingFields {
    LeI32 iterations;
    LeI32 weight;
    LeI32 iteration_delay;
    LeI32 method;  // 0 none, 1 delay, 2 dependencies, 3 delay from start
    LeI32 wait_time;
    LeI32 dependency_count;
};
static_assert(sizeof(SchedulingFields) == 24);

struct TestScriptElement {  // revisions 11 and 12
    ElementHead head;
    SchedulingFields sched;
    LeI32 execution_flags;  // bit 0 precondition
    LeI32 execution_option_count;
    char display_name[261];
    char script_id[261];
    char source_uid[41];
    char event[41];
    // 644: the dependencies, then the execution options
};
static_assert(offsetof(TestScriptElement, execution_flags) == 32);
static_assert(offsetof(TestScriptElement, display_name) == 40);
static_assert(offsetof(TestScriptElement, script_id) == 301);
static_assert(offsetof(TestScriptElement, source_uid) == 562);
static_assert(offsetof(TestScriptElement, event) == 603);
static_assert(sizeof(TestScriptElement) == 644);

struct OldTestScriptElement {  // up to revision 10
    ElementHead head;
    LeI32 source_kind;  // 9 the GUI source, 10 the VU source
    LeI32 iterations;
    LeI32 weight;
    LeI32 iteration_delay;
    LeI32 method;
    LeI32 wait_time;
    LeI32 dependency_count;
    char name[41];  // also the display name and the script id
    char event[41];
    unsigned char unused_118[2];
    // 120: the dependencies
};
static_assert(offsetof(OldTestScriptElement, dependency_count) == 32);
static_assert(offsetof(OldTestScriptElement, name) == 36);
static_assert(offsetof(OldTestScriptElement, event) == 77);
static_assert(sizeof(OldTestScriptElement) == 120);

struct ScenarioReferenceElement {
    ElementHead head;
    LeI32 unused_8;
    LeI32 reference_type;  // 1 plain, 11 and 12 restricted
    LeI32 unused_16;
    LeI32 iterations;
    LeI32 weight;
    char scenario_name[41];
    char event[41];
};
static_assert(offsetof(ScenarioReferenceElement, reference_type) == 12);
static_assert(offsetof(ScenarioReferenceElement, iterations) == 20);
static_assert(offsetof(ScenarioReferenceElement, scenario_name) == 28);
static_assert(offsetof(ScenarioReferenceElement, event) == 69);
static_assert(sizeof(ScenarioReferenceElement) == 110);

struct ExecutableElement {
    ElementHead head;
    LeI32 wait_for_completion;  // nonzero: synchronous
    LeI32 method;
    LeI32 wait_time;
    LeI32 weight;
    LeI32 dependency_count;
    char name[260];
    char path[260];
    char event[41];
    unsigned char unused_589[3];
    // 592: the dependencies
};
static_assert(offsetof(ExecutableElement, name) == 28);
static_assert(offsetof(ExecutableElement, path) == 288);
static_assert(offsetof(ExecutableElement, event) == 548);
static_assert(sizeof(ExecutableElement) == 592);

struct TransactorInstanceElement {
    ElementHead head;
    LeI32 iRefNum;        // transactor number, 0-based
    LeI32 uDurationType;  // 1 time, 2 iterations
    LeI32 duration;
    LeI32 weight;
    char event[41];
};
static_assert(offsetof(TransactorInstanceElement, event) == 24);

struct SuiteReferenceElement {
    ElementHead head;
    SchedulingFields sched;
    LeI32 execution_flags;  // bit 0 precondition
    LeI32 execution_option_count;
    LeI32 iScenarioIndex;
    char name[41];
    char event[41];
    unsigned char unused_126[42];
    // 168: the dependencies
};
static_assert(offsetof(SuiteReferenceElement, iScenarioIndex) == 40);
static_assert(offsetof(SuiteReferenceElement, name) == 44);
static_assert(offsetof(SuiteReferenceElement, event) == 85);
static_assert(sizeof(SuiteReferenceElement) == 168);

struct TestCaseStartElement {  // revision 12
    ElementHead head;
    SchedulingFields sched;
    LeI32 execution_flags;  // bit 0 precondition, 1 no record, 2 abstract, 3 not parallel
    LeI32 execution_option_count;
    LeI32 config_index;
    char uid[41];
    char display_name[86];
    char event[41];
    // 212: the dependencies
};
static_assert(offsetof(TestCaseStartElement, config_index) == 40);
static_assert(offsetof(TestCaseStartElement, uid) == 44);
static_assert(offsetof(TestCaseStartElement, display_name) == 85);
static_assert(offsetof(TestCaseStartElement, event) == 171);
static_assert(sizeof(TestCaseStartElement) == 212);

struct OldTestCaseStartElement {  // up to revision 11
    ElementHead head;
    SchedulingFields sched;
    LeI32 execution_flags;
    LeI32 execution_option_count;
    LeI32 config_index;
    char uid[41];
    char display_name[41];
    char event[41];
    unsigned char unused_167[1];
    // 168: the dependencies
};
static_assert(offsetof(OldTestCaseStartElement, display_name) == 85);
static_assert(offsetof(OldTestCaseStartElement, event) == 126);
static_assert(sizeof(OldTestCaseStartElement) == 168);

constexpr std::size_t kTestScriptDependencies = 644;
constexpr std::size_t kOldTestScriptDependencies = 120;
constexpr std::size_t kExecutableDependencies = 592;
constexpr std::size_t kSuiteReferenceDependencies = 168;
constexpr std::size_t kTestCaseDependencies = 212;
constexpr std::size_t kOldTestCaseDependencies = 168;

// A fixed-width text field: up to its width, ending at the first NUL.
template <std::size_t N>
inline std::string_view field_text(const char (&field)[N]) {
    std::size_t n = 0;
    while (n < N && field[n] != '\0') ++n;
    return std::string_view(field, n);
}
