// Datapool records of the run segment: the record count of each datapool
// (from its offset file ".spc"), its private record order (".pro") for
// shuffled shared access, its persistent shared cursor (".cur", read at the
// start and written back at exit), and the files agents must receive.
//
// A datapool's shared cursor lives in its shared-variable record as the
// cursor minus 2; the ".cur" file holds the cursor itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/vusvc/vusvc.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/run/runsegment/run_segment_internal.h"
#include "runmaster/workload/symbols/run_parameters.h"
#include "runmaster/diagnostics/master_setting_table.h"

using namespace upshm;

namespace {

// A persistent cursor file held open for the whole run. open_cursor adds it, and
// update_datapool_cursors finds it by datapool index, writes the final cursor, closes the stream
// and drops the entry. The stream is a plain pointer, so whoever removes an entry must close it
// first.
struct CursorFile {
    uint32_t datapool;  // index in Upshm_dpl
    std::string path;
    std::FILE *stream;
};

std::vector<CursorFile> cursor_files;
std::vector<DatapoolTransfer> csv_transfers;
std::vector<DatapoolTransfer> spc_transfers;

// Both bits must be set for a match, so tests compare the masked flags with the whole mask. A
// persistent datapool that is not shared gets no cursor file.
constexpr uint32_t kPersistentShared = TSS_DP_PERSISTENT | TSS_DP_SHARED;
constexpr uint32_t kShuffledShared = TSS_DP_SHUFFLE | TSS_DP_SHARED;

bool mandatory_transfer_disabled() {
    // Only the presence of the setting counts, whatever its value, and it is read once per
    // process, so a later change has no effect.
    static const bool disabled = master_setting_value(MasterSetting::ZR_MASTER_DISABLE_MANDATORY_DP_XFER) != nullptr;
    return disabled;
}

// Reads the cursor a ".cur" file holds: message 37 for no number, 38 for a
// number below 1; the cursor is then 1.
int read_cursor(std::FILE *stream, const std::string &path) {
    // At most 31 bytes are read, which leaves room for the NUL.
    char text[32] = {};
    std::size_t n = std::fread(text, 1, sizeof text - 1, stream);
    text[n] = '\0';
    const char *p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    char *end = nullptr;
    errno = 0;
    // Base 10 is stated because the file is written with leading zeros: "0000000010" must give 10
    // and not be taken as octal.
    long value = std::strtol(p, &end, 10);
    // The range test keeps the cast to int below exact where long is wider than int.
    if (end == p || errno == ERANGE || value > INT_MAX || value < INT_MIN) {
        master_report(37, path.c_str());
        return 1;
    }
    if (value < 1) {
        master_report(38, static_cast<int>(value), path.c_str());
        return 1;
    }
    return static_cast<int>(value);
}

// Opens (or creates) the cursor file; returns the cursor.
int open_cursor(uint32_t datapool, const std::string &path) {
    bool existed = true;
    // The file is opened without O_CREAT first, so that a file already there can be told from a
    // new one. A new one is empty and would otherwise be reported as holding no number.
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        existed = false;
        // O_EXCL makes the creation fail if another process has made the file since the first
        // open, rather than treat that file as new.
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
    }
    if (fd < 0) master_fatal_system(1, 24, path.c_str());
    // The mode "r+" matches O_RDWR and keeps the old cursor in place; from here on the stream owns
    // the descriptor.
    std::FILE *stream = ::fdopen(fd, "r+");
    if (stream == nullptr) {
        // close may change errno, so the error of fdopen is kept for the message.
        int error = errno;
        ::close(fd);
        errno = error;
        master_fatal_system(1, 26, path.c_str());
    }
    cursor_files.push_back({datapool, path, stream});
    return existed ? read_cursor(stream, path) : 1;
}

