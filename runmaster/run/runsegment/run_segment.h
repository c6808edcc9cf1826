// The run master's side of the run segment and its semaphore sets: sizing
// and creating the segment (initipc1, after checkipc has removed what a dead
// run left behind), filling every area from the workload (initipc2), the
// datapool records with their cursor files and agent transfer lists, and
// removing everything at the end (rmipc). Failures to create are fatal;
// failures to remove are warnings, so the clean-up always reaches its end.
//
// Objects are created with mode 0660 less the process's umask: the run's
// owner and group (the monitor of an operator in the run's group) may attach
// and write; other accounts may not.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "formats/run/run_segment_layout.h"

// A datapool the run's scripts use (the script information's datapool
// list, in order of first use).
struct RunDatapool {
    std::string name;
    uint32_t flags = 0;  // the access flags of the scripts' object files
};

// What the segment needs beyond the workload objects, the run parameters and
// the install registry: the caller (postinit) gathers it from the launch
// settings, the script information and the pipes made before initipc2.
struct RunSegmentInputs {
    // The five keys are key_base + k * 0x10000 (k = 0 segment, 1 user
    // semaphores, 2 SH_VAR, 3 svy_srvr, 4 vhost mutex) plus the key offset.
    // Runs use the default; tests pick a private base.
    uint32_t key_base = upshm::kSegmentKey;
    int key_offset = 0;  // "-k" / ZR_MASTER_SHM_KEY, 0..255
    bool launch_mode = false;
    int agents = 0;
    int accounting_servers = 0;
    bool vhost_manager = false;  // the virtual host manager is in use
    int computer_configurations = 0;
    int treq_write_fd = -1;
    int vhost_request_fd = -1;
    int vhost_reply_fd = -1;
    // Shared-variable files of the script information (temporary files), the
    // number of lines written to the names file, and the fifo base name
    // (runs with agents).
    std::string shv_index_file;
    std::string shv_names_file;
    int shv_name_lines = 0;
    std::string shv_fifo;
    std::vector<RunDatapool> datapools;
    // Launch mode: the launch file's datapools path (else "."), the option
    // and configuration files, the computer-suite flag, and the attached-files
    // directory (index -1 the base, n its subdirectory n; made when missing,
    // returns its path).
    std::string datapools_dir = ".";
    std::string tso_file;
    std::string tc_cfg_file;
    std::string tto_file;
    bool computer_suite = false;
    std::function<std::string(int index)> attached_files_dir;
    // Closes an adapter whose information call was made (the sources' copy).
    std::function<void(const std::string &adapter)> close_adapter;
};

struct RunIpcKeys {
    key_t segment = 0;
    key_t user_semaphores = 0;  // set j at this + 256 * j
    key_t shv_semaphores = 0;
    key_t monitor_requests = 0;
    key_t vhost_mutex = 0;
    int key_offset = 0;  // in force after the one-user rule
};

// A file agents receive: a datapool's ".csv" or ".spc" file.
struct DatapoolTransfer {
    std::string path;
    long long size = 0;
    unsigned mode = 0;
    int32_t mtime = 0;  // 2084411647 unless ZR_MASTER_DISABLE_MANDATORY_DP_XFER
};

// The live segment, its areas and sets. Area pointers are valid between
// initipc1 and rmipc.
struct RunSegment {
    int shm_id = -1;
    unsigned char *base = nullptr;
    uint64_t size = 0;  // created size
    upshm::AreaCounts counts;
    upshm::AreaOffsets offsets{};
    RunIpcKeys keys;
    int user_semaphore_total = 0;          // users, plus the monitor's slot
    std::vector<int> user_semaphore_sets;  // ids, -1 until created
    int shv_semaphore_set = -1;
    int vhost_mutex_set = -1;
    int declared_shared_variables = 0;

    upshm::Upshm_hdr *hdr() const { return reinterpret_cast<upshm::Upshm_hdr *>(base); }
    template <typename T>
    T *area(uint64_t offset) const {
        return reinterpret_cast<T *>(base + offset);
    }
    upshm::Upshm_usr *usr() const { return area<upshm::Upshm_usr>(offsets.users); }
    upshm::Upshm_shv *shv() const { return area<upshm::Upshm_shv>(offsets.shv); }
    upshm::Upshm_syc *syc() const { return area<upshm::Upshm_syc>(offsets.syc); }
    upshm::Upshm_dpl *dpl() const { return area<upshm::Upshm_dpl>(offsets.dpl); }
    upshm::Upshm_ulst *ulst() const { return area<upshm::Upshm_ulst>(offsets.ulst); }
    uint16_t *user_numbers() const { return area<uint16_t>(offsets.user_numbers); }
    char *string_pool() const { return area<char>(offsets.string_pool); }
    upshm::Upshm_ts *ts() const { return area<upshm::Upshm_ts>(offsets.ts); }
    upshm::Upshm_source *source() const { return area<upshm::Upshm_source>(offsets.source); }
    upshm::Upshm_tcase *tcase() const { return area<upshm::Upshm_tcase>(offsets.tcase); }
    upshm::Upshm_trn *trn() const { return area<upshm::Upshm_trn>(offsets.trn); }
    upshm::Upshm_hst *hst() const { return area<upshm::Upshm_hst>(offsets.hst); }
};

RunSegment &run_segment();

// The keys of a run: the bases plus the offset when the run has exactly one
// user; any other user count sets a nonzero offset back to 0 (warning 36).
RunIpcKeys run_ipc_keys(uint32_t key_base, int key_offset, int users);

// Step 1 of postinit: keys, counts and size, the local user limit
// (ZR_MASTER_NTUSERLIMIT, default 1000; fatal user error 19), checkipc, the
// segment of max(used size, ZR_MASTER_SHM_MINSZ or 700000) bytes created
// exclusively (user error 22, system errors 16 and 17), zeroed, area bases.
void initipc1(const RunSegmentInputs &inputs);

// Removes what a previous run at the same keys left behind. A segment whose
// creator is still alive (or that is still attached) is left in place and
// the run stops with fatal user error 22; the semaphore sets are then left
// alone too.
void checkipc();

// Step 6 of postinit: fills hdr_info and every area and creates the
// semaphore sets.
void initipc2(const RunSegmentInputs &inputs);

// Removes the segment and every set of the run (warnings 57, 58, 82); safe
// to call more than once and after a partial initipc1 or initipc2.
void rmipc();

// Datapools: the file path ("<datapools dir>/<base>" plus the suffix), the
// record count ((lines - 1) / columns of the offset file, -1 when either is
// missing or not positive), the transfer lists for agents (".csv" and
// ".spc"), and the persistent cursors written back at exit (fatal system
// error 39, internal errors 92 and 93).
std::string datapool_file_path(const std::string &datapools_dir, const std::string &base, const char *suffix);
int datapool_record_count(const std::string &csv_path, const std::string &offset_path);
const std::vector<DatapoolTransfer> &datapool_csv_transfers();
const std::vector<DatapoolTransfer> &datapool_spc_transfers();
void free_datapool_transfer_lists();
void update_datapool_cursors();

// The modification time agents are told for datapool files, so that they
// always take the master's copy.
constexpr int32_t kForcedDatapoolMtime = 2084411647;

// Back to the start-up state without touching IPC objects (tests).
void reset_run_segment_for_tests();
