// resprep's command line: the kind word selects the option string and the
// usage text; getopt reads the options (argument files spliced in by -a);
// the defaults that depend on several options are settled after the loop.
#include "reports/resprep/resprep_options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "base/bounded_integers.h"
#include "common/version.h"
#include "reports/common/report_messages.h"

namespace {

// Catalog numbers (set 5; errors subset 9, warnings subset 4).
enum OptionMessage : int {
    // Each ERR_ number ends the run after its message, except ERR_RANGE_LOW_TOO_LARGE and
    // ERR_RANGE_HIGH_TOO_LARGE, after which parse_range_limit reads on and returns false. A WARN_
    // number never ends it: the value is dropped or replaced by a default and parsing goes on.
    ERR_Q_WITH_FLAG = 158,
    ERR_LOAD_RANGE = 159,
    ERR_U_WITH_FSLS = 160,
    ERR_PERIOD_TOO_LATE = 167,
    ERR_RANGE_LOW_UNREADABLE = 168,
    ERR_RANGE_LOW_NEGATIVE = 169,
    ERR_RANGE_LOW_TOO_LARGE = 170,
    ERR_RANGE_HIGH_MISSING = 171,
    ERR_RANGE_HIGH_UNREADABLE = 172,
    ERR_RANGE_HIGH_NEGATIVE = 173,
    ERR_RANGE_HIGH_TOO_LARGE = 174,
    ERR_RANGE_TRAILING = 175,
    ERR_PERIOD_NEGATIVE = 176,
    ERR_PERIOD_COLONS = 177,
    ERR_PERIOD_DASHES = 178,
    ERR_PERIOD_END_BEFORE_START = 179,
    ERR_PERIOD_NO_DASH = 180,
    ERR_PERIOD_LAST_END_BEFORE_START = 181,
    ERR_PERIOD_CHARACTER = 182,
    ERR_PERIOD_TRAILING_COMMA = 183,
    ERR_PERIOD_NONE = 184,
    ERR_TIMING_PAIR = 185,
    ERR_NO_INPUT = 398,
    WARN_ARGFILES_TWICE = 214,
    WARN_B_WORD = 215,
    WARN_RELEASE_MAJOR = 216,
    WARN_RELEASE_MAJOR_KEPT = 217,
    WARN_RELEASE_MINOR = 218,
    WARN_RELEASE_MINOR_KEPT = 219,
    WARN_GRAPH_TYPE_RESPONSE = 220,
    WARN_GRAPH_TYPE = 221,
    WARN_GRAPH_STYLE = 222,
    WARN_G_WORD = 223,
    WARN_LINES_PER_PAGE = 224,
    WARN_M_WORD = 225,
    WARN_ARGFILES_TOO_MANY = 226,
    WARN_RANGE_BRACKET = 234,
    WARN_RANGE_ORDER = 235,
    WARN_RANGE_STATUS = 236,
    WARN_Q_LETTER = 237,
    WARN_PCT_NO_VALUE = 351,
    WARN_PCT_BRACKETS = 352,
    WARN_PCT_CHARACTER = 353,
    WARN_PCT_NUMBER = 354,
    WARN_PCT_RANGE_FORM = 355,
    WARN_PCT_RANGE_BOUND = 356,
    WARN_PCT_RANGE_ORDER = 357,
    WARN_PCT_FULL = 358,
    WARN_PCT_NONE = 359
};

// Both widths are limits in bytes, applied by cut() to titles, separators, headings and footers.
constexpr std::size_t kTitleWidth = 79;
constexpr std::size_t kHeadingWidth = 119;
constexpr std::size_t kMaxArgFiles = 5;

// The leading "+" makes getopt stop at the first word that is not an option, and a colon marks a
// letter that takes a value. A letter missing from the kind's string comes back as "?" and ends in
// usage_exit. The same letter can differ by kind: -F takes a value for response but none for
// status. A letter added here also needs a case in parse_report_options.
const char *option_string(ReportKind kind) {
    switch (kind) {
    case ReportKind::performance: return "+a:b:C:c:D:d:e:f:G:h:i:L:l:mno:q:R:rT:t:Uu:Vv:X:Y:Ww:z";
    case ReportKind::status: return "+a:b:C:c:D:e:Ff:G:g:h:i:L:l:mo:q:R:rST:u:Vv:w:X:Y:";
    case ReportKind::response: return "+a:b:c:D:e:F:f:G:h:Ii:L:l:M:mo:q:R:rT:t:Uu:Vv:w:X:xY:z";
    case ReportKind::result: return "+a:b:C:c:d:e:f:G:g:h:i:L:l:mno:q:R:rT:t:Uu:Vv:Ww:z";
    }
    return "+";
}

// The letters -q accepts. "f" is for status alone, and "g" for status and result; each letter
// except "f" must be known to category_flag, because read_response_flags uses the pointer it
// returns without a test.
const char *allowed_response_flags(ReportKind kind) {
    switch (kind) {
    case ReportKind::status: return "bcfgir";
    case ReportKind::result: return "bcgir";
    default: return "bcir";
    }
}

// Send and receive choice of each -t word; -1 leaves the choice unchanged.
struct TimingPair {
    std::string_view word;
    int send_choice;
    int receive_choice;
};
// The position in this table becomes timing_index, so the order is fixed: index 0 must stay
// "fsls", which parse_report_options and resprep_main test for. Every word has four letters, and
// the error listing in read_timing_pair prints exactly four characters of each.
constexpr TimingPair kTimingPairs[] = {{"fsls", -1, -1},
                                       {"fsfr", kChoiceFirst, kChoiceFirst},
                                       {"fslr", kChoiceFirst, kChoiceLast},
                                       {"lsfr", kChoiceLast, kChoiceFirst},
                                       {"lslr", kChoiceLast, kChoiceLast},
                                       {"frlr", -1, -1},
                                       {"fcfr", -1, -1},
                                       {"fclr", -1, -1},
                                       {"lcfr", -1, -1},
                                       {"lclr", -1, -1}};

struct WordValue {
    std::string_view word;
    int value;
};
// Both rows are accepted whatever the kind, and their numbers overlap: "AREA" and "CMDID" both
// give 1. The stored value alone therefore does not tell which word was typed.
constexpr WordValue kGraphTypes[] = {{"LINE", 0}, {"AREA", 1},  {"BAR", 2},       {"STACK", 3},   {"PIE", 4},
                                     {"USER", 0}, {"CMDID", 1}, {"HISTOGRAM", 2}, {"SCATTER", 3}, {"LINEHIST", 4}};
constexpr WordValue kGraphStyles[] = {{"GRAPH", 1}, {"REPORT", 0}, {"BOTH", 2}};

// Compares whole words with case, so "line" does not match "LINE". Returns null when nothing
// matches, which callers turn into a warning that keeps the old value.
const WordValue *find_word(const WordValue *first, const WordValue *last, std::string_view word) {
    for (; first != last; ++first)
        if (first->word == word) return first;
    return nullptr;
}

std::string cut(const char *text, std::size_t width) {
    std::string value(text);
    if (value.size() > width) value.resize(width);
    return value;
}

// The usage lines of each kind; "%s" in the first is the kind word, the
// second argument of a line (when given) fills its "%s".
struct UsageLine {
    const char *format;
    const char *argument;
};
const UsageLine kUsagePerformance[] = {
    {"usage: %s [-mnrUVW] [-i input_path] [-u users]", nullptr},
    {" [-o output_path]\n        [-a argfile] [-v version] %s", "[-d percentile_distribution]"},
    {" [-t times]\n        [-c command_ids] [-e tasks] %s\n", "[-l load] [-L lines_per_page]"},
    {"        [-h page_heading] [-C compatible_release] %s\n", "[-q response_flags]"},
    {"        [-T time_period] [-R range_limit] [-w clients] %s\n", "[-G BOTH/REPORT/GRAPH]"}};
const UsageLine kUsageStatus[] = {
    {"usage: %s [-mrSV] [-i input_path] [-u users]", nullptr},
    {" [-o output_path]\n        [-a argfile] [-v version] %s", "[-c command_ids] [-e tasks]\n"},
    {"        [-l load] [-L lines_per_page] [-h page_heading] ", nullptr},
    {"[-C compatible_release]\n", nullptr},
    {"        [-T time_period] [-R range_limit] [-w clients]", nullptr},
    {" [-q response_flags]\n", nullptr}};
const UsageLine kUsageResponse[] = {
    {"usage: %s [-ImrxUV] [-i input_path] [-u users]", nullptr},
    {" [-o output_path]\n        [-a argfile] [-v version] %s", "[-M ALL/PASS/FAIL/MERGE]"},
    {" [-t times]\n        [-c command_ids] [-e tasks] %s\n", "[-l load] [-L lines_per_page]"},
    {"        [-h page_heading] %s\n", "[-q response_flags] [-G BOTH/REPORT/GRAPH]"},
    {"        [-T time_period] [-R range_limit] [-w clients]", nullptr},
    {" [-f field_separator]\n", nullptr}};

// The array length comes from the template argument, so the tables need no end marker and a line
// can be added without touching a count.
template <std::size_t N>
void write_usage_lines(const UsageLine (&lines)[N], const char *word) {
    for (std::size_t i = 0; i < N; ++i) {
        // The texts are the program's own constants; only the kind word and
        // the fixed arguments are substituted.
        const char *argument = i == 0 ? word : lines[i].argument;
        if (std::strstr(lines[i].format, "%s"))
            std::fprintf(stderr, lines[i].format, argument ? argument : "");
        else
            std::fputs(lines[i].format, stderr);
    }
}

// report_kind_of gives unknown words the result kind, so the test on the word itself separates
// them: "result" gets the performance text, while a word such as "foo" falls through to the
// response text. The status -1 reaches a POSIX shell as 255.
[[noreturn]] void usage_exit(const ResprepSettings &s) {
    const char *word = s.kind_word.c_str();
    if (s.kind == ReportKind::status)
        write_usage_lines(kUsageStatus, word);
    else if (s.kind == ReportKind::performance || s.kind_word == "result")
        write_usage_lines(kUsagePerformance, word);
    else
        write_usage_lines(kUsageResponse, word);
    std::fflush(stderr);
    std::exit(-1);
}

// A number as the -R and -T parsers read it: blanks, a sign, digits, and a
// decimal point with digits; no exponent. Returns false when no digit was
// read; `pos` is moved past what was read.
bool scan_number(std::string_view text, std::size_t &pos, double &value) {
    // Works on a copy of the position, so a failed read leaves `pos` where it was.
    std::size_t i = pos;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool digits = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, digits = true;
    // The point belongs to the number only when a digit follows. ".5" reads as 0.5, while "5."
    // reads as 5 and leaves the point for the caller to reject.
    if (i < text.size() && text[i] == '.') {
        std::size_t j = i + 1;
        bool fraction = false;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j, fraction = true;
        if (fraction) i = j, digits = true;
    }
    if (!digits) return false;
    // strtod gets only the characters accepted above, which keeps its exponents, hexadecimal and
    // "inf" out. "1e3" gives 1 and leaves "e3" unread.
    value = std::strtod(std::string(text.substr(start, i - start)).c_str(), nullptr);
    pos = i;
    return true;
}

// Settles the flags no option decided, so it must run after the whole option loop. If some flag is
// ONLY, the undecided ones go OFF: "-q r" leaves r alone in force. Otherwise they all become ONLY,
// as with no category option, or with "-b NONE", where b is OFF and the other four are ONLY.
// CATEGORY_TWICE does not count as ONLY here, so "-q rr" also leaves the other four ONLY.
void resolve_categories(ResprepSettings &s) {
    uint8_t *flags[] = {&s.category_b, &s.category_c, &s.category_g, &s.category_i, &s.category_r};
    bool any_only = false;
    for (uint8_t *flag : flags) any_only = any_only || *flag == CATEGORY_ONLY;
    for (uint8_t *flag : flags)
        if (*flag == CATEGORY_UNDECIDED) *flag = any_only ? CATEGORY_OFF : CATEGORY_ONLY;
}

uint8_t *category_flag(ResprepSettings &s, char letter) {
    switch (letter) {
    case 'b': return &s.category_b;
    case 'c': return &s.category_c;
    case 'g': return &s.category_g;
    case 'i': return &s.category_i;
    case 'r': return &s.category_r;
    default: return nullptr;
    }
}

// The starting tables of each kind: performance has expected only, status the status report only,
// response both expected and unexpected, and result all three. It runs before the option loop
// because -M PASS and -M FAIL switch tables off again.
void set_kind_flags(ResprepSettings &s) {
    s.expected_tables = true;
    s.unexpected_tables = s.kind == ReportKind::response || s.kind == ReportKind::result;
    s.status_report = s.kind == ReportKind::status || s.kind == ReportKind::result;
    s.transaction_listing = s.kind == ReportKind::response;
    s.read_user_names = s.kind == ReportKind::response;
    if (s.kind == ReportKind::status) s.expected_tables = false;
}

// Only the first -a counts. Since `files_read` is set before the splice, an -a inside an argument
// file gets the warning too, so files cannot pull in further files.
void read_argument_files(ResprepSettings &s, const char *list, bool &files_read) {
    if (files_read) {
        msg_warning(WARN_ARGFILES_TWICE);
        return;
    }
    files_read = true;
    std::vector<std::string> paths;
    std::string_view rest(list);
    // Splits off at most four names, leaving room for the last. "a,b,c,d,e,f" gives a, b, c, d and
    // then "e,f" as one name.
    while (paths.size() + 1 < kMaxArgFiles) {
        std::size_t comma = rest.find(',');
        if (comma == std::string_view::npos) break;
        paths.emplace_back(rest.substr(0, comma));
        rest.remove_prefix(comma + 1);
    }
    // The fifth name keeps the rest of the list, commas and all.
    if (rest.find(',') != std::string_view::npos) msg_warning(WARN_ARGFILES_TOO_MANY);
    paths.emplace_back(rest);
    // optind is the argument getopt will read next, so the files' contents go in at the current
    // place of the scan.
    splice_arg_files(s.arguments, optind, paths);
}

// The major digit is stored before the minor one is looked at. If the minor is unreadable, the new
// major therefore stands with the old minor. Below release 3 the minor is not read at all.
void read_release(ResprepSettings &s, const char *text) {
    int major = release_major_digit(text);
    if (major == 0) {
        msg_warning(WARN_RELEASE_MAJOR, text);
        msg_warning(WARN_RELEASE_MAJOR_KEPT);
        return;
    }
    s.release_major = major;
    if (major >= 3) {
        int minor = release_minor_digit(text);
        if (minor < 0) {
            msg_warning(WARN_RELEASE_MINOR, text);
            msg_warning(WARN_RELEASE_MINOR_KEPT);
            return;
        }
        s.release_minor = minor;
    }
}

// Accepts 16 to 2147483647. A refused value does not keep an earlier -L but goes back to
// kNoPaging, which parse_report_options may then turn into 58 for old releases.
void read_lines_per_page(ResprepSettings &s, const char *text) {
    const std::optional<long long> value = zr::parse_bounded_integer(text, 16, 2147483647L);
    if (!value) {
        msg_warning(WARN_LINES_PER_PAGE, text);
        s.lines_per_page = kNoPaging;
        return;
    }
    s.lines_per_page = static_cast<int32_t>(*value);
}

// Stores the table index and the two choices. An entry of -1 keeps the choice already there,
// either the last/last set by resprep_main or one from an earlier -t. An unknown word lists the
// valid ones and ends the run.
void read_timing_pair(ResprepSettings &s, const char *word) {
    for (std::size_t i = 0; i < std::size(kTimingPairs); ++i) {
        if (kTimingPairs[i].word != word) continue;
        s.timing_index = static_cast<int>(i);
        if (kTimingPairs[i].send_choice >= 0) s.send_choice = kTimingPairs[i].send_choice;
        if (kTimingPairs[i].receive_choice >= 0) s.receive_choice = kTimingPairs[i].receive_choice;
        return;
    }
    msg_error(ERR_TIMING_PAIR, word);
    std::fputs("         valid arguments are", stderr);
    for (const TimingPair &pair : kTimingPairs) std::fprintf(stderr, " %.*s", 4, pair.word.data());
    std::fputs("\n", stderr);
    fatal_exit();
}

// A letter the kind does not allow is warned about and skipped, and the rest are still read. The
// first use of a category letter makes its flag ONLY, a repeat makes it TWICE. A flag already set
// by -b or -g would also become TWICE, but that mix is refused after the loop.
void read_response_flags(ResprepSettings &s, const char *letters) {
    const char *allowed = allowed_response_flags(s.kind);
    for (const char *p = letters; *p; ++p) {
        if (!std::strchr(allowed, *p)) {
            msg_warning(WARN_Q_LETTER, *p);
            continue;
        }
        if (*p == 'f') {
            s.failures_only = true;
            continue;
        }
        uint8_t *flag = category_flag(s, *p);
        *flag = *flag == CATEGORY_UNDECIDED ? CATEGORY_ONLY : CATEGORY_TWICE;
    }
}

}  // namespace