// The file must exist by now, because its size, mode and time are taken from stat. Unless the
// setting disables it, the time is replaced by the fixed kForcedDatapoolMtime.
void add_transfer(std::vector<DatapoolTransfer> &list, const std::string &path, const char *name) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) master_fatal_system(1, 38, path.c_str());
    DatapoolTransfer t;
    t.path = path;
    t.size = static_cast<long long>(st.st_size);
    t.mode = static_cast<unsigned>(st.st_mode & 07777);
    t.mtime = static_cast<int32_t>(st.st_mtime);
    if (!mandatory_transfer_disabled()) {
        master_debug("overwriting datapool %s time of %d with %d\n", name, t.mtime, kForcedDatapoolMtime);
        t.mtime = kForcedDatapoolMtime;
    }
    list.push_back(t);
}

}  // namespace

std::string datapool_file_path(const std::string &datapools_dir, const std::string &base, const char *suffix) {
    return datapools_dir + "/" + base + (suffix != nullptr ? suffix : "");
}

// Also creates the offset file, which add_transfer and the agents need later. The count is what
// create_offset_file returns, less 1, divided by the columns: 13 with 3 columns gives 4 records. A
// return of 1 gives 0 records, which is valid; -1 is kept for failure.
int datapool_record_count(const std::string &csv_path, const std::string &offset_path) {
    int lines = create_offset_file(csv_path.c_str(), offset_path.c_str());
    tss_column_info *info = nullptr;
    int columns = get_column_info(csv_path.c_str(), &info);
    free_column_info(info);
    if (lines <= 0 || columns <= 0) return -1;
    return (lines - 1) / columns;
}

const std::vector<DatapoolTransfer> &datapool_csv_transfers() { return csv_transfers; }
const std::vector<DatapoolTransfer> &datapool_spc_transfers() { return spc_transfers; }

// Empties the lists that the two getters return by reference, so pointers or iterators into them
// must not be kept past this call.
void free_datapool_transfer_lists() {
    csv_transfers.clear();
    csv_transfers.shrink_to_fit();
    spc_transfers.clear();
    spc_transfers.shrink_to_fit();
}

// Must run while the segment is still attached, since the final cursors are read from its
// shared-variable records. With no segment it does nothing.
void update_datapool_cursors() {
    RunSegment &s = run_segment();
    if (s.base == nullptr) return;
    uint32_t expected = 0, updated = 0;
    for (uint32_t d = 0; d < s.counts.datapools; ++d) {
        Upshm_dpl &r = s.dpl()[d];
        if ((static_cast<uint32_t>(r.access_flags) & kPersistentShared) != kPersistentShared) continue;
        ++expected;
        auto file = cursor_files.begin();
        while (file != cursor_files.end() && file->datapool != d) ++file;
        if (file == cursor_files.end()) master_fatal_internal(1, 92, r.name);
        // Clearing the bit marks the cursor as saved, so a second call skips this datapool instead
        // of failing to find its closed file.
        r.access_flags = static_cast<int32_t>(static_cast<uint32_t>(r.access_flags) & ~uint32_t{TSS_DP_PERSISTENT});
        // Undoes the minus 2 of write_datapools: a value of 5 is saved as cursor 7. It is widened
        // first so that the addition cannot overflow 32 bits.
        const long long cursor = static_cast<long long>(s.shv()[r.shv_index].value) + 2;
        std::rewind(file->stream);
        // The order matters: the text is flushed to the file, then the file is cut at the stream
        // position. Cursor 7 becomes "0000000007" and a newline, 11 bytes, and anything longer
        // from before is removed.
        if (std::fprintf(file->stream, "%010lld\n", cursor) < 0 || std::fflush(file->stream) != 0 ||
            ::ftruncate(::fileno(file->stream), std::ftell(file->stream)) != 0)
            master_fatal_system(1, 39, file->path.c_str());
        master_debug("Updating persistent cursor value for datapool %s to %d\n", r.name, static_cast<int>(cursor));
        std::fclose(file->stream);
        cursor_files.erase(file);
        ++updated;
    }
    // A cursor file left over here belongs to no persistent shared datapool, so the records and
    // the open files disagree.
    if (updated != expected || !cursor_files.empty())
        master_fatal_internal(1, 93, static_cast<int>(updated), static_cast<int>(expected));
}

