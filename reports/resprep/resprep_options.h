// The settings of resprep and the parser that fills them from the command
// line: one option string and one usage text per report kind, argument-file
// splicing, the -d, -R, -T and -t parsers and the defaults settled at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reports/common/arg_files.h"
#include "reports/common/breakdown_levels.h"
#include "reports/common/graph_options.h"
#include "reports/common/id_ranges.h"
#include "reports/common/name_list.h"
#include "reports/resprep/time_windows.h"

enum class ReportKind { performance, status, response, result };

// The response category flags b, c, g, i, r: undecided until the options are
// read, then off, only, or on (given twice).
enum CategoryFlag : uint8_t { CATEGORY_OFF = 0, CATEGORY_ONLY = 1, CATEGORY_TWICE = 4, CATEGORY_UNDECIDED = 5 };
inline bool category_on(uint8_t flag) { return flag != CATEGORY_OFF; }

// Choice of a time stamp: the event's first or its last.
constexpr int kChoiceFirst = 0;
constexpr int kChoiceLast = 1;

// The -R range in milliseconds.
struct RangeLimit {
    bool present = false;
    bool has_low = false, has_high = false;
    bool clamp_low = false, clamp_high = false;  // "[" and "]": clamp, not drop
    int32_t low_ms = 0, high_ms = 0;
};

constexpr int32_t kNoPaging = 1305709;
constexpr int32_t kTimeOpenEnd = 2147483647;

struct ResprepSettings {
    ReportKind kind = ReportKind::performance;
    std::string kind_word;  // argument 0 after its last "/"

    // Report flags of the kind, changed by -M.
    bool expected_tables = true;
    bool unexpected_tables = false;
    bool status_report = false;
    bool transaction_listing = false;
    bool read_user_names = false;  // response kind, or -v
    bool merge = false;            // -M MERGE

    std::string input_path;              // -i (required)
    std::string output_path = "stdout";  // -o
    int release_major = 5;               // -C
    int release_minor = 1;
    bool graph_wanted = true;                        // off below release 5, and once the file is opened
    bool current_release = true;                     // release 3.5 or later (the "~" command-id rule)
    GraphOptions graph_options;                      // -G, -D
    std::string x_title = "NONE", y_title = "NONE";  // -X, -Y (79 characters)
    std::string header_strings = "DEFAULT";          // -h (119)
    std::string page_heading;                        // -h, else the session heading
    std::string footer = "NONE";                     // -f, or -F in the response kind
    std::string field_separator = "CSV";             // -f in the response kind
    int32_t lines_per_page = kNoPaging;              // -L

    std::vector<int> percentiles{50, 70, 80, 90, 95};  // -d, -W; ascending
    std::size_t percentile_limit = 5;                  // 12 after -W
    bool wide_layout = false;                          // -W

    int timing_index = 4;  // -t: index in timing_pair_words()
    int send_choice = kChoiceLast;
    int receive_choice = kChoiceLast;

    uint8_t category_b = CATEGORY_UNDECIDED, category_c = CATEGORY_UNDECIDED, category_g = CATEGORY_UNDECIDED,
            category_i = CATEGORY_UNDECIDED, category_r = CATEGORY_UNDECIDED;
    bool failures_only = false;  // -F (status kind), -q f

    std::optional<NameList> command_ids;  // -c
    std::optional<NameList> tasks;        // -e
    std::optional<NameList> clients;      // -w
    std::optional<IdRangeList> users;     // -u
    BreakdownLevels breakdown;            // -v

    int32_t load_low = -1;  // -l; -1: not given
    int32_t load_high = 2147483647;
    WindowList periods;  // -T, merged into disjoint ascending spans
    RangeLimit range;    // -R

    bool ignore_command_ids = false;    // -I
    bool shorter_ids_first = false;     // -m
    bool no_interpolation = false;      // -n
    bool no_parameters_line = false;    // -r
    bool no_command_rows = false;       // -S
    bool no_input_starts = false;       // -U
    bool field_listing = false;         // -x
    bool no_line_substitution = false;  // -z

    // The command line as spliced by -a; argument 0 is the kind word. The
    // Report Parameters line prints arguments 1 onward.
    ArgVector arguments;
};

// The program's settings (module state, one run per process).
ResprepSettings &resprep_settings();
// Back to the defaults (tests).
void reset_resprep_settings();

// The kind of a kind word (the text after its last "/"; exact compare).
ReportKind report_kind_of(std::string_view word);
std::string_view kind_word_of(std::string_view argument0);

// The ten -t words in index order.
const std::vector<std::string_view> &timing_pair_words();

// Reads the options: argv[0] is the kind word. Fills resprep_settings();
// fatal errors end the program (fatal_exit), an unknown option letter
// prints the kind's usage text and exits with -1.
void parse_report_options(int argc, char **argv);

// The parsers of single option values, for parse_report_options and tests.
// Each returns false after its warning when the setting stays as it was;
// fatal errors do not return.
bool parse_percentiles(std::string_view text, std::size_t limit, std::vector<int> &out);
bool parse_range_limit(std::string_view text, bool status_kind, RangeLimit &out);
// Adds the periods of a -T text to `out` and merges them as a plain union.
void parse_time_periods(std::string_view text, WindowList &out);
void parse_load_range(std::string_view text, int32_t &low, int32_t &high);
