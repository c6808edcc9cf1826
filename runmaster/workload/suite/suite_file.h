// The suite file of a launch-mode run: opening it, reading it whole into
// memory with the checks of its header and RunTimeInfo, and bounds-checked
// access to its records for the suite conversion. Every offset and count
// read from the file is checked against the file's size before use; a
// failed check is a fatal error naming the suite. Also the WDL output file
// "wdf.wri" that the conversion writes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "formats/suite/suite_layout.h"

// Fatal user errors (set 1, subset 6) this module adds for offsets, counts
// and chains the file gets wrong.
enum SuiteFaultError {
    SUITE_ERROR_OUTSIDE_FILE = 920,      // suite, what, offset, length, file size
    SUITE_ERROR_NEXT_OFFSET_ZERO = 921,  // suite, offset, type
    SUITE_ERROR_CHAIN_LOOP = 922,        // suite, offset
    SUITE_ERROR_TEXT_UNENDED = 923,      // suite, what, offset
    SUITE_ERROR_NEGATIVE_COUNT = 929,    // suite, what, count
};

struct SuiteRevisionSwitches {
    bool per_computer_counts = false;           // revision not 6
    bool shared_variable_descriptions = false;  // above 7
    bool ip_aliasing_and_env_counts = false;    // above 8
    bool computer_lists = false;                // above 10: 364-byte computer records
    bool old_test_script_elements = false;      // up to 10
    bool user_data_levels = false;              // up to 10
    bool old_test_case_elements = false;        // up to 11
};

struct SuiteFile {
    std::string path;
    std::string name;             // last component without ".sss"
    std::FILE *stream = nullptr;  // open between open and read
    bool read = false;
    int revision = 0;
    int suite_type = 2;  // 1 computer based, 2 user based
    std::size_t header_length = 0;
    std::size_t runtime_info_length = 0;
    long runtime_info_offset = 0;
    SuiteRevisionSwitches switches;
    SuiteHeader header{};              // zeroed past header_length
    RunTimeInfo rti{};                 // zeroed past runtime_info_length
    std::vector<unsigned char> bytes;  // the whole file
};

SuiteFile &suite_file();

// Opens the suite file for reading (system error 136) and keeps its name.
void open_suite_file(const std::string &path);
// The suite name of a path: the last component (after the last slash or
// backslash) without a final ".sss" when it is longer than 4 bytes.
std::string suite_name_of(std::string_view path);
// Reads the open suite file: header, RunTimeInfo and the whole image, with
// every numbered check. raw_n_users is the "-n" value as given (0 when not).
void read_suite_file(long raw_n_users);
// A launch-mode suite that is computer based (suite type 1).
bool is_computer_suite();

// ---- bounds-checked access to the image ----
long suite_size();
// Fatal error 920 unless [offset, offset + length) lies inside the file.
void check_suite_range(long long offset, long long length, const char *what);
// A copy of the record of type T at the offset (checked first).
template <class T>
T suite_record(long long offset, const char *what) {
    check_suite_range(offset, static_cast<long long>(sizeof(T)), what);
    T record;
    std::memcpy(static_cast<void *>(&record), suite_file().bytes.data() + offset, sizeof(T));
    return record;
}
std::int32_t suite_i32(long long offset, const char *what);
std::uint16_t suite_u16(long long offset, const char *what);
// The NUL-terminated text at the offset; fatal error 923 when it has no NUL
// before the end of the file. *end is set to the offset after the NUL.
std::string_view suite_text(long long offset, const char *what, long long *end);
// A count read from the file: fatal error 929 when negative.
int checked_count(std::int32_t count, const char *what);

// A section with a head: its records start at first_record_offset from the
// section and hold count records of record_size bytes, all inside the file.
struct SuiteSection {
    long offset = 0;  // 0: the section is absent
    int type = 0;
    int count = 0;
    long long first_record = 0;  // absolute offset of record 0
};
// Reads and checks the head at the offset (the head and, when record_size
// is not 0, all its records must lie inside the file).
SuiteSection read_section(long offset, std::size_t record_size, const char *what);

// ---- element chains ----
// Walks one schedule chain (a group's or a scenario's) element by element.
// Every element head is checked to lie inside the file; an element whose
// next-element offset is 0, or whose next element was already visited by
// this walk, ends the read with a fatal error.
class ElementChain {
public:
    explicit ElementChain(long long first_offset) : current_(first_offset) {}
    // The current element's offset and type; the head is checked first.
    long long offset() const { return current_; }
    int type();
    // The type of the element after the current one, without moving.
    int peek_next_type();
    // Moves to the next element.
    void advance();

private:
    long long next_offset_of(long long offset);
    long long current_;
    std::vector<long long> visited_;
};

// ---- the WDL output ----
// Opens "wdf.wri" in the results directory for writing (system error 137)
// and makes it the workload's file.
void create_wdf_file();
std::FILE *wdf_file();
const std::string &wdf_file_path();
void close_wdf_file();

// Back to the start (tests and the fuzzer).
void reset_suite_file();
