// tp_process: one file of a test script, and for a VU object file the parts
// the run needs: the header and descriptors (whose layout the compiler
// owns), the shared variables, datapools, sync points and the info section.
// Every size and offset from the file is checked against the file before
// it is used; a section never reads past its own bytes.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/reader/workload_reader.h"
#include "runmaster/workload/scriptinfo/script_info.h"
#include "runmaster/workload/scriptinfo/script_info_internal.h"
#include "runmaster/workload/scriptinfo/script_lists.h"
#include "runmaster/workload/symbols/run_parameters.h"
#include "formats/vu/object_file_layout.h"
#include "formats/vu/object_header_reader.h"

namespace {

// The header word preset that makes a short header read report a file of
// another kind.
constexpr uint32_t kPresetHeaderWord = 0x5FC07FC0u;
// The blocks between the shared-variable and the datapool descriptor.
constexpr long kSkippedBlocks = sizeof(vuobj::ArrayBlock) + sizeof(vuobj::LibraryBlock);
// Ties the skip to the file layout: the prefix is the header, the shared block, these 24 bytes,
// then the datapool block. A block that changes its size stops the build instead of shifting the
// datapool descriptor.
static_assert(kSkippedBlocks == 24);
static_assert(offsetof(vuobj::FilePrefix, datapools) ==
              sizeof(vuobj::FileHeader) + sizeof(vuobj::SharedBlock) + kSkippedBlocks);

constexpr std::size_t kMaxDatapoolName = 41;  // bytes, without the NUL
constexpr std::size_t kMaxSyncPointName = 40;
constexpr std::size_t kMaxServerName = 41;
const char *const kAuthenticationDatapool = "ZRAuthentication";

// These values live across calls of tp_process(), so a test that needs a fresh start has to call
// reset_object_reader_for_tests().
int files_examined = 0;
std::string last_task_dir;
bool task_dir_printed = false;
bool auth_checked = false;
bool auth_present = false;

int32_t signed_word(uint32_t w) { return static_cast<int32_t>(w); }
template <typename Block>
bool any_negative(const Block &block) {
    // Block must consist of whole 32-bit words, because the array length is rounded down while the
    // copy takes the full size. A word of 0x80000000 or more counts as negative; a block left at
    // zero passes.
    uint32_t words[sizeof(Block) / 4];
    std::memcpy(words, &block, sizeof(Block));
    for (uint32_t w : words)
        if (signed_word(w) < 0) return true;
    return false;
}

// An open object file: reads either succeed or report the short read
// (workload error 165, or 166 while the header word is not valid) and
// leave the file closed.
class ObjectFile {
public:
    // Takes over the open stream, and the caller must not close it. The path is kept for messages,
    // and the size is the bound for section().
    ObjectFile(std::FILE *f, const std::string &path, long long size) : f_(f), path_(path), size_(size) {}
    ~ObjectFile() {
        if (f_ != nullptr) std::fclose(f_);
    }
    bool open() const { return f_ != nullptr; }
    // Starts as the preset and is replaced by the file's first word once that is read; it decides
    // which of the two short-read errors is reported.
    uint32_t header_word = kPresetHeaderWord;

