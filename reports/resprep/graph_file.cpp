// The graph data file of resprep. Counts that are known only later are
// written as the ten-character placeholder "1000000000" and overwritten in
// place, so the file keeps its layout byte for byte.
#include "reports/resprep/graph_file.h"

#include <cmath>

#include "reports/common/report_messages.h"

namespace {

constexpr int ERR_GRAPH_FILE_CREATE = 393;

// A text for the file: every double quote becomes a single quote, and a line
// break ends it, so that a title stays on its keyword's line.
std::string quoted_text(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n' || c == '\r') break;
        out += c == '"' ? '\'' : c;
    }
    return out;
}

// The text "NONE" still writes the keyword, with an empty string after it, so the header keeps its
// line.
void write_title(std::FILE *f, const char *keyword, const std::string &text) {
    if (text == "NONE")
        std::fprintf(f, "# %s \"\"\n", keyword);
    else
        std::fprintf(f, "# %s \"%s\"\n", keyword, quoted_text(text).c_str());
}

// Both kinds share the STATUS header, the VERSION line and the ARRAY block with four columns.
bool status_type(ReportKind kind) { return kind == ReportKind::status || kind == ReportKind::result; }

}  // namespace

std::string graph_file_name(ReportKind kind, std::string_view output_path) {
    if (output_path == "stdout") {
        switch (kind) {
        case ReportKind::response: return "transactio.grp";
        case ReportKind::performance: return "performanc.grp";
        default: return "result.grp";
        }
    }
    std::string name(output_path);
    // At least one character must stand before ".out": "run.out" becomes "run.grp", while a bare
    // ".out" becomes ".out.grp" and "run.txt" becomes "run.txt.grp".
    if (name.size() >= 5 && name.compare(name.size() - 4, 4, ".out") == 0)
        name.replace(name.size() - 4, 4, ".grp");
    else
        name += ".grp";
    return name;
}

const char *percentile_suffix(unsigned p) {
    // The last two digits decide first, so 11 and 111 take "th"; 21 falls through to the last
    // digit and takes "st".
    if (p % 100 >= 11 && p % 100 <= 19) return "th";
    switch (p % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
    }
}

int32_t graph_units(double rounded, int scale) {
    // The value carries at most three decimals; the margin only absorbs the
    // binary representation error.
    double units = std::floor(rounded * scale + 1e-6);
    // The limits are applied while the value is still a double, because converting one that
    // int32_t cannot hold is undefined. The lower limit is the negated upper one, so the smallest
    // int32_t is not produced.
    if (units > 2147483647.0) return 2147483647;
    if (units < -2147483647.0) return -2147483647;
    return static_cast<int32_t>(units);
}

GraphFile::~GraphFile() { close(); }

// Stays true once the file is open, although open() has cleared the settings flag by then.
bool GraphFile::wanted() const { return file_ != nullptr || resprep_settings().graph_wanted; }

// Each row method and performance_columns() calls this first, so the header is written just before
// the first data. Once the file is closed it returns false, unless the settings flag has been
// raised again, and the row methods then write nothing.
bool GraphFile::open() {
    if (file_) return true;
    ResprepSettings &s = resprep_settings();
    if (!s.graph_wanted) return false;
    // Cleared before the file is created, so that later calls rely on file_ alone and do not
    // create the file a second time.
    s.graph_wanted = false;
    std::string name = graph_file_name(s.kind, s.output_path);
    file_ = std::fopen(name.c_str(), "w");
    if (!file_) {
        msg_error(ERR_GRAPH_FILE_CREATE, name.c_str());
        fatal_exit();
    }
    write_header();
    return true;
}