// One object shared by the parser and the run sequence, created on the first call. A reference to
// it stays valid for the whole run, even across reset_resprep_settings, which assigns new contents
// in place.
ResprepSettings &resprep_settings() {
    static ResprepSettings settings;
    return settings;
}

void reset_resprep_settings() { resprep_settings() = ResprepSettings{}; }

// Keeps what follows the last slash, so "bin/status" gives "status"; a word that ends in a slash
// gives an empty view. The view points into the argument and lives only as long as it does.
std::string_view kind_word_of(std::string_view argument0) {
    std::size_t slash = argument0.rfind('/');
    return slash == std::string_view::npos ? argument0 : argument0.substr(slash + 1);
}

// There is no failure value: an unknown or empty word becomes result. A caller that must tell them
// apart has to look at kind_word, as usage_exit does.
ReportKind report_kind_of(std::string_view word) {
    word = kind_word_of(word);
    if (word == "performance") return ReportKind::performance;
    if (word == "status") return ReportKind::status;
    if (word == "response") return ReportKind::response;
    return ReportKind::result;
}

// Built once, in table order, so a position in this list equals the timing_index of that word.
const std::vector<std::string_view> &timing_pair_words() {
    static const std::vector<std::string_view> words = [] {
        std::vector<std::string_view> list;
        for (const TimingPair &pair : kTimingPairs) list.push_back(pair.word);
        return list;
    }();
    return words;
}

