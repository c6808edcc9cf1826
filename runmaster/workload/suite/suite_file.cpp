// Reading the suite file: the header and RunTimeInfo checks, the one read
// of the whole file, bounds-checked record access, the element-chain walker
// and the WDL output file.
#include "runmaster/workload/suite/suite_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <unordered_set>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/workload/launchfile/launch_settings.h"
#include "runmaster/workload/reader/workload_reader.h"

namespace {
// Holds one process-wide suite, loads its file whole into memory and answers later reads from that
// image. open_suite_file has to run before read_suite_file, which checks header and RunTimeInfo
// through the stream, then loads the bytes, closes the stream and sets the read flag. The record,
// text, section and chain functions use only the loaded bytes and pass through check_suite_range.
// A failed check goes to a master_fatal function, and the code after it relies on that call not
// returning. The WDL output stream is separate state that reset_suite_file also closes.
constexpr int kSet = 1;
constexpr long kLargestUserCount = 65535;

// A reference to a heap object that is not deleted, so no destructor runs at exit and code running
// during static destruction can still use it.
SuiteFile &the_suite = *new SuiteFile;
std::FILE *wdf_stream = nullptr;
std::string &wdf_path = *new std::string;

const char *name_c() { return the_suite.name.c_str(); }

// Needs a revision that has passed the range check. Revision 11 is the only one with both
// computer_lists and old_test_case_elements on: 11 > 10 and 11 <= 11.
void derive_switches(SuiteFile &suite) {
    const int r = suite.revision;
    suite.switches.per_computer_counts = r != 6;
    suite.switches.shared_variable_descriptions = r > 7;
    suite.switches.ip_aliasing_and_env_counts = r > 8;
    suite.switches.computer_lists = r > 10;
    suite.switches.old_test_script_elements = r <= 10;
    suite.switches.user_data_levels = r <= 10;
    suite.switches.old_test_case_elements = r <= 11;
}

void print_runtime_info(const SuiteFile &suite) {
    const RunTimeInfo &t = suite.rti;
    master_verbose("RunTimeInfo (at %ld offset):\n", suite.runtime_info_offset);
    // Each row pairs a label with a pointer into suite.rti, so fields the revision's shorter form
    // lacks print as the zeros set before the read.
    const struct {
        const char *name;
        const LeI32 *field;
    } fields[] = {
        {"InitTimestamps", &t.InitTimestamps},
        {"NoDelays", &t.NoDelays},
        {"NonPercent", &t.NonPercent},
        {"PassUserDidNotTerminateRun", &t.PassUserDidNotTerminateRun},
        {"PassAllUsersExitNormally", &t.PassAllUsersExitNormally},
        {"PassAllProcsReturnPass", &t.PassAllProcsReturnPass},
        {"EnableIPAliasing", &t.EnableIPAliasing},
        {"StartGroupSize", &t.StartGroupSize},
        {"Seed", &t.Seed},
        {"NumGroups", &t.NumGroups},
        {"NumComputers", &t.NumComputers},
        {"NumEvents", &t.NumEvents},
        {"NumSyncPoints", &t.NumSyncPoints},
        {"NumScenarios", &t.NumScenarios},
        {"RemoveFiles", &t.RemoveFiles},
        {"ExecOrder", &t.ExecOrder},
        {"RunDurationSeconds", &t.RunDurationSeconds},
        {"RunInitTimeSeconds", &t.RunInitTimeSeconds},
        {"CleanupTimeSeconds", &t.CleanupTimeSeconds},
        {"TerminationMode", &t.TerminationMode},
        {"TermCountTotalComplete", &t.TermCountTotalComplete},
        {"TermCountNormalComplete", &t.TermCountNormalComplete},
        {"TermCountAbnormalComplete", &t.TermCountAbnormalComplete},
        {"TermCountProcsComplete", &t.TermCountProcsComplete},
        {"NumTransactors", &t.NumTransactors},
    };
    for (const auto &f : fields) master_verbose("\t%s = %d\n", f.name, f.field->get());
    master_verbose("\tGroupTypes = %d (%s Resources)\n", t.GroupTypes.get(), t.GroupTypes.get() == 0 ? "HAVE" : "NEED");
    master_verbose("\tCriteriaTestCasesPassed = %u\n", unsigned(t.CriteriaTestCasesPassed.get()));
    master_verbose("\tCriteriaTestCasesExecuted = %u\n", unsigned(t.CriteriaTestCasesExecuted.get()));
    master_verbose("\n");
}

// With an item size of 1, fread returns a byte count that can be compared with length. Clearing
// errno first keeps an old error from being taken for the cause when the file simply ends early.
bool read_exact(std::FILE *stream, void *buffer, std::size_t length) {
    errno = 0;
    return std::fread(buffer, 1, length, stream) == length;
}
}  // namespace