void GraphFile::write_header() {
    const ResprepSettings &s = resprep_settings();
    std::FILE *f = file_;
    switch (s.kind) {
    // The RESPONSE line must stay the very first in the file and keep its length:
    // response_listing_done() overwrites it at offset 0.
    case ReportKind::response: std::fputs("# GRAPH_TYPE RESPONSE 1000000000\n# SCALE_FACTOR 1\n", f); break;
    case ReportKind::performance: std::fputs("# GRAPH_TYPE PERFORMANCE\n# SCALE_FACTOR 100\n", f); break;
    default: std::fputs("# GRAPH_TYPE STATUS\n# SCALE_FACTOR 10\n", f); break;
    }
    write_title(f, "X_TITLE", s.x_title);
    if (status_type(s.kind)) {
        // An empty level list gives '\0' and so version 0; a first level of 'u' gives 1 and 't'
        // gives 2.
        char first = s.breakdown.levels.empty() ? '\0' : s.breakdown.levels[0];
        std::fprintf(f, "# VERSION %d\n", first == 'u' ? 1 : first == 't' ? 2 : 0);
    }
    write_title(f, "Y_TITLE", s.y_title);
    if (s.header_strings == "DEFAULT") {
        const char *text = s.kind == ReportKind::response      ? "Response Report"
                           : s.kind == ReportKind::performance ? "Performance Report"
                                                               : "VU Status Report";
        std::fprintf(f, "# HEADER_STRINGS \"%s\"\n", text);
    } else if (s.header_strings == "NONE") {
        std::fputs("# HEADER_STRINGS\n", f);
    } else {
        std::fprintf(f, "# HEADER_STRINGS \"%s\"\n", quoted_text(s.header_strings).c_str());
    }
    if (s.kind == ReportKind::response) {
        // The offset is taken before the placeholder line is written, so it points at the keyword.
        // PERFORMANCE leaves it at -1 here, and performance_columns() sets it.
        count_offset_ = std::ftell(f);
        std::fputs("GENERAL 1000000000 2\n", f);
    } else if (status_type(s.kind)) {
        count_offset_ = std::ftell(f);
        std::fputs("ARRAY 1000000000 4\n# XAXIS Values - not used\n10 40 70 100\n", f);
    }
    if (s.footer != "NONE") std::fprintf(f, "# FOOTER_STRINGS \"%s\"\n", quoted_text(s.footer).c_str());
    graph_options_write(f, s.graph_options);
}

// Replaces characters in place and inserts nothing, so `text` must be exactly as long as what it
// covers. An offset of -1, meaning that no count line was written, is ignored. The position is put
// back to the end so that later rows are appended.
void GraphFile::overwrite_at(long offset, const char *text) {
    if (!file_ || offset < 0) return;
    std::fflush(file_);
    long end = std::ftell(file_);
    if (std::fseek(file_, offset, SEEK_SET) == 0) std::fputs(text, file_);
    std::fflush(file_);
    std::fseek(file_, end, SEEK_SET);
}

void GraphFile::performance_columns() {
    // A count offset already set means the column block is in the file, so a second call writes
    // nothing.
    if (!open() || count_offset_ != -1) return;
    const std::vector<int> &p = resprep_settings().percentiles;
    std::fputs("# POINT_LABELS \"MIN\"", file_);
    for (int value : p) std::fprintf(file_, " \"%1u%s\"", static_cast<unsigned>(value), percentile_suffix(value));
    std::fputs(" \"MAX\"\n", file_);
    count_offset_ = std::ftell(file_);
    // The two extra columns are the minimum and maximum. Percentiles 50 and 90 give "ARRAY
    // 1000000000 4" and the axis values 0 50 90 100.
    std::fprintf(file_, "ARRAY 1000000000 %d\n", static_cast<int>(p.size()) + 2);
    std::fputs("# XAXIS Values\n0", file_);
    for (int value : p) std::fprintf(file_, " %u", static_cast<unsigned>(value));
    std::fputs(" 100\n", file_);
}