// Reads a bracketed list of percents and ranges into `out`, in rising order with duplicates kept.
// A bad item is warned about and skipped: "[50,abc,90-92]" gives 50, 90, 91, 92. It returns false,
// with `out` unchanged, when the text is empty, the brackets are missing or no item survives;
// "[200]" fails that way after two warnings.
bool parse_percentiles(std::string_view text, std::size_t limit, std::vector<int> &out) {
    std::string shown(text);
    if (text.empty()) {
        msg_warning(WARN_PCT_NO_VALUE);
        return false;
    }
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') {
        msg_warning(WARN_PCT_BRACKETS, shown.c_str());
        return false;
    }
    std::string_view body = text.substr(1, text.size() - 2);
    std::vector<int> values;
    bool full = false;
    while (!full) {
        std::size_t comma = body.find(',');
        std::string item(body.substr(0, comma));
        if (!item.empty()) {
            if (item.find_first_not_of("0123456789-") != std::string::npos) {
                msg_warning(WARN_PCT_CHARACTER, item.c_str());
            } else if (item.find('-') == std::string::npos) {
                // More than three characters counts as 101 and is refused, which keeps long digit
                // strings away from atoi, whose result on overflow is undefined. "007" is read as
                // 7, but "0050" is refused.
                int value = item.size() > 3 ? 101 : std::atoi(item.c_str());
                if (value > 100)
                    msg_warning(WARN_PCT_NUMBER, item.c_str());
                else if (values.size() < limit)
                    values.push_back(value);
            } else {
                std::size_t dash = item.find('-');
                std::string a = item.substr(0, dash), b = item.substr(dash + 1);
                // A second dash, or a dash with nothing on one side, is not a range: "-5", "5-"
                // and "1-2-3" all end here.
                if (a.empty() || b.empty() || b.find('-') != std::string::npos) {
                    msg_warning(WARN_PCT_RANGE_FORM, item.c_str());
                } else {
                    int first = a.size() > 3 ? 101 : std::atoi(a.c_str());
                    int last = b.size() > 3 ? 101 : std::atoi(b.c_str());
                    if (first > 100 || last > 100) {
                        msg_warning(WARN_PCT_RANGE_BOUND, item.c_str());
                    } else if (last < first) {
                        msg_warning(WARN_PCT_RANGE_ORDER, item.c_str());
                    } else {
                        // Both ends are included. With a limit of 3, "[10-14]" keeps 10, 11 and
                        // 12, and then 13 brings the warning and ends the list.
                        for (int v = first; v <= last; ++v) {
                            if (values.size() >= limit) {
                                msg_warning(WARN_PCT_FULL, shown.c_str(), static_cast<int>(limit));
                                full = true;
                                break;
                            }
                            values.push_back(v);
                        }
                    }
                }
            }
        }
        // Reaching the limit exactly gives no message: with a limit of 3, "[10-12,50]" drops 50
        // silently.
        if (values.size() >= limit) full = true;  // later items are ignored
        if (comma == std::string_view::npos) break;
        body.remove_prefix(comma + 1);
    }
    if (values.empty()) {
        msg_warning(WARN_PCT_NONE, shown.c_str());
        return false;
    }
    // Sorted only after the limit was applied, so the values kept are the first ones typed, not
    // the smallest.
    std::stable_sort(values.begin(), values.end());
    out = std::move(values);
    return true;
}