SuiteFile &suite_file() { return the_suite; }

std::string suite_name_of(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    // The length test comes first because size() - 4 is unsigned and would wrap for a shorter
    // name. "nightly.sss" has 11 bytes, so the compare starts at 7 and the name is cut to 7. The
    // match is case-sensitive.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".sss") == 0) name.resize(name.size() - 4);
    return name;
}

void open_suite_file(const std::string &path) {
    SuiteFile &suite = the_suite;
    if (suite.stream != nullptr) std::fclose(suite.stream);
    suite.path = path;
    suite.name = suite_name_of(path);
    // The "e" opens the stream close-on-exec, so a program started later through exec does not
    // inherit it.
    suite.stream = std::fopen(path.c_str(), "rbe");
    if (suite.stream == nullptr) master_fatal_system(kSet, 136, path.c_str());
    master_debug("opened suite %s's file: %s\n", name_c(), path.c_str());
}

void read_suite_file(long raw_n_users) {
    SuiteFile &suite = the_suite;
    std::FILE *in = suite.stream;
    const char *path = suite.path.c_str();
    // 1. The magic bytes and the revision.
    unsigned char first[8];
    // The header's length depends on the revision, so these 8 bytes are read on their own first.
    // The rewind lets the header read below start at byte 0 again.
    if (!read_exact(in, first, sizeof first)) master_fatal_system(kSet, 138, path);
    std::rewind(in);
    if (first[0] != 'D' || first[1] != 'S' || first[2] != 0) master_fatal_user(60, name_c());
    suite.revision = read_le_i32(first + 4);
    const bool verbose = master_verbosity('S');
    if (verbose) master_verbose("Suite Revision Level = %d\n", suite.revision);
    // 2. Revisions and their switches.
    if (suite.revision >= 1 && suite.revision <= 5) master_fatal_user(61, name_c(), suite.revision);
    if (suite.revision < kSuiteRevisionLowest || suite.revision > kSuiteRevisionHighest)
        master_fatal_user(62, name_c(), suite.revision);
    derive_switches(suite);
    // 3. The header.
    suite.header_length = suite.revision < 10 ? kSuiteHeaderShort : kSuiteHeaderLong;
    // The short header fills only the front of the struct; clearing it first keeps values of an
    // earlier suite out of the rest.
    suite.header = SuiteHeader{};
    if (!read_exact(in, &suite.header, suite.header_length)) master_fatal_system(kSet, 139, path);
    // Revision 10 already has the long header, yet its suite type is not taken from there: below
    // 11 it is fixed at 2.
    suite.suite_type = suite.revision >= 11 ? suite.header.suite_type.get() : 2;
    if (verbose)
        master_verbose("SuiteType = %d (%s based)\n", suite.suite_type, suite.suite_type == 2 ? "User" : "Computer");
    // 4. The size and the RunTimeInfo section.
    const long long size = suite.header.total_size.get();
    // The stated size must exceed the header, so 80 with an 80-byte header fails. This also keeps
    // size positive for the cast to size_t below.
    if (size <= static_cast<long long>(suite.header_length)) master_fatal_user(63, static_cast<int>(size));
    suite.runtime_info_length = suite.revision == 12 ? kRunTimeInfoLong : kRunTimeInfoShort;
    suite.runtime_info_offset = suite.header.runtime_info_offset.get();
    if (suite.runtime_info_offset == 0) master_fatal_user(64);
    // The section may start right after the header and end exactly at the stated size. The sum is
    // made in long long so that an offset near the top of its range cannot overflow.
    if (suite.runtime_info_offset < static_cast<long>(suite.header_length) ||
        suite.runtime_info_offset + static_cast<long long>(suite.runtime_info_length) > size)
        master_fatal_user(65, static_cast<int>(suite.runtime_info_offset));
    if (std::fseek(in, suite.runtime_info_offset, SEEK_SET) != 0) master_fatal_system(kSet, 140, path);
    suite.rti = RunTimeInfo{};
    if (!read_exact(in, &suite.rti, suite.runtime_info_length)) master_fatal_system(kSet, 141, path);
    // Whatever a revision below 9 stores in this field is dropped, so later users can read it
    // without looking at the revision.
    if (suite.revision < 9) suite.rti.EnableIPAliasing = LeI32{};
    // 5. The listing.
    if (verbose) print_runtime_info(suite);
    // 6. Counts.
    if (raw_n_users > kLargestUserCount) master_fatal_user(66, raw_n_users, kLargestUserCount);
    if (suite.rti.NumGroups.get() < 1) master_fatal_user(67, suite.rti.NumGroups.get());
    const struct {
        const char *name;
        int value;
    } counts[] = {
        {"StartGroupSize", suite.rti.StartGroupSize.get()}, {"NumComputers", suite.rti.NumComputers.get()},
        {"NumEvents", suite.rti.NumEvents.get()},           {"NumSyncPoints", suite.rti.NumSyncPoints.get()},
        {"NumScenarios", suite.rti.NumScenarios.get()},
    };
    for (const auto &count : counts)
        if (count.value < 0) master_fatal_user(68, count.name, count.value);
    // 7. The whole file, in one read. A file shorter than its stated size
    // is a short read; it is found before the buffer is allocated.
    struct stat status {};
    // The RunTimeInfo read left the stream in the middle of the file, and the image must start at
    // byte 0 for offsets to index it directly.
    if (std::fseek(in, 0, SEEK_SET) != 0) master_fatal_system(kSet, 142, path);
    errno = 0;
    // If fstat itself fails, the test is skipped and read_exact below still finds a short file,
    // with the same error 143. A file longer than its stated size passes, and only the stated part
    // is loaded.
    if (fstat(fileno(in), &status) == 0 && status.st_size < size) {
        errno = 0;
        master_fatal_system(kSet, 143, path);
    }
    // Replaces any earlier image, which invalidates the views suite_text gave out for it.
    suite.bytes.assign(static_cast<std::size_t>(size), 0);
    if (!read_exact(in, suite.bytes.data(), suite.bytes.size())) master_fatal_system(kSet, 143, path);
    master_debug("Read in whole suite: %d bytes\n", static_cast<int>(size));
    master_debug("\tbaseptr = %lx, cliff = %lx\n",
                 static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(suite.bytes.data())),
                 static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(suite.bytes.data() + size)));
    std::fclose(in);
    // Cleared so that a later open or reset does not close the same stream twice.
    suite.stream = nullptr;
    suite.read = true;
}