namespace runsegment {

// Closes the streams without writing, so the files keep the cursors they had.
void close_datapool_cursors() {
    for (CursorFile &f : cursor_files) std::fclose(f.stream);
    cursor_files.clear();
}

void write_datapools(RunSegment &s, const RunSegmentInputs &in) {
    const std::string dir = in.launch_mode ? in.datapools_dir : std::string(".");
    // Datapool records come last among the shared variables, after the declared ones and the sync
    // points, in the order initipc1 counted them.
    const uint32_t first_shv = static_cast<uint32_t>(s.declared_shared_variables) + s.counts.sync_points;
    const long run_seed = int_param(IntParam::Seed).value;
    std::unique_ptr<tss_rand_stream, void (*)(tss_rand_stream *)> stream(alloc_rand(97), free_rand);
    uint32_t written = 0;
    for (const RunDatapool &pool : in.datapools) {
        // Keeps the loop inside the area that was sized; initipc2 has already compared the two
        // counts.
        if (written >= s.counts.datapools) break;
        Upshm_dpl &r = s.dpl()[written];
        r.access_flags = static_cast<int32_t>(pool.flags);
        r.record_count = -1;
        r.seed = static_cast<int32_t>(get_dp_seed(pool.name.c_str(), run_seed));
        r.shv_index = static_cast<int32_t>(first_shv + written);
        copy_text(r.file_base, pool.name);
        copy_text(r.name, pool.name);
        Upshm_shv &v = s.shv()[r.shv_index];
        // The start value for a datapool without a saved cursor: -1 stands for cursor 1.
        v.value = -1;
        v.word4 = -1;
        v.word8 = -1;
        v.flags[0] = v.flags[1] = 0;

        const std::string base = datapool_file_path(dir, r.file_base, nullptr);
        // Counted before the steps below: the private order needs the number of records, and the
        // transfer list needs the ".spc" file this call creates.
        r.record_count = datapool_record_count(base + ".csv", base + ".spc");
        if (r.record_count < 0) master_fatal_user(23, r.name);
        if ((pool.flags & kShuffledShared) == kShuffledShared &&
            create_pro_file((base + ".pro").c_str(), r.record_count, stream.get(), r.seed) != 0)
            master_fatal_user(24, r.name);
        int cursor = 0;
        if ((pool.flags & kPersistentShared) == kPersistentShared) {
            // A saved cursor replaces the start value: cursor 7 is stored as 5, and a new file's
            // cursor 1 gives -1 again.
            cursor = open_cursor(written, base + ".cur");
            v.value = cursor - 2;
        }
        // Only agents need copies of the files; a local run leaves both lists empty.
        if (in.agents > 0) {
            add_transfer(csv_transfers, base + ".csv", r.name);
            add_transfer(spc_transfers, base + ".spc", r.name);
        }
        master_debug("Data Pool: %s\n", r.name);
        master_debug("\tnindex = %d\n", static_cast<int>(written));
        master_debug("\tnseed = %d\n", r.seed);
        master_debug("\tnrecord_count = %d\n", r.record_count);
        master_debug("\taccess_flgs = 0x%x\n", static_cast<unsigned>(r.access_flags));
        master_debug("\tcursor    = %d\n", cursor);
        master_debug("\tshv_index = %d\n", r.shv_index);
        master_debug("\tfile_base = %s\n", r.file_base);
        ++written;
    }
    if (written != s.counts.datapools)
        master_fatal_internal(1, 63, static_cast<int>(written), static_cast<int>(s.counts.datapools));
}

}  // namespace runsegment