// Reads "low", "low,high" or ",high" in seconds and stores milliseconds; "[" before low and "]"
// after high set the clamp flags. "[1.5,4]" gives 1500 and 4000 with both clamps. Text that cannot
// be read ends the run, while a bound too large, a wrong order or a clamp for status returns
// false. `out` is written only at the end, so a false return keeps the range of an earlier -R.
bool parse_range_limit(std::string_view text, bool status_kind, RangeLimit &out) {
    std::string shown(text);
    RangeLimit range;
    std::size_t pos = 0;
    if (pos < text.size() && text[pos] == '[') {
        range.clamp_low = true;
        ++pos;
        char next = pos < text.size() ? text[pos] : '\0';
        // A bracket needs a low bound right behind it, so "[,5]" is refused. The minus sign is let
        // through so that a negative bound gets its own message below.
        if (!((next >= '0' && next <= '9') || next == '.' || next == '-')) {
            msg_warning(WARN_RANGE_BRACKET, shown.c_str());
            return false;
        }
    }
    bool too_large = false;
    // A leading comma means there is no low bound: ",5" sets only the high one, to 5000 ms.
    if (pos >= text.size() || text[pos] != ',') {
        double low = 0;
        if (!scan_number(text, pos, low)) {
            msg_error(ERR_RANGE_LOW_UNREADABLE, shown.c_str());
            fatal_exit();
        }
        if (low < 0) {
            msg_error(ERR_RANGE_LOW_NEGATIVE, shown.c_str());
            fatal_exit();
        }
        // Tested as a double before the cast, because converting a value that does not fit int32_t
        // is undefined. The cast cuts off fractions of a millisecond. Reading goes on after a
        // bound that is too large, so the high bound is checked and reported as well.
        if (low * 1000.0 > 2147483647.0) {
            msg_error(ERR_RANGE_LOW_TOO_LARGE, shown.c_str());
            too_large = true;
        } else {
            range.low_ms = static_cast<int32_t>(low * 1000.0);
        }
        range.has_low = true;
    }
    if (pos < text.size() && text[pos] == ',') {
        ++pos;
        if (pos >= text.size()) {
            msg_error(ERR_RANGE_HIGH_MISSING, shown.c_str());
            fatal_exit();
        }
        double high = 0;
        if (!scan_number(text, pos, high)) {
            msg_error(ERR_RANGE_HIGH_UNREADABLE, shown.c_str());
            fatal_exit();
        }
        if (high < 0) {
            msg_error(ERR_RANGE_HIGH_NEGATIVE, shown.c_str());
            fatal_exit();
        }
        if (high * 1000.0 > 2147483647.0) {
            msg_error(ERR_RANGE_HIGH_TOO_LARGE, shown.c_str());
            too_large = true;
        } else {
            range.high_ms = static_cast<int32_t>(high * 1000.0);
        }
        range.has_high = true;
        if (pos < text.size() && text[pos] == ']') {
            range.clamp_high = true;
            ++pos;
        }
    }
    // Anything left over is an error, including the "]" of "5]", since a closing bracket is read
    // only after a high bound.
    if (pos < text.size()) {
        msg_error(ERR_RANGE_TRAILING, shown.c_str());
        fatal_exit();
    }
    if (too_large) return false;
    if (range.has_low && range.has_high && range.low_ms > range.high_ms) {
        msg_warning(WARN_RANGE_ORDER, shown.c_str());
        return false;
    }
    // The status kind takes plain limits only. The option loop decides this from the first letter
    // of the kind word.
    if (status_kind && (range.clamp_low || range.clamp_high)) {
        msg_warning(WARN_RANGE_STATUS, shown.c_str());
        return false;
    }
    range.present = range.has_low || range.has_high;
    out = range;
    return range.present;
}