bool is_computer_suite() { return the_suite.read && the_suite.suite_type == 1; }

// ---- bounds-checked access ----

long suite_size() { return static_cast<long>(the_suite.bytes.size()); }

void check_suite_range(long long offset, long long length, const char *what) {
    const long long size = static_cast<long long>(the_suite.bytes.size());
    // The order matters: once offset is known to lie in 0 to size, size - offset cannot be
    // negative, and comparing length with it avoids the overflow that offset + length could cause.
    // An offset equal to size passes with length 0.
    if (offset < 0 || length < 0 || offset > size || length > size - offset)
        master_fatal_user(SUITE_ERROR_OUTSIDE_FILE, name_c(), what, offset, length, size);
}

std::int32_t suite_i32(long long offset, const char *what) {
    check_suite_range(offset, 4, what);
    return read_le_i32(the_suite.bytes.data() + offset);
}

std::uint16_t suite_u16(long long offset, const char *what) {
    check_suite_range(offset, 2, what);
    return read_le_u16(the_suite.bytes.data() + offset);
}

// The view points into the loaded image and holds only until the bytes are replaced or reset.
std::string_view suite_text(long long offset, const char *what, long long *end) {
    // Length 0 checks just the start; memchr is then held to the bytes left. An offset equal to
    // the file size leaves 0 bytes, so no NUL is found and error 923 follows.
    check_suite_range(offset, 0, what);
    const auto *start = reinterpret_cast<const char *>(the_suite.bytes.data() + offset);
    const std::size_t left = the_suite.bytes.size() - static_cast<std::size_t>(offset);
    const void *nul = std::memchr(start, '\0', left);
    if (nul == nullptr) master_fatal_user(SUITE_ERROR_TEXT_UNENDED, name_c(), what, offset);
    const std::size_t length = static_cast<const char *>(nul) - start;
    // For "ab" at offset 100 the length is 2 and *end becomes 103, where a directly following text
    // would start.
    if (end != nullptr) *end = offset + static_cast<long long>(length) + 1;
    return std::string_view(start, length);
}

