// The run segment `Upshm`: the one System V shared-memory segment through
// which runmaster, the monitor, every user (through vusvc) and the relay
// servers share a run. Other programs attach it by key, so every area below
// is fixed to the byte; nothing inside the segment is a pointer (records
// refer to each other by index, texts by string-pool offset). Integers are
// little-endian in the local segment; texts are NUL-terminated within their
// width. This header is the only description of the layout: every reader
// includes it ("formats/run/run_segment_layout.h").
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/run/user_states.h"

namespace upshm {

// ---------------------------------------------------------------- IPC keys
// Base keys; the key offset is added as the run master decides (one-user
// runs only). The monitor request set is created by watchrelay.
constexpr uint32_t kSegmentKey = 0xAAAA0000u;
constexpr uint32_t kUserSemaphoreKey = 0xAAAB0000u;
constexpr uint32_t kSharedVariableSemaphoreKey = 0xAAAC0000u;  // SH_VAR
constexpr uint32_t kMonitorRequestSemaphoreKey = 0xAAAD0000u;  // svy_srvr
constexpr uint32_t kVhostMutexSemaphoreKey = 0xAAAE0000u;
// Users on agents attach the segment key plus this.
constexpr uint32_t kAgentSegmentKeyDelta = 0x100000u;
// User semaphore set j (0-based) lies at the user key plus j times this.
constexpr uint32_t kUserSemaphoreSetKeyStep = 256;
// Semaphores per user semaphore set; semaphore i of the run is member
// i % kSemaphoresPerSet of set i / kSemaphoresPerSet.
constexpr int kSemaphoresPerSet = 32768;
constexpr int kMaxUserSemaphoreSets = 255;
// watchrelay's set: member 3 is posted when the monitor is ready.
constexpr int kMonitorRequestSetSize = 4;
constexpr int kMonitorReadyMember = 3;

// ---------------------------------------------------------------- run states
// hdr_info offset 4.
enum RunState : int32_t {
    RUN_INIT = 0,
    RUN_RUN = 1,
    RUN_TERM = 2,
    RUN_CNUP = 3,
    RUN_EXIT = 4,
};

// Upshm_usr offset 0: the user state word (formats/run/user_states.h).

// Low byte of the user run state (Upshm_usr offset 4).
constexpr uint8_t kUserRunStateWait = 13;
constexpr uint8_t kUserRunStateSuspended = 14;

// Upshm_usr offset 797: what the user is to do next. 1 to 9 are test
// scripts, by the bit of the source's script type (code = bit number + 1).
enum AssignmentCode : uint8_t {
    ASSIGN_NONE = 0,
    ASSIGN_SCRIPT_VU = 1,
    ASSIGN_SCRIPT_GUI = 2,
    ASSIGN_SCRIPT_EXE_SYNC = 3,
    ASSIGN_SCRIPT_EXE_ASYNC = 4,
    ASSIGN_SCRIPT_ADAPTER_16 = 5,
    ASSIGN_SCRIPT_ADAPTER_32 = 6,
    ASSIGN_SCRIPT_ADAPTER_64 = 7,
    ASSIGN_SCRIPT_ADAPTER_128 = 8,
    ASSIGN_SCRIPT_ADAPTER_256 = 9,
    ASSIGN_DELAY = 10,  // DELAY, delay
    ASSIGN_DELAY_FROM_START = 11,
    ASSIGN_DELAY_UNTIL_TOD = 12,
    ASSIGN_SYNC_POINT = 13,
    ASSIGN_DEPENDENCY = 14,
    ASSIGN_DONE = 15,
    ASSIGN_TESTCASE_START = 16,
    ASSIGN_TESTCASE_END = 17,
};

// Host states (Upshm_hst offset 0).
enum HostState : int32_t {
    HOST_INITIALISING = 1,
    HOST_CONNECTED = 2,
    HOST_RUNNING = 3,
    HOST_NOTIFIED = 4,
    HOST_ENDING = 5,
    HOST_SHUT_DOWN = 6,
};

// Widths of the path fields of hdr_info (259 characters and the NUL).
constexpr std::size_t kPathField = 260;
constexpr std::size_t kMaxPathLength = kPathField - 1;

// ---------------------------------------------------------------- hdr_info
struct MonitorRequest {  // written by the monitor
    int32_t argument;
    uint16_t user_index;
    uint16_t value;
    uint8_t code;  // 0: none
    uint8_t value8;
    uint8_t pad[2];
};
static_assert(sizeof(MonitorRequest) == 12);

struct MonitorReply {  // written by the relay server
    uint16_t counts[4];
    uint8_t status;  // 255: an agent failed
    uint8_t pad[3];
};
static_assert(sizeof(MonitorReply) == 12);

struct Upshm_hdr {
    int32_t users;                          // 0
    int32_t run_state;                      // 4  RunState
    int32_t shv_records;                    // 8
    int32_t declared_shared_variables;      // 12
    int32_t named_shared_variables;         // 16 lines of the names file
    int32_t sync_points;                    // 20
    int32_t datapools;                      // 24
    int32_t userlists;                      // 28
    int32_t reserved32;                     // 32 0
    int32_t user_number_entries;            // 36
    int32_t transactors;                    // 40
    int32_t string_pool_bytes;              // 44 raised to end on a multiple of 8
    int32_t test_scripts;                   // 48
    int32_t sources;                        // 52
    int32_t test_cases;                     // 56
    int32_t computer_configurations;        // 60
    int32_t treq_write_fd;                  // 64 inherited by local users
    int32_t reserved68;                     // 68 -1
    int32_t master_pid;                     // 72
    uint32_t clock_zero;                    // 76 run clock zero (monotonic ms)
    uint32_t tod_zero;                      // 80 time of day at the clock zero
    int32_t cleanup_time;                   // 84 seconds; the monitor may rewrite it
    int32_t termination_time;               // 88 time() when termination began
    int32_t stop_code;                      // 92 1, 16 or 256 from outside; read only
    int32_t user_semaphore_key;             // 96
    int32_t shv_semaphore_key;              // 100
    int32_t vhost_mutex_key;                // 104
    int32_t vhost_request_fd;               // 108 write end
    int32_t vhost_reply_fd;                 // 112 read end
    int32_t users_again;                    // 116 readers size Upshm_usr with it
    int32_t shv_reply;                      // 120 written by the relay server
    MonitorRequest monitor_request;         // 124
    MonitorReply monitor_reply;             // 136
    int16_t agents;                         // 148 -1 until the sessions are set up
    int16_t accounting_servers;             // 150 -1 until then
    int16_t pending_signal;                 // 152
    char attached_results_dir[kPathField];  // 154 results dir or launch attached-files dir 0
    char tc_cfg_file[kPathField];           // 414 launch mode
    char tso_file[kPathField];              // 674 launch mode ("tso.csv")
    char tto_file[kPathField];              // 934 launch mode
    char shv_index_file[kPathField];        // 1194
    char shv_names_file[kPathField];        // 1454
    char shv_fifo[kPathField];              // 1714 base name in "<posix root>/fifos"
    char results_dir[kPathField];           // 1974 Results_dir
    char datapools_dir[kPathField];         // 2234 "." outside launch mode
    uint8_t pace_lock;                      // 2494 the monitor's
    uint8_t computer_suite;                 // 2495
};
static_assert(sizeof(Upshm_hdr) == 2496);
static_assert(offsetof(Upshm_hdr, users) == 0);
static_assert(offsetof(Upshm_hdr, run_state) == 4);
static_assert(offsetof(Upshm_hdr, shv_records) == 8);
static_assert(offsetof(Upshm_hdr, declared_shared_variables) == 12);
static_assert(offsetof(Upshm_hdr, named_shared_variables) == 16);
static_assert(offsetof(Upshm_hdr, sync_points) == 20);
static_assert(offsetof(Upshm_hdr, datapools) == 24);
static_assert(offsetof(Upshm_hdr, userlists) == 28);
static_assert(offsetof(Upshm_hdr, reserved32) == 32);
static_assert(offsetof(Upshm_hdr, user_number_entries) == 36);
static_assert(offsetof(Upshm_hdr, transactors) == 40);
static_assert(offsetof(Upshm_hdr, string_pool_bytes) == 44);
static_assert(offsetof(Upshm_hdr, test_scripts) == 48);
static_assert(offsetof(Upshm_hdr, sources) == 52);
static_assert(offsetof(Upshm_hdr, test_cases) == 56);
static_assert(offsetof(Upshm_hdr, computer_configurations) == 60);
static_assert(offsetof(Upshm_hdr, treq_write_fd) == 64);
static_assert(offsetof(Upshm_hdr, reserved68) == 68);
static_assert(offsetof(Upshm_hdr, master_pid) == 72);
static_assert(offsetof(Upshm_hdr, clock_zero) == 76);
static_assert(offsetof(Upshm_hdr, tod_zero) == 80);
static_assert(offsetof(Upshm_hdr, cleanup_time) == 84);
static_assert(offsetof(Upshm_hdr, termination_time) == 88);
static_assert(offsetof(Upshm_hdr, stop_code) == 92);
static_assert(offsetof(Upshm_hdr, user_semaphore_key) == 96);
static_assert(offsetof(Upshm_hdr, shv_semaphore_key) == 100);
static_assert(offsetof(Upshm_hdr, vhost_mutex_key) == 104);
static_assert(offsetof(Upshm_hdr, vhost_request_fd) == 108);
static_assert(offsetof(Upshm_hdr, vhost_reply_fd) == 112);
static_assert(offsetof(Upshm_hdr, users_again) == 116);
static_assert(offsetof(Upshm_hdr, shv_reply) == 120);
static_assert(offsetof(Upshm_hdr, monitor_request) == 124);
static_assert(offsetof(Upshm_hdr, monitor_request) + offsetof(MonitorRequest, user_index) == 128);
static_assert(offsetof(Upshm_hdr, monitor_request) + offsetof(MonitorRequest, value) == 130);
static_assert(offsetof(Upshm_hdr, monitor_request) + offsetof(MonitorRequest, code) == 132);
static_assert(offsetof(Upshm_hdr, monitor_request) + offsetof(MonitorRequest, value8) == 133);
static_assert(offsetof(Upshm_hdr, monitor_reply) == 136);
static_assert(offsetof(Upshm_hdr, monitor_reply) + offsetof(MonitorReply, status) == 144);
static_assert(offsetof(Upshm_hdr, agents) == 148);
static_assert(offsetof(Upshm_hdr, accounting_servers) == 150);
static_assert(offsetof(Upshm_hdr, pending_signal) == 152);
static_assert(offsetof(Upshm_hdr, attached_results_dir) == 154);
static_assert(offsetof(Upshm_hdr, tc_cfg_file) == 414);
static_assert(offsetof(Upshm_hdr, tso_file) == 674);
static_assert(offsetof(Upshm_hdr, tto_file) == 934);
static_assert(offsetof(Upshm_hdr, shv_index_file) == 1194);
static_assert(offsetof(Upshm_hdr, shv_names_file) == 1454);
static_assert(offsetof(Upshm_hdr, shv_fifo) == 1714);
static_assert(offsetof(Upshm_hdr, results_dir) == 1974);
static_assert(offsetof(Upshm_hdr, datapools_dir) == 2234);
static_assert(offsetof(Upshm_hdr, pace_lock) == 2494);
static_assert(offsetof(Upshm_hdr, computer_suite) == 2495);

// ---------------------------------------------------------------- Upshm_usr
// One per user in run order. The words marked "user" are written by the
// user process through vusvc (and read by the monitor); runmaster only sets
// their values at creation.
constexpr int kScheduleLevels = 10;
constexpr std::size_t kRequestTextField = 260;  // a file request's path
constexpr std::size_t kScriptNameField = 263;   // the script name the monitor shows
constexpr std::size_t kAssignmentTextField = 62;

struct Upshm_usr {
    int32_t state;                        // 0 0x1000 at creation
    int32_t run_state;                    // 4 user (low byte the state code)
    int32_t state_changes;                // 8 user: state-change counter
    int32_t user12;                       // 12 user
    int32_t error_offset;                 // 16 offset in "e%03d"; -1 none
    int32_t command_kind;                 // 20 user
    int32_t command_count;                // 24 user
    int32_t line_number;                  // 28 user
    int32_t pace_time;                    // 32 run clock; 0 none
    int32_t first_active;                 // 36
    int32_t last_active;                  // 40
    int32_t reserved44;                   // 44 0
    int32_t ip_alias;                     // 48 0 without aliasing
    int32_t delay;                        // 52 -1 at creation
    int32_t shv_reply[2];                 // 56 user: replies of shared-variable requests
    int32_t user64;                       // 64 user
    int32_t shv_wait_low;                 // 68 user: range of a shared-variable wait
    int32_t shv_wait_high;                // 72 user
    int32_t shv_wait_next;                // 76 next waiting user, -1 ends (-1 at creation)
    int32_t user80[3];                    // 80 user
    uint32_t schedule_root;               // 92 copied from the schedule root
    int32_t test_script;                  // 96 -1 none
    int32_t test_case;                    // 100 -1 none
    int32_t pid;                          // 104 local pid, or the agent's id
    int32_t schedule_level;               // 108
    int32_t iterations[kScheduleLevels];  // 112
    uint16_t scenarios[kScheduleLevels];  // 152
    uint16_t locations[kScheduleLevels];  // 172
    uint16_t userlist_name;               // 192 string-pool offset; 0xFFFF none
    uint16_t userlist_position;           // 194 0-based; 0xFFFF none
    uint16_t user_index;                  // 196 0-based index in Upshm_usr
    uint16_t user_index2;                 // 198 the same (Strova_Uid - 1)
    uint16_t user_number;                 // 200 number in run order
    int16_t suspend;                      // 202 written by the monitor
    uint16_t sync_point;                  // 204 the assigned sync point
    int16_t transactor;                   // 206 -1 none
    // 208-730: a file request's path, then the script name the monitor shows.
    char request_text[kRequestTextField];        // 208
    char script_name[kScriptNameField];          // 468
    char assignment_text[kAssignmentTextField];  // 731 "Delay", "Sync Point", "Dependency"
    uint8_t shv_wait_kind;                       // 793 user: 1 waits to read, 2 released
    uint8_t terminate_request;                   // 794 monitor: 1 task, 2 user, +0x10 message
    uint8_t agent;                               // 795 agent number; 0 local
    uint8_t script_host;                         // 796 1: runs under scripthost
    uint8_t assignment;                          // 797 AssignmentCode
    uint8_t x_client;                            // 798 'R' for a real X server
    uint8_t sql_lines;                           // 799
    uint8_t last_script_passed;                  // 800 user
    uint8_t reserved801;                         // 801 0
    uint8_t pad[6];                              // 802
};
static_assert(sizeof(Upshm_usr) == 808);
static_assert(offsetof(Upshm_usr, state) == 0);
static_assert(offsetof(Upshm_usr, run_state) == 4);
static_assert(offsetof(Upshm_usr, state_changes) == 8);
static_assert(offsetof(Upshm_usr, error_offset) == 16);
static_assert(offsetof(Upshm_usr, command_kind) == 20);
static_assert(offsetof(Upshm_usr, command_count) == 24);
static_assert(offsetof(Upshm_usr, line_number) == 28);
static_assert(offsetof(Upshm_usr, pace_time) == 32);
static_assert(offsetof(Upshm_usr, first_active) == 36);
static_assert(offsetof(Upshm_usr, last_active) == 40);
static_assert(offsetof(Upshm_usr, reserved44) == 44);
static_assert(offsetof(Upshm_usr, ip_alias) == 48);
static_assert(offsetof(Upshm_usr, delay) == 52);
static_assert(offsetof(Upshm_usr, shv_reply) == 56);
static_assert(offsetof(Upshm_usr, shv_wait_low) == 68);
static_assert(offsetof(Upshm_usr, shv_wait_high) == 72);
static_assert(offsetof(Upshm_usr, shv_wait_next) == 76);
static_assert(offsetof(Upshm_usr, user80) == 80);
static_assert(offsetof(Upshm_usr, schedule_root) == 92);
static_assert(offsetof(Upshm_usr, test_script) == 96);
static_assert(offsetof(Upshm_usr, test_case) == 100);
static_assert(offsetof(Upshm_usr, pid) == 104);
static_assert(offsetof(Upshm_usr, schedule_level) == 108);
static_assert(offsetof(Upshm_usr, iterations) == 112);
static_assert(offsetof(Upshm_usr, scenarios) == 152);
static_assert(offsetof(Upshm_usr, locations) == 172);
static_assert(offsetof(Upshm_usr, userlist_name) == 192);
static_assert(offsetof(Upshm_usr, userlist_position) == 194);
static_assert(offsetof(Upshm_usr, user_index) == 196);
static_assert(offsetof(Upshm_usr, user_index2) == 198);
static_assert(offsetof(Upshm_usr, user_number) == 200);
static_assert(offsetof(Upshm_usr, suspend) == 202);
static_assert(offsetof(Upshm_usr, sync_point) == 204);
static_assert(offsetof(Upshm_usr, transactor) == 206);
static_assert(offsetof(Upshm_usr, request_text) == 208);
static_assert(offsetof(Upshm_usr, script_name) == 468);
static_assert(offsetof(Upshm_usr, assignment_text) == 731);
static_assert(offsetof(Upshm_usr, shv_wait_kind) == 793);
static_assert(offsetof(Upshm_usr, terminate_request) == 794);
static_assert(offsetof(Upshm_usr, agent) == 795);
static_assert(offsetof(Upshm_usr, script_host) == 796);
static_assert(offsetof(Upshm_usr, assignment) == 797);
static_assert(offsetof(Upshm_usr, x_client) == 798);
static_assert(offsetof(Upshm_usr, sql_lines) == 799);
static_assert(offsetof(Upshm_usr, last_script_passed) == 800);
static_assert(offsetof(Upshm_usr, reserved801) == 801);

// ---------------------------------------------------------------- Upshm_shv
// Declared shared variables first, then one per sync point, then one per
// datapool (the shared cursor). Guarded by the SH_VAR set.
constexpr std::size_t kShvNameLength = 100;
struct Upshm_shv {
    int32_t value;                  // 0
    int32_t word4;                  // 4 -1 at creation, kept by vusvc
    int32_t word8;                  // 8 -1 at creation, kept by vusvc
    uint16_t word12;                // 12
    uint8_t flags[2];               // 14 0 at creation
    char name[kShvNameLength + 1];  // 16 up to 100 characters and a 0 byte
    uint8_t pad[3];                 // 117
};
static_assert(sizeof(Upshm_shv) == 120);
static_assert(offsetof(Upshm_shv, value) == 0);
static_assert(offsetof(Upshm_shv, word4) == 4);
static_assert(offsetof(Upshm_shv, word8) == 8);
static_assert(offsetof(Upshm_shv, word12) == 12);
static_assert(offsetof(Upshm_shv, flags) == 14);
static_assert(offsetof(Upshm_shv, name) == 16);

// ---------------------------------------------------------------- Upshm_syc
constexpr std::size_t kSyncPointNameLength = 40;
struct Upshm_syc {
    int32_t state;                        // 0
    int32_t min_release_delay;            // 4 values below 1 stored as 0
    int32_t max_release_delay;            // 8
    int32_t timeout;                      // 12
    int32_t shv_index;                    // 16 number + declared shared variables
    int32_t words20[2];                   // 20 0
    uint16_t users;                       // 28 users whose scripts use it
    uint16_t words30[3];                  // 30 0
    int16_t transactor;                   // 36 the coordinated transactor, -1 none
    char name[kSyncPointNameLength + 1];  // 38 (byte 78 always 0)
    uint8_t pad;                          // 79
};
static_assert(sizeof(Upshm_syc) == 80);
static_assert(offsetof(Upshm_syc, state) == 0);
static_assert(offsetof(Upshm_syc, min_release_delay) == 4);
static_assert(offsetof(Upshm_syc, max_release_delay) == 8);
static_assert(offsetof(Upshm_syc, timeout) == 12);
static_assert(offsetof(Upshm_syc, shv_index) == 16);
static_assert(offsetof(Upshm_syc, words20) == 20);
static_assert(offsetof(Upshm_syc, users) == 28);
static_assert(offsetof(Upshm_syc, words30) == 30);
static_assert(offsetof(Upshm_syc, transactor) == 36);
static_assert(offsetof(Upshm_syc, name) == 38);

// ---------------------------------------------------------------- Upshm_dpl
constexpr std::size_t kDatapoolFileBaseField = 41;
constexpr std::size_t kDatapoolNameLength = 40;
struct Upshm_dpl {
    int32_t access_flags;                    // 0
    int32_t record_count;                    // 4 -1 until counted
    int32_t seed;                            // 8
    int32_t shv_index;                       // 12
    char file_base[kDatapoolFileBaseField];  // 16
    char name[kDatapoolNameLength + 1];      // 57 (byte 97 always 0)
    uint8_t pad[6];                          // 98
};
static_assert(sizeof(Upshm_dpl) == 104);
static_assert(offsetof(Upshm_dpl, access_flags) == 0);
static_assert(offsetof(Upshm_dpl, record_count) == 4);
static_assert(offsetof(Upshm_dpl, seed) == 8);
static_assert(offsetof(Upshm_dpl, shv_index) == 12);
static_assert(offsetof(Upshm_dpl, file_base) == 16);
static_assert(offsetof(Upshm_dpl, name) == 57);

// ---------------------------------------------------------------- Upshm_ulst
struct Upshm_ulst {
    int32_t start;        // 0 position in the user-number array
    int32_t name_offset;  // 4 in the string pool
    uint16_t entries;     // 8
    uint8_t kind;         // 10 nonzero: a GUI userlist
    uint8_t reserved[5];  // 11
};
static_assert(sizeof(Upshm_ulst) == 16);
static_assert(offsetof(Upshm_ulst, start) == 0);
static_assert(offsetof(Upshm_ulst, name_offset) == 4);
static_assert(offsetof(Upshm_ulst, entries) == 8);
static_assert(offsetof(Upshm_ulst, kind) == 10);

// ---------------------------------------------------------------- Upshm_ts
constexpr std::size_t kScriptField = 261;
struct Upshm_ts {
    int32_t shv_index_position;    // 0 in the script shared-variable index file
    int32_t option_count;          // 4
    int32_t option_offset;         // 8 -1 without options
    int32_t tool_option_count;     // 12
    int32_t tool_option_offset;    // 16 -1 without
    uint16_t source;               // 20
    char name[kScriptField];       // 22
    char script_id[kScriptField];  // 283
};
static_assert(sizeof(Upshm_ts) == 544);
static_assert(offsetof(Upshm_ts, shv_index_position) == 0);
static_assert(offsetof(Upshm_ts, option_count) == 4);
static_assert(offsetof(Upshm_ts, option_offset) == 8);
static_assert(offsetof(Upshm_ts, tool_option_count) == 12);
static_assert(offsetof(Upshm_ts, tool_option_offset) == 16);
static_assert(offsetof(Upshm_ts, source) == 20);
static_assert(offsetof(Upshm_ts, name) == 22);
static_assert(offsetof(Upshm_ts, script_id) == 283);

// ---------------------------------------------------------------- Upshm_source
constexpr std::size_t kSuffixField = 4;
struct Upshm_source {
    int32_t option_offset;          // 0 -1 without options
    uint16_t option_count;          // 4
    uint16_t type;                  // 6 script type bits of the install record
    char name[41];                  // 8 source uid
    char type_name[261];            // 49
    char adapter[kPathField];       // 310
    char datapath[kPathField];      // 570
    char suffix[kSuffixField];      // 830 "vux", or "xuv" on an agent of the other order
    uint8_t adjust_agent_datapath;  // 834
    uint8_t cd_to_datapath;         // 835
    uint8_t pad[4];                 // 836
};
static_assert(sizeof(Upshm_source) == 840);
static_assert(offsetof(Upshm_source, option_offset) == 0);
static_assert(offsetof(Upshm_source, option_count) == 4);
static_assert(offsetof(Upshm_source, type) == 6);
static_assert(offsetof(Upshm_source, name) == 8);
static_assert(offsetof(Upshm_source, type_name) == 49);
static_assert(offsetof(Upshm_source, adapter) == 310);
static_assert(offsetof(Upshm_source, datapath) == 570);
static_assert(offsetof(Upshm_source, suffix) == 830);
static_assert(offsetof(Upshm_source, adjust_agent_datapath) == 834);
static_assert(offsetof(Upshm_source, cd_to_datapath) == 835);

// ---------------------------------------------------------------- Upshm_tcase
constexpr std::size_t kTestCaseUidLength = 40;
constexpr std::size_t kTestCaseNameLength = 85;
constexpr std::size_t kConfigUidLength = 40;
constexpr std::size_t kConfigNameLength = 40;
struct Upshm_tcase {
    char uid[kTestCaseUidLength + 1];         // 0
    char name[kTestCaseNameLength + 1];       // 41
    char config_uid[kConfigUidLength + 1];    // 127
    char config_name[kConfigNameLength + 1];  // 168
    uint8_t has_config;                       // 209
    uint8_t pad[6];                           // 210
};
static_assert(sizeof(Upshm_tcase) == 216);
static_assert(offsetof(Upshm_tcase, uid) == 0);
static_assert(offsetof(Upshm_tcase, name) == 41);
static_assert(offsetof(Upshm_tcase, config_uid) == 127);
static_assert(offsetof(Upshm_tcase, config_name) == 168);
static_assert(offsetof(Upshm_tcase, has_config) == 209);

// ---------------------------------------------------------------- Upshm_trn
constexpr std::size_t kTransactorNameLength = 40;
enum : uint8_t { TRN_STATE_INITIAL = 0, TRN_STATE_ACTIVE = 2, TRN_STATE_INACTIVE = 4 };
enum : uint8_t { TRN_COORDINATED = 1, TRN_INDEPENDENT = 2 };
enum : uint8_t { TRN_RATE_PER_USER = 1, TRN_RATE_TOTAL = 2 };
struct Upshm_trn {
    double mean_iat_ms;                    // 0
    double half_range_ms;                  // 8 uniform distribution only
    int32_t words16[4];                    // 16 0
    double target_rate;                    // 32
    int32_t first_activation;              // 40
    int32_t activation_start;              // 44
    int32_t active_time;                   // 48
    int32_t reserved52;                    // 52
    int32_t next_due;                      // 56
    int32_t completed;                     // 60
    int32_t requests;                      // 64
    int32_t late_starts;                   // 68
    uint16_t active_users;                 // 72
    uint16_t participating_users;          // 74
    uint16_t users;                        // 76 users whose scripts use it
    char name[kTransactorNameLength + 1];  // 78 (byte 118 always 0)
    uint8_t state;                         // 119
    uint8_t type;                          // 120 TRN_COORDINATED or TRN_INDEPENDENT
    uint8_t rate_unit;                     // 121 1 SECONDS .. 4 DAYS
    uint8_t rate_type;                     // 122 TRN_RATE_TOTAL or TRN_RATE_PER_USER
    uint8_t distribution;                  // 123 1 CONSTANT, 2 NEGEXP, 3 UNIFORM
    uint8_t pad[4];                        // 124
};
static_assert(sizeof(Upshm_trn) == 128);
static_assert(offsetof(Upshm_trn, mean_iat_ms) == 0);
static_assert(offsetof(Upshm_trn, half_range_ms) == 8);
static_assert(offsetof(Upshm_trn, words16) == 16);
static_assert(offsetof(Upshm_trn, target_rate) == 32);
static_assert(offsetof(Upshm_trn, first_activation) == 40);
static_assert(offsetof(Upshm_trn, activation_start) == 44);
static_assert(offsetof(Upshm_trn, active_time) == 48);
static_assert(offsetof(Upshm_trn, next_due) == 56);
static_assert(offsetof(Upshm_trn, completed) == 60);
static_assert(offsetof(Upshm_trn, requests) == 64);
static_assert(offsetof(Upshm_trn, late_starts) == 68);
static_assert(offsetof(Upshm_trn, active_users) == 72);
static_assert(offsetof(Upshm_trn, participating_users) == 74);
static_assert(offsetof(Upshm_trn, users) == 76);
static_assert(offsetof(Upshm_trn, name) == 78);
static_assert(offsetof(Upshm_trn, state) == 119);
static_assert(offsetof(Upshm_trn, type) == 120);
static_assert(offsetof(Upshm_trn, rate_unit) == 121);
static_assert(offsetof(Upshm_trn, rate_type) == 122);
static_assert(offsetof(Upshm_trn, distribution) == 123);

// ---------------------------------------------------------------- Upshm_hst
// Record 0 is the master, then the agents, then the accounting servers.
constexpr std::size_t kProgressTextField = 320;
constexpr std::size_t kHostNameField = 42;
struct Upshm_hst {
    int32_t state;                      // 0 HostState
    int32_t users;                      // 4
    int32_t state_changed;              // 8 time of the last state change
    int32_t progress_changed;           // 12 time of the last progress text
    int32_t accounting_address;         // 16
    int32_t accounting_pid;             // 20
    int32_t accounting_socket;          // 24 inherited by gaugehub
    int32_t words28[7];                 // 28
    uint8_t bytes56[4];                 // 56
    int32_t words60[4];                 // 60
    uint16_t metastate;                 // 76 written by the virtual host callbacks
    char progress[kProgressTextField];  // 78 up to 319 characters
    char name[kHostNameField];          // 398
};
static_assert(sizeof(Upshm_hst) == 440);
static_assert(offsetof(Upshm_hst, state) == 0);
static_assert(offsetof(Upshm_hst, users) == 4);
static_assert(offsetof(Upshm_hst, state_changed) == 8);
static_assert(offsetof(Upshm_hst, progress_changed) == 12);
static_assert(offsetof(Upshm_hst, accounting_address) == 16);
static_assert(offsetof(Upshm_hst, accounting_pid) == 20);
static_assert(offsetof(Upshm_hst, accounting_socket) == 24);
static_assert(offsetof(Upshm_hst, words28) == 28);
static_assert(offsetof(Upshm_hst, bytes56) == 56);
static_assert(offsetof(Upshm_hst, words60) == 60);
static_assert(offsetof(Upshm_hst, metastate) == 76);
static_assert(offsetof(Upshm_hst, progress) == 78);
static_assert(offsetof(Upshm_hst, name) == 398);

// ---------------------------------------------------------------- the areas
// Counts of every area; the byte offsets of the areas follow from them in
// this order. The string pool is raised so that everything up to its end
// is a multiple of 8 (the records after it hold doubles).
struct AreaCounts {
    uint32_t users = 0;
    uint32_t shv_records = 0;
    uint32_t sync_points = 0;
    uint32_t datapools = 0;
    uint32_t userlists = 0;
    uint32_t user_number_entries = 0;
    uint32_t string_pool_bytes = 0;  // as given; area_offsets raises it
    uint32_t test_scripts = 0;
    uint32_t sources = 0;
    uint32_t test_cases = 0;
    uint32_t transactors = 0;
    uint32_t hosts = 0;
};

struct AreaOffsets {
    uint64_t users, shv, syc, dpl, ulst, user_numbers, string_pool, ts, source, tcase, trn, hst;
    uint64_t string_pool_bytes;  // after the raise
    uint64_t used_size;          // the end of the last area
};

// Pure arithmetic in 64 bits, so no count can wrap it.
constexpr AreaOffsets area_offsets(const AreaCounts &c) {
    AreaOffsets o{};
    uint64_t at = sizeof(Upshm_hdr);
    o.users = at;
    at += uint64_t{c.users} * sizeof(Upshm_usr);
    o.shv = at;
    at += uint64_t{c.shv_records} * sizeof(Upshm_shv);
    o.syc = at;
    at += uint64_t{c.sync_points} * sizeof(Upshm_syc);
    o.dpl = at;
    at += uint64_t{c.datapools} * sizeof(Upshm_dpl);
    o.ulst = at;
    at += uint64_t{c.userlists} * sizeof(Upshm_ulst);
    o.user_numbers = at;
    at += uint64_t{c.user_number_entries} * sizeof(uint16_t);
    o.string_pool = at;
    o.string_pool_bytes = c.string_pool_bytes + ((8 - (at + c.string_pool_bytes) % 8) % 8);
    at += o.string_pool_bytes;
    o.ts = at;
    at += uint64_t{c.test_scripts} * sizeof(Upshm_ts);
    o.source = at;
    at += uint64_t{c.sources} * sizeof(Upshm_source);
    o.tcase = at;
    at += uint64_t{c.test_cases} * sizeof(Upshm_tcase);
    o.trn = at;
    at += uint64_t{c.transactors} * sizeof(Upshm_trn);
    o.hst = at;
    at += uint64_t{c.hosts} * sizeof(Upshm_hst);
    o.used_size = at;
    return o;
}
static_assert(area_offsets(AreaCounts{1, 0, 0, 0, 1, 1, 5, 0, 0, 0, 0, 1}).string_pool_bytes == 6);
static_assert(area_offsets(AreaCounts{1, 0, 0, 0, 1, 1, 5, 0, 0, 0, 0, 1}).used_size == 2496 + 808 + 16 + 2 + 6 + 440);

}  // namespace upshm