namespace {

// Never returns, so the period parsers call it without a return or a branch behind it.
[[noreturn]] void period_error(int number, const std::string &text) {
    msg_error(number, text.c_str());
    fatal_exit();
}

// The characters that may begin a time. The minus sign is left out because the parser tests for it
// separately.
bool period_number_char(char c) { return (c >= '0' && c <= '9') || c == '.' || c == ' ' || c == '\t' || c == '+'; }

// One time: up to three numbers joined by ":", in milliseconds.
int32_t read_period_time(std::string_view text, std::size_t &pos, const std::string &shown) {
    double numbers[3] = {0, 0, 0};
    int count = 0;
    for (;;) {
        // Where a time is due, a dash before a digit or a point is a negative number and gets its
        // own message. Any other dash falls to the character error below.
        if (pos < text.size() && text[pos] == '-' && pos + 1 < text.size() &&
            ((text[pos + 1] >= '0' && text[pos + 1] <= '9') || text[pos + 1] == '.'))
            period_error(ERR_PERIOD_NEGATIVE, shown);
        if (pos >= text.size() || !period_number_char(text[pos])) period_error(ERR_PERIOD_CHARACTER, shown);
        double value = 0;
        if (!scan_number(text, pos, value)) period_error(ERR_PERIOD_CHARACTER, shown);
        // Catches a minus behind a blank: in " -5" the blank passes the first-character test and
        // scan_number then takes the sign.
        if (value < 0) period_error(ERR_PERIOD_NEGATIVE, shown);
        numbers[count++] = value;
        if (pos < text.size() && text[pos] == ':') {
            // With three numbers already read, one more colon is too many. This check also keeps
            // `count` within the array.
            if (count == 3) period_error(ERR_PERIOD_COLONS, shown);
            ++pos;
            continue;
        }
        break;
    }
    static constexpr double kUnit[3] = {1000.0, 60000.0, 3600000.0};
    double sum = 0;
    // Units are assigned from the right, so the last number is seconds. "1:30" gives 1 * 60000 +
    // 30 * 1000 = 90000 ms, and "1:00:05" gives 3605000. Parts are not held below 60, so "90"
    // equals "1:30". The sum stays a double until it is known to fit.
    for (int i = 0; i < count; ++i) sum += numbers[i] * kUnit[count - 1 - i];
    if (sum > 2147483647.0) period_error(ERR_PERIOD_TOO_LATE, shown);
    return static_cast<int32_t>(sum);
}

}  // namespace