    bool read(void *buffer, std::size_t n) {
        // After a short read the stream is gone, so later reads fail here without a second report.
        if (f_ == nullptr) return false;
        if (read_script_exact(buffer, n, 1, f_, path_.c_str(), header_word) == 1) return true;
        f_ = nullptr;  // closed by the exact read
        return false;
    }
    template <typename Block>
    bool read_block(Block *block) {
        // Reads into a plain byte buffer and decodes from there, so the block's fields do not
        // depend on how the file bytes lie in memory.
        unsigned char bytes[sizeof(Block)];
        if (!read(bytes, sizeof bytes)) return false;
        *block = vuobj::decode_block<Block>(bytes);
        return true;
    }
    // Needs an open stream, unlike read() and section(), which test for one; call it after a read
    // that succeeded.
    void skip(long n, int seek_error) {
        if (std::fseek(f_, n, SEEK_CUR) != 0) master_fatal_system(1, seek_error, path_.c_str());
    }
    // A whole section; false after the short read when it does not fit.
    bool section(uint32_t offset, uint32_t size, int seek_error, std::vector<unsigned char> *bytes) {
        if (f_ == nullptr) return false;
        if (std::fseek(f_, static_cast<long>(offset), SEEK_SET) != 0) master_fatal_system(1, seek_error, path_.c_str());
        // Checked before the vector is sized, so a large size in a damaged file causes no
        // allocation.
        if (size_ < 0 || !vuobj::section_fits(static_cast<uint64_t>(size_), offset, size)) {
            // As the exact read would find it, without allocating the size.
            workload_error((header_word & kPresetHeaderWord) != 0 ? 166 : 165, path_.c_str());
            std::fclose(f_);
            // Cleared so that the destructor does not close the stream a second time and the
            // sections that follow are skipped quietly.
            f_ = nullptr;
            return false;
        }
        bytes->assign(size, 0);
        // An empty section succeeds without a read and leaves an empty vector.
        return size == 0 || read(bytes->data(), size);
    }

private:
    std::FILE *f_;
    std::string path_;
    long long size_;
};

// Walks a section's records with bounds: every read says whether it fit.
class Cursor {
public:
    Cursor(const unsigned char *data, std::size_t size) : data_(data), size_(size) {}
    std::size_t left() const { return size_ - at_; }
    bool word(int32_t *value) {
        // A failed read leaves both the position and the value unchanged.
        if (left() < 4) return false;
        *value = signed_word(vuobj::file_word(data_ + at_));
        at_ += 4;
        return true;
    }
    // n bytes holding a name with its NUL (the name ends at the first NUL).
    bool text(std::size_t n, std::string *value) {
        if (left() < n) return false;
        const char *p = reinterpret_cast<const char *>(data_ + at_);
        value->assign(p, strnlen(p, n));
        // Moves by the full n even when the name ends earlier, so padding after the NUL is passed
        // over and the next field is found.
        at_ += n;
        return true;
    }

private:
    const unsigned char *data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

const char *script_label(const TestScript &script) { return script.name.c_str(); }

void shared_variables_section(TestScript &script, ObjectFile &file, const vuobj::SharedBlock &shared) {
    std::vector<unsigned char> bytes;
    if (!file.section(shared.s19_offset, shared.s19_size, 157, &bytes)) return;
    // Taken before the first name is entered, so it is the index file position from which this
    // script starts.
    script.shv_index_offset = std::ftell(shv_index_file());
    std::size_t at = 0;
    uint32_t found = 0;
    // The section is a run of NUL-terminated names without lengths. The loop stops at the declared
    // count or at the end of the bytes, and bytes after the last counted name are ignored.
    while (found < shared.shared_count && at < bytes.size()) {
        const char *name = reinterpret_cast<const char *>(bytes.data() + at);
        std::size_t length = strnlen(name, bytes.size() - at);
        if (length == bytes.size() - at) break;  // no NUL before the end of the section
        std::string text(name, length);
        // The extra one steps over the NUL.
        at += length + 1;
        ++found;
        if (script_info_verbose())
            master_verbose("Script [%s]: Shared Variable: [%s]\n", script_label(script), text.c_str());
        enter_script_shared_variable(text.c_str(), script_label(script));
    }
    // With a count of 2 and the bytes "a", NUL, "bc", the second name has no NUL, so found stays
    // at 1 and error 164 reports 1 of 2.
    if (found < shared.shared_count)
        workload_error(164, script_label(script), static_cast<int>(found), static_cast<int>(shared.shared_count));
}

// A record is a length, the name, a flag word and a column count. Since the length is the sole way
// to find the next record, a bad one ends the section.
void datapools_section(TestScript &script, ObjectFile &file, const vuobj::DatapoolBlock &block) {
    std::vector<unsigned char> bytes;
    if (!file.section(block.s10_offset, block.s10_size, 153, &bytes)) return;
    Cursor c(bytes.data(), bytes.size());
    for (uint32_t k = 0; k < block.datapool_count; ++k) {
        int32_t length = 0, flags = 0, columns = 0;
        std::string name;
        if (!c.word(&length)) break;
        // A length outside 1..41 with its NUL, or past the section, is the
        // name-length error; the records after it cannot be found.
        if (length <= 0 || static_cast<std::size_t>(length) > kMaxDatapoolName ||
            static_cast<std::size_t>(length) > c.left()) {
            // The name is fetched for the message when its bytes are all inside the section;
            // otherwise the error shows an empty name.
            if (length > 0 && static_cast<std::size_t>(length) <= c.left())
                c.text(static_cast<std::size_t>(length), &name);
            workload_error(155, script_label(script), static_cast<int>(length - 1), name.c_str(),
                           static_cast<int>(kMaxDatapoolName));
            return;
        }
        if (!c.text(static_cast<std::size_t>(length), &name) || !c.word(&flags) || !c.word(&columns)) break;
        const uint32_t flag_word = static_cast<uint32_t>(flags);
        if (flag_word & vuobj::DATAPOOL_OVERRIDE_EXCLUDE) {
            if (script_info_verbose())
                master_verbose("Script [%s]: Excluding Datapool: [%s]\n", script_label(script), name.c_str());
            // The flags and columns of an excluded datapool have been read by now, so the next
            // round starts at the next record.
            continue;
        }
        if (script_info_verbose())
            master_verbose("Script [%s]: Datapool: [%s] 0x%x %d\n", script_label(script), name.c_str(), flag_word,
                           static_cast<int>(columns));
        enter_datapool(script, name, flag_word);
    }
}

// Laid out like the datapool section, but a record is just a length and a name.
void sync_points_section(TestScript &script, ObjectFile &file, const vuobj::DatapoolBlock &block) {
    std::vector<unsigned char> bytes;
    if (!file.section(block.s11_offset, block.s11_size, 154, &bytes)) return;
    Cursor c(bytes.data(), bytes.size());
    for (uint32_t k = 0; k < block.sync_point_count; ++k) {
        int32_t length = 0;
        std::string name;
        if (!c.word(&length)) break;
        if (length <= 0 || static_cast<std::size_t>(length) > kMaxSyncPointName ||
            static_cast<std::size_t>(length) > c.left()) {
            if (length > 0 && static_cast<std::size_t>(length) <= c.left())
                c.text(static_cast<std::size_t>(length), &name);
            workload_error(157, script_label(script), static_cast<int>(length - 1), name.c_str(),
                           static_cast<int>(kMaxSyncPointName));
            return;
        }
        // The length was checked against the bytes left above, so this read cannot fail.
        c.text(static_cast<std::size_t>(length), &name);
        if (script_info_verbose()) master_verbose("Script [%s]: Syncpoint: [%s]\n", script_label(script), name.c_str());
        enter_sync_point(script, name);
    }
}

// The authentication datapool of scripts that use HTTP or SQL, added once.
void authentication_datapool(TestScript &script, uint32_t feature_flags) {
    // Either feature is enough; a script with neither returns before the presence check is made.
    if ((feature_flags & (vuobj::FEATURE_HTTP | vuobj::FEATURE_SQL)) == 0) return;
    // The presence is looked up once and kept for all later scripts.
    if (!auth_checked) {
        auth_present = auth_datapool_present() != 0;
        auth_checked = true;
    }
    // A datapool already listed, by an earlier script or by this script's own section, is left
    // with the flags and first script it has.
    if (!auth_present || find_datapool_use(kAuthenticationDatapool) != nullptr) return;
    add_datapool_use(kAuthenticationDatapool, script.name, 0);
    if (script_info_verbose()) master_verbose("Added %s to datapool list\n", kAuthenticationDatapool);
}

// Reads the descriptors in file order, validates them together, and then visits the sections by
// offset. No value means the file could not be read as an object file; a record returned after
// error 148 means the file is known but its sections were not processed.
std::optional<ScriptFileRecord> read_vu_object(TestScript &script, ObjectFile &file, ScriptFileRecord record,
                                               const std::string &path) {
    // The first word is read alone because it selects the error for later short reads: until it is
    // stored, a short read is judged by the preset.
    unsigned char first[4];
    if (!file.read(first, sizeof first)) return std::nullopt;
    const uint32_t word0 = vuobj::file_word(first);
    file.header_word = word0;
    unsigned char rest[sizeof(vuobj::FileHeader) - 4];
    if (!file.read(rest, sizeof rest)) return std::nullopt;
    unsigned char header_bytes[sizeof(vuobj::FileHeader)];
    // Puts the two reads back together, since the header reader expects the header in one piece.
    std::memcpy(header_bytes, first, 4);
    std::memcpy(header_bytes + 4, rest, sizeof rest);
    const vuobj::HeaderRead read = vuobj::read_file_header(header_bytes);
    if (read.status != vuobj::HeaderStatus::ok) {
        workload_error(147, path.c_str());
        return std::nullopt;
    }
    const vuobj::FileHeader &header = read.header;
    // The release decides which descriptors are present. Release 1 has the header alone, later
    // ones add the shared block, 24 and up the datapool block, and 31 and up the info block.
    const uint32_t release = word0 & vuobj::RELEASE_NUMBER_BITS;
    // All three start at zero, so a block that the release lacks passes the sign check and has
    // zero counts, which skips its sections.
    vuobj::SharedBlock shared{};
    vuobj::DatapoolBlock datapools{};
    vuobj::InfoBlock info{};
    if (release != 1 && !file.read_block(&shared)) return std::nullopt;
    if (release >= 24) {
        // From release 24 on, a file of the other byte order is fatal; the test stands before the
        // reads that only those releases need.
        if (word0 & vuobj::OTHER_BYTE_ORDER_FLAG) master_fatal_user(121, path.c_str());
        file.skip(kSkippedBlocks, 151);
        if (!file.read_block(&datapools)) return std::nullopt;
    }
    if (release >= 31 && !file.read_block(&info)) return std::nullopt;

    const int32_t w[12] = {signed_word(header.release),
                           signed_word(header.global_count),
                           signed_word(header.entry_offset),
                           signed_word(header.s1_size),
                           signed_word(header.s2_size),
                           signed_word(header.s5_size),
                           signed_word(header.s6_size),
                           signed_word(header.s7_size),
                           signed_word(header.s14_size),
                           0,
                           0,
                           0};
    // The entry offset must lie inside s14_size: with a size of 40, offsets 0 to 39 pass and 40
    // fails. Sizes are viewed as signed words, so a value of 0x80000000 or more fails the lower
    // bound.
    const bool header_ok =
        w[1] >= 1 && w[4] >= 1 && w[5] >= 1 && w[6] >= 1 && w[7] >= 1 && w[8] >= 1 && w[2] >= 0 && w[2] < w[8];
    if (!header_ok || any_negative(shared) || any_negative(datapools) || any_negative(info)) {
        workload_error(148, path.c_str());
        return record;
    }

    // The sections share one stream, and each seeks to its own offset. When one of them fails with
    // a short read the stream is closed, and the ones after it find nothing to do.
    if (shared.shared_count != 0) shared_variables_section(script, file, shared);
    if (datapools.datapool_count != 0) datapools_section(script, file, datapools);
    // Runs after the script's own datapools, so an authentication datapool listed there is found
    // and not added again. It is called even when the script has no datapool, because the feature
    // flags alone can ask for it.
    authentication_datapool(script, datapools.feature_flags);
    if (datapools.sync_point_count != 0) sync_points_section(script, file, datapools);
    script.datapool_flags = datapools.feature_flags;
    if (info.s12_size != 0) {
        std::vector<unsigned char> bytes;
        // The whole block goes to info_process(), which treats fewer than 8 bytes as fatal, hence
        // the test for size zero above.
        if (file.section(info.s12_offset, info.s12_size, 152, &bytes)) info_process(script, bytes.data(), bytes.size());
    }
    return record;
}

}  // namespace

bool script_info_verbose() { return master_verbosity('S'); }
int &examined_file_count() { return files_examined; }

// The first script to name a datapool fixes its flags. A later one with other flags gets error
// 156, which names that first script, and the listed flags stay as they were.
void enter_datapool(const TestScript &script, const std::string &name, uint32_t flags) {
    if (DatapoolUse *listed = find_datapool_use(name)) {
        if (listed->flags != flags)
            workload_error(156, script.name.c_str(), name.c_str(), flags, listed->flags, listed->first_script.c_str());
        return;
    }
    add_datapool_use(name, script.name, flags);
}

// Sync points are shared by name across the workload: a known name gives its number, and a new one
// is created.
void enter_sync_point(TestScript &script, const std::string &name) {
    int number;
    if (SyncPoint *known = find_sync_point(name.c_str())) {
        number = known->number;
        if (script_info_verbose()) master_verbose("\tFound existing %s match\n", "SYNCPOINT");
    } else {
        number = make_sync_point(name.c_str())->number;
        if (script_info_verbose()) master_verbose("\tCreated new %s\n", "SYNCPOINT");
    }
    // Appended once per record, so a name listed twice in the section puts its number in twice.
    script.sync_points.push_back(static_cast<uint8_t>(number));
}

// Opens one file of a script and returns its path, size, mode and modification time, or no value
// when there is nothing to record. With type 0 the failures to open or to get the status go to the
// debug output instead of being workload errors.
std::optional<ScriptFileRecord> tp_process(const std::string &path, TestScript &script, int type, bool required) {
    master_debug("tp_process(%s, 0x%0lx, %d, %d)\n", path.c_str(),
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&script)), type, required ? 1 : 0);
    // When stop letters are given, the call prints what they ask for and returns without opening
    // the file.
    if (stop_letters_given()) {
        if (stop_letter('T')) {
            const char *dir = str_param(StrParam::Task_dir).value;
            std::string task_dir = dir != nullptr ? dir : "";
            // The directory is printed when it differs from the last one printed. The flag is
            // needed for the first call, where an empty directory would equal the initial empty
            // string.
            if (!task_dir_printed || task_dir != last_task_dir) {
                master_info("Task_dir=%s\n", task_dir.c_str());
                last_task_dir = task_dir;
                task_dir_printed = true;
            }
        }
        if (stop_letter('t')) master_info("task=%s\n", script.name.c_str());
        return std::nullopt;
    }
    const ScriptSource *source = next_source(script.source - 1);
    std::string checked = path;
    // The suffix is added to the checked name alone. GUI scripts return before a record is made,
    // so record.local_path below is the very name that was opened.
    if (type == SCRIPT_GUI && source != nullptr && source->suffix.empty()) checked += ".rec";
    std::FILE *f = std::fopen(checked.c_str(), "rbe");
    if (f == nullptr) {
        // A missing required file gives error 144 with the script type's name; an optional one
        // gives 145 with the script's name.
        if (required) {
            if (type != 0)
                workload_error(144, source != nullptr ? source->ts_type_name.c_str() : "", checked.c_str());
            else
                master_debug("tp_process(): can't open file %s for reading\n", checked.c_str());
        } else {
            if (type != 0)
                workload_error(145, checked.c_str(), script.name.c_str());
            else
                master_debug("tp_process(): can't open compiled file %s for reading\n", checked.c_str());
        }
        return std::nullopt;
    }
    struct stat st;
    // Asks the open stream rather than the path, so the size describes the same file that is read
    // below.
    if (fstat(fileno(f), &st) != 0) {
        std::fclose(f);
        if (type != 0)
            workload_error(146, checked.c_str());
        else
            master_debug("tp_process(): can't get status of %s\n", checked.c_str());
        return std::nullopt;
    }
    // For a GUI script the file just has to open and give its status; it produces no record and is
    // not counted as examined.
    if (type == SCRIPT_GUI) {
        std::fclose(f);
        return std::nullopt;
    }
    ScriptFileRecord record;
    record.local_path = path;
    record.size = static_cast<long long>(st.st_size);
    record.status1 = static_cast<long long>(st.st_mode);
    record.status2 = static_cast<long long>(st.st_mtime);
    ++files_examined;
    if (type != SCRIPT_VU) {
        std::fclose(f);
        return record;
    }
    // From here the object owns the stream and closes it on each way out of read_vu_object(). The
    // size from fstat() bounds its sections.
    ObjectFile file(f, path, static_cast<long long>(st.st_size));
    return read_vu_object(script, file, record, path);
}

// Clears the datapool presence answer and the last printed directory as well as the counter, so
// one test's environment does not carry over into the next.
void reset_object_reader_for_tests() {
    files_examined = 0;
    last_task_dir.clear();
    task_dir_printed = false;
    auth_checked = false;
    auth_present = false;
}