int checked_count(std::int32_t count, const char *what) {
    if (count < 0) master_fatal_user(SUITE_ERROR_NEGATIVE_COUNT, name_c(), what, count);
    return count;
}

SuiteSection read_section(long offset, std::size_t record_size, const char *what) {
    SuiteSection section;
    section.offset = offset;
    // An absent section keeps count 0, so a loop over its records does nothing.
    if (offset == 0) return section;
    const SectionHead head = suite_record<SectionHead>(offset, what);
    section.type = head.type.get();
    section.count = checked_count(head.count.get(), what);
    // The head stores the distance from the section's start: a section at 200 with 12 there has
    // record 0 at 212.
    section.first_record = static_cast<long long>(offset) + head.first_record_offset.get();
    // With record_size 0 only the head is checked, and the caller has to check each record. The
    // count is widened before the multiplication, since 10,000,000 records of 364 bytes would
    // overflow an int.
    if (record_size != 0)
        check_suite_range(section.first_record,
                          static_cast<long long>(section.count) * static_cast<long long>(record_size), what);
    return section;
}

// ---- element chains ----

int ElementChain::type() {
    check_suite_range(current_, static_cast<long long>(sizeof(ElementHead)), "schedule element");
    return read_le_i32(the_suite.bytes.data() + current_);
}

// The step is signed and counted from the element itself: 61 at offset 500 gives 561, and a
// negative step goes back. The target is not checked here, so callers must check it before
// reading.
long long ElementChain::next_offset_of(long long offset) {
    check_suite_range(offset, static_cast<long long>(sizeof(ElementHead)), "schedule element");
    const std::int32_t step = read_le_i32(the_suite.bytes.data() + offset + 4);
    if (step == 0)
        master_fatal_user(SUITE_ERROR_NEXT_OFFSET_ZERO, name_c(), offset, read_le_i32(the_suite.bytes.data() + offset));
    return offset + step;
}

// Leaves the visited list alone, so a step back to an earlier element is not noticed until
// advance.
int ElementChain::peek_next_type() {
    const long long next = next_offset_of(current_);
    check_suite_range(next, static_cast<long long>(sizeof(ElementHead)), "schedule element");
    return read_le_i32(the_suite.bytes.data() + next);
}

// Does not range-check the new position; the next type, peek_next_type or advance call does that
// before it reads.
void ElementChain::advance() {
    const long long next = next_offset_of(current_);
    // The chain is short in practice; a sorted vector keeps the walk
    // allocation-light and the look-up logarithmic.
    auto at = std::lower_bound(visited_.begin(), visited_.end(), current_);
    // Inserting at the lower bound keeps the vector sorted for the binary search. The end test
    // must come first, as *at is not valid there.
    if (at == visited_.end() || *at != current_) visited_.insert(at, current_);
    if (std::binary_search(visited_.begin(), visited_.end(), next))
        master_fatal_user(SUITE_ERROR_CHAIN_LOOP, name_c(), next);
    current_ = next;
}

// ---- the WDL output ----

void create_wdf_file() {
    wdf_path = launch_settings().results_dir + "/wdf.wri";
    // Besides closing an earlier file this sets wdf_stream to null, which the failure test below
    // needs: a failed open would otherwise leave the old pointer and look like success.
    close_wdf_file();
    errno = 0;
    // open is used because fopen cannot set the permission bits; 0640 is further limited by the
    // process umask.
    const int fd = ::open(wdf_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
    if (fd >= 0) wdf_stream = fdopen(fd, "w");
    // Covers a failed open and a failed fdopen alike; only in the second case is there a
    // descriptor to close.
    if (wdf_stream == nullptr) {
        if (fd >= 0) ::close(fd);
        master_fatal_system(kSet, 137, wdf_path.c_str());
    }
    set_workload_files({wdf_path});
    master_debug("created wdf file: %s\n", wdf_path.c_str());
}

std::FILE *wdf_file() { return wdf_stream; }
const std::string &wdf_file_path() { return wdf_path; }

void close_wdf_file() {
    // The null test lets create_wdf_file and reset_suite_file call this whether or not a file is
    // open.
    if (wdf_stream != nullptr) std::fclose(wdf_stream);
    wdf_stream = nullptr;
}

void reset_suite_file() {
    // Closed before the assignment, which would overwrite the raw pointer and leak the stream.
    if (the_suite.stream != nullptr) std::fclose(the_suite.stream);
    the_suite = SuiteFile{};
    close_wdf_file();
}