// Reads a comma-separated list of periods and adds it to those already in `out`, so repeated -T
// options build up. "10-20,1:00-" gives 10000 to 20000 and 60000 to kTimeOpenEnd. Any mistake ends
// the run, so no partial list is ever stored.
void parse_time_periods(std::string_view text, WindowList &out) {
    std::string shown(text);
    if (text.empty()) period_error(ERR_PERIOD_NONE, shown);
    WindowList periods;
    std::size_t pos = 0;
    while (pos < text.size()) {
        TimeWindow span;
        span.start = read_period_time(text, pos, shown);
        // A bare time is accepted only before a comma: "30" alone is an error, while "30,60-90"
        // starts with a period from -1 to 30000.
        if (pos >= text.size()) period_error(ERR_PERIOD_NO_DASH, shown);
        if (text[pos] == ',') {
            // A bare time ended by ",": from before every event to that time.
            span.end = span.start;
            span.start = -1;
        } else if (text[pos] == '-') {
            ++pos;
            // A dash may leave the end open only as the last character of the text. In "10-,20-30"
            // the comma stands where a time is due and is an error.
            if (pos >= text.size()) {
                span.end = kTimeOpenEnd;
            } else {
                span.end = read_period_time(text, pos, shown);
                if (pos < text.size() && text[pos] == '-') period_error(ERR_PERIOD_DASHES, shown);
                if (pos < text.size() && text[pos] != ',') period_error(ERR_PERIOD_CHARACTER, shown);
                // Equal start and end are allowed. The message number depends on whether more text
                // follows this period.
                if (span.end < span.start)
                    period_error(pos < text.size() ? ERR_PERIOD_END_BEFORE_START : ERR_PERIOD_LAST_END_BEFORE_START,
                                 shown);
            }
        } else {
            period_error(ERR_PERIOD_CHARACTER, shown);
        }
        periods.push_back(span);
        if (pos < text.size()) {  // at the ","
            // Steps over the comma and insists on another period, so a list such as "10-20," is
            // refused.
            ++pos;
            if (pos >= text.size()) period_error(ERR_PERIOD_TRAILING_COMMA, shown);
        }
    }
    if (periods.empty()) period_error(ERR_PERIOD_NONE, shown);
    // The periods are a plain union, whatever load range is in force.
    WindowList all = out;
    all.insert(all.end(), periods.begin(), periods.end());
    out = merge_time_periods(all);
}