void GraphFile::performance_row(const ResponseRowFigures &row) {
    if (!open()) return;
    // A command-id row without an id, and the summary rows of a breakdown
    // level (blank in the text), are written "NULL_CMDID".
    std::string label = row.total ? std::string("TOTAL") : row.label.empty() ? "NULL_CMDID" : quoted_text(row.label);
    // The last number is 0 for the total row and 1 for others. Figures are scaled by 100 to match
    // the SCALE_FACTOR of the header, so a mean of 1.13 is written as 113.
    std::fprintf(file_, "# SET_LABEL \"%s\" %5u %d %d %d\n", label.c_str(), row.count, graph_units(row.mean, 100),
                 graph_units(row.stddev, 100), row.total ? 0 : 1);
    std::fprintf(file_, " %d", graph_units(row.minimum, 100));
    for (double value : row.percentiles) std::fprintf(file_, " %d", graph_units(value, 100));
    std::fprintf(file_, " %d\n", graph_units(row.maximum, 100));
    ++rows_;
}

void GraphFile::performance_total_done() {
    char line[32];
    // The ten-column width covers the placeholder digits exactly, so the column count that follows
    // on the line survives.
    std::snprintf(line, sizeof line, "ARRAY %10d", static_cast<int>(rows_));
    overwrite_at(count_offset_, line);
}

void GraphFile::status_row(const StatusRowFigures &row) {
    if (!open()) return;
    // The percentages are computed afresh from the two counts instead of being taken from `row`.
    // They are written in tenths to match SCALE_FACTOR 10: 33.3 becomes 333.
    StatusRowFigures figures = TextReports::status_figures(row.expected, row.unexpected, row.label);
    std::fprintf(file_, "# SET_LABEL \"%s\" %d %d\n", quoted_text(row.label).c_str(),
                 static_cast<int>(row.expected + row.unexpected), row.total ? 0 : 1);
    std::fprintf(file_, "%d %d %4d %4d\n", static_cast<int>(row.expected), static_cast<int>(row.unexpected),
                 graph_units(figures.expected_percent, 10), graph_units(figures.unexpected_percent, 10));
    ++rows_;
}

void GraphFile::status_done() {
    // STATUS has the same "ARRAY" count line, so the PERFORMANCE patch serves it too. It must run
    // before close(), since overwrite_at() needs the open file.
    performance_total_done();
    close();
}

void GraphFile::response_block(const ResponseRecord &record, const std::string &task, const std::string &command_id,
                               int32_t rank, const std::string &user_label, bool field_separated) {
    if (!open()) return;
    int32_t end = record.end_time;
    // Subtracted in 64 bits so that the step itself cannot overflow. An end of 5000 with a
    // response time of 1200 gives a start of 3800.
    int32_t start = static_cast<int32_t>(static_cast<int64_t>(end) - record.response_time);
    int user = static_cast<int>(record.user);
    std::string task_text = quoted_text(task), id = quoted_text(command_id);
    if (field_separated)
        std::fprintf(file_, "# SET_TINFO %d %s %d %-10s %c %d %d %s\n", user, task_text.c_str(), rank, id.c_str(),
                     record.outcome, start, end, "Non-X");
    else
        std::fprintf(file_, "# SET_TINFO %d \"%s\" %d \"%s\" \"%c\" %d %d \"%s\" \"%s\" %d\n", user, task_text.c_str(),
                     rank, id.c_str(), record.outcome, start, end, "Non-X", quoted_text(user_label).c_str(), 1);
    // Each block is two points at the height of the user number, one at the start and one at the
    // end, which makes a horizontal line.
    std::fprintf(file_, "2\n%d %d\n%d %d\n", start, end, user, user);
    if (rank > largest_rank_) largest_rank_ = rank;
    ++rows_;
}

void GraphFile::response_listing_done(int32_t) {
    // The first line counts the ranks of the blocks this file holds.
    if (!file_) return;
    char line[48];
    // Ranks count from 0, so a largest rank of 4 gives 5, and the initial -1 gives 0. The
    // parameter is ignored in favour of the ranks really written.
    std::snprintf(line, sizeof line, "# GRAPH_TYPE RESPONSE %10d\n", static_cast<int>(largest_rank_ + 1));
    overwrite_at(0, line);
    std::snprintf(line, sizeof line, "GENERAL %10d", static_cast<int>(rows_));
    overwrite_at(count_offset_, line);
    close();
}

// Can be called repeatedly: file_ is cleared, so the destructor does nothing after an earlier
// close.
void GraphFile::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}