// "5-10" gives 5 to 10, and "5" alone gives 5 to 2147483647. A second number below the first, or
// above 2147483647, leaves the upper end open in the same way: "10-5" gives 10 to 2147483647.
// Unreadable text ends the run.
void parse_load_range(std::string_view text, int32_t &low, int32_t &high) {
    std::string value(text);
    const char *begin = value.c_str();
    char *end = nullptr;
    // strtol sets errno on overflow but never clears it, so an older value would look like a
    // failure here. It is cleared again before the second number for the same reason.
    errno = 0;
    long n = std::strtol(begin, &end, 10);
    if (end == begin || n < 0 || errno != 0 || n > 2147483647L || (*end != '\0' && *end != '-')) {
        msg_error(ERR_LOAD_RANGE, value.c_str());
        fatal_exit();
    }
    low = static_cast<int32_t>(n);
    high = 2147483647;
    if (*end == '-') {
        const char *second = end + 1;
        char *second_end = nullptr;
        errno = 0;
        long m = std::strtol(second, &second_end, 10);
        if (second_end == second || *second_end != '\0' || errno != 0) {
            msg_error(ERR_LOAD_RANGE, value.c_str());
            fatal_exit();
        }
        if (m >= 0 && m >= n && m <= 2147483647L) high = static_cast<int32_t>(m);
    }
}

// Works in three stages: the kind word sets the starting flags, the getopt loop records each
// option, and the checks after the loop settle what depends on several options. Cross-option rules
// belong in the last stage, since options may come in any order. argv[0] must be the kind word. An
// argument error that cannot be passed over does not return.
void parse_report_options(int argc, char **argv) {
    ResprepSettings &s = resprep_settings();
    s.arguments = ArgVector(argc, argv);
    s.kind_word = std::string(kind_word_of(argc > 0 ? argv[0] : ""));
    s.kind = report_kind_of(s.kind_word);
    set_kind_flags(s);
    s.page_heading.clear();
    // Undecided is different from OFF: resolve_categories fills in only the flags that no option
    // touched.
    s.category_b = s.category_c = s.category_g = s.category_i = s.category_r = CATEGORY_UNDECIDED;

    const char *options = option_string(s.kind);
    bool files_read = false, b_given = false, g_given = false, q_given = false, f_status_given = false,
         input_given = false;
    // Silences getopt's own messages; a bad option is answered by usage_exit instead.
    opterr = 0;
    optind = 0;  // a full restart of getopt
    int letter;
    // The count and the array are fetched anew on each turn, because -a changes s.arguments while
    // the loop runs.
    while ((letter = getopt(s.arguments.argc(), s.arguments.argv(), options)) != -1) {
        const char *value = optarg;
        switch (letter) {
        case 'a': read_argument_files(s, value, files_read); break;
        case 'b':
        case 'g': {
            // -b and -g share this code through a reference to the flag concerned. A bad word
            // keeps the flag as it was but still counts as given, so it also clashes with -q.
            uint8_t &flag = letter == 'b' ? s.category_b : s.category_g;
            if (std::strcmp(value, "ONLY") == 0)
                flag = CATEGORY_ONLY;
            else if (std::strcmp(value, "NONE") == 0)
                flag = CATEGORY_OFF;
            else
                msg_warning(letter == 'b' ? WARN_B_WORD : WARN_G_WORD, value);
            (letter == 'b' ? b_given : g_given) = true;
            break;
        }
        case 'C': read_release(s, value); break;
        case 'c': {
            auto list = parse_name_list(value, 'c');
            // A list that was read but holds no patterns removes an earlier -c selection, while a
            // failed read keeps it. For -e and -w such a list is stored as it is.
            if (list) s.command_ids = list->patterns.empty() ? std::nullopt : std::move(list);
            break;
        }
        case 'D': {
            const WordValue *found = find_word(std::begin(kGraphTypes), std::end(kGraphTypes), value);
            if (found)
                s.graph_options.graph_type = found->value;
            else
                msg_warning(s.kind == ReportKind::response ? WARN_GRAPH_TYPE_RESPONSE : WARN_GRAPH_TYPE, value);
            break;
        }
        // The result is not needed, since a refused list leaves the current percentiles in place.
        // The limit is the one in force at this moment, so a -W before -d raises it to 12, while a
        // -W after -d replaces the list.
        case 'd': parse_percentiles(value, s.percentile_limit, s.percentiles); break;
        case 'e':
        case 'w': {
            auto list = parse_name_list(value, static_cast<char>(letter));
            if (list) (letter == 'e' ? s.tasks : s.clients) = std::move(list);
            break;
        }
        case 'F':
            // For response, -F carries the footer text; for status it is a bare switch and `value`
            // is null.
            if (s.kind == ReportKind::response) {
                s.footer = cut(value, kHeadingWidth);
            } else {
                s.failures_only = true;
                f_status_given = true;
            }
            break;
        case 'f':
            if (s.kind == ReportKind::response)
                s.field_separator = cut(value, kTitleWidth);
            else
                s.footer = cut(value, kHeadingWidth);
            break;
        case 'G': {
            const WordValue *found = find_word(std::begin(kGraphStyles), std::end(kGraphStyles), value);
            if (found)
                s.graph_options.graph_style = found->value;
            else
                msg_warning(WARN_GRAPH_STYLE, value);
            break;
        }
        case 'h':
            s.page_heading = cut(value, kHeadingWidth);
            s.header_strings = s.page_heading;
            break;
        case 'I': s.ignore_command_ids = true; break;
        case 'i':
            s.input_path = value;
            input_given = true;
            break;
        case 'L': read_lines_per_page(s, value); break;
        case 'l': parse_load_range(value, s.load_low, s.load_high); break;
        case 'M':
            // Starts from the kind's flags: PASS drops the unexpected tables, FAIL the expected
            // ones, and MERGE keeps both. ALL is valid and changes nothing, so it is tested only
            // to avoid the warning.
            if (std::strcmp(value, "PASS") == 0)
                s.unexpected_tables = false;
            else if (std::strcmp(value, "FAIL") == 0)
                s.expected_tables = false;
            else if (std::strcmp(value, "MERGE") == 0)
                s.merge = true;
            else if (std::strcmp(value, "ALL") != 0)
                msg_warning(WARN_M_WORD, value);
            break;
        case 'm': s.shorter_ids_first = true; break;
        case 'n': s.no_interpolation = true; break;
        case 'o': s.output_path = value; break;
        case 'q':
            q_given = true;
            read_response_flags(s, value);
            break;
        // The result is dropped on purpose of the contract: on false, s.range still holds the
        // previous range or none.
        case 'R': parse_range_limit(value, s.kind_word.size() > 0 && s.kind_word[0] == 's', s.range); break;
        case 'r': s.no_parameters_line = true; break;
        case 'S': s.no_command_rows = true; break;
        case 'T': parse_time_periods(value, s.periods); break;
        case 't': read_timing_pair(s, value); break;
        case 'U': s.no_input_starts = true; break;
        case 'u': {
            auto list = parse_user_list(value, "-u");
            if (list) s.users = std::move(list);
            break;
        }
        case 'V': print_version_banner(); break;
        case 'v':
            parse_breakdown(value, s.breakdown);
            // Set for every breakdown, with or without a "u" level, so resprep_main prepares the
            // user names whenever -v is given.
            s.read_user_names = true;
            break;
        case 'W':
            // Exactly 12 values, matching the raised limit below.
            s.percentiles = {20, 25, 30, 40, 50, 60, 70, 75, 80, 90, 95, 98};
            s.percentile_limit = 12;
            s.wide_layout = true;
            break;
        case 'X': s.x_title = cut(value, kTitleWidth); break;
        case 'Y': s.y_title = cut(value, kTitleWidth); break;
        case 'x': s.field_listing = true; break;
        case 'z': s.no_line_substitution = true; break;
        default: usage_exit(s);
        }
    }

    // -q refuses company from -b, -g and the status kind's -F, whichever came first. The test uses
    // f_status_given rather than failures_only, because "-q f" sets failures_only itself. Only the
    // first clash is named, in the order -b, -g, -F.
    if (q_given && (b_given || g_given || f_status_given)) {
        msg_error(ERR_Q_WITH_FLAG, b_given ? "-b" : g_given ? "-g" : "-F");
        fatal_exit();
    }
    resolve_categories(s);
    bool before_3_3 = s.release_major < 3 || (s.release_major == 3 && s.release_minor < 3);
    // Fills in 58 only where no page length is in force, so a valid -L wins, while a refused one
    // gets this default.
    if (s.lines_per_page == kNoPaging && before_3_3) s.lines_per_page = 58;
    // With this off, open_report_output leaves an existing graph file alone.
    if (s.release_major < 5) s.graph_wanted = false;
    // Applied after the loop so that -I wins over -m in either order.
    if (s.ignore_command_ids) s.shorter_ids_first = false;
    // Tested after the loop because -t may come before or after -U.
    if (s.no_input_starts && s.timing_index == 0) {
        msg_error(ERR_U_WITH_FSLS);
        fatal_exit();
    }
    if (!input_given) {
        msg_error(ERR_NO_INPUT);
        fatal_exit();
    }
    // Release 1 overrides both -L and -h, so this has to follow the default of 58 above. The
    // heading "NONE" is not empty, which also stops resprep_main from taking the one in the log.
    if (s.release_major == 1) {
        s.lines_per_page = 2147483647;
        s.page_heading = "NONE";
    }
    s.current_release = s.release_major > 3 || (s.release_major == 3 && s.release_minor > 4);
}
