// The paged fixed-width text report: page heads and titles, the response
// time and qualification tables with their TOTAL rows, the transaction
// listing and the field-separated listing. Every text here is the report's
// own fixed wording.
#include "reports/resprep/text_reports.h"

#include <algorithm>
#include <cstdarg>

#include "reports/resprep/graph_file.h"
#include "reports/resprep/radix_sort.h"
#include "reports/resprep/response_statistics.h"

namespace {

// From 1000 s on, a value gives up one decimal so that it still fits its column: at width 7,
// 999.999 is followed by 1000.00, and at width 6, 999.99 by 1000.0.
constexpr double kDecimalLossSeconds = 1000.0;  // 1,000,000 ms

// Fills with blanks up to the column and does not cut: a longer text comes back unchanged and
// pushes what follows to the right.
std::string padded(std::string text, std::size_t column) {
    if (text.size() < column) text.append(column - text.size(), ' ');
    return text;
}

bool by_response(const ResponseRecord &a, const ResponseRecord &b) { return a.response_time < b.response_time; }

// Two overloads under one name let figures_of read a millisecond value from a whole record or from
// a bare time with the same code.
int32_t milliseconds(const ResponseRecord &r) { return r.response_time; }
int32_t milliseconds(int32_t t) { return t; }

}  // namespace

// Settings and collector are held by reference and must outlive this object. The graph pointer may
// be null, so each use tests it first. The output file is neither opened nor closed here.
TextReports::TextReports(std::FILE *out, const TextReportSettings &settings, const ResponseCollector &collected,
                         GraphRows *graph)
    : out_(out), settings_(settings), collected_(collected), graph_(graph), lines_left_(settings.lines_per_page) {}

// Counts the newlines it writes against the page, which is what the room checks rely on. Text sent
// to out_ by another way is not counted. A form feed does not count as a line, and lines_left_ may
// fall below zero.
void TextReports::put(const std::string &text) {
    std::fputs(text.c_str(), out_);
    lines_left_ -= std::count(text.begin(), text.end(), '\n');
}

// Formats into the stack buffer first and goes to the heap for longer text, so no text is cut.
// After a formatting error nothing is written and the line count stays as it was.
void TextReports::line(const char *format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return;
    // The returned length leaves out the terminator, so a length equal to the buffer size has
    // already lost its last character and takes the long way.
    if (static_cast<std::size_t>(n) < sizeof buffer) {
        put(buffer);
        return;
    }
    // The extra character is room for the terminator, which pop_back drops again. The argument
    // list has to be started anew because the first vsnprintf used it up.
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    big.pop_back();
    put(big);
}

// The width also sets the decimals, 3 at width 7 and 2 at width 6. A row takes 17 characters for
// label and count, then width plus one for each figure before the maximum. Four percentiles at
// width 7 make 17 + 24 + 32 + 7 = 80 characters; a fifth would make 88, but at width 6 it makes
// 79.
int TextReports::column_width() const { return settings_.percentiles.size() < (settings_.wide ? 11u : 5u) ? 7 : 6; }

// A key other than 'u' or 't' falls through to the client label.
std::string TextReports::identity_label(char key, const ResponseRecord &record) const {
    switch (key) {
    case 'u': return collected_.user_names.label(record.user);
    case 't': return std::string(collected_.tasks.name(record.task));
    default: return collected_.client_label(record);
    }
}

// Page head: heading and page number, the title, the kind line and the
// Report Parameters line.
void TextReports::write_page_head(char table, char letter, const ResponseRecord *first, bool status) {
    const std::size_t column = settings_.wide ? 118 : 66;
    if (settings_.heading != "NONE") {
        put(std::string(page_ == 1 ? "\n" : "\f\n") + padded(settings_.heading, column));
        line(" %s: %4d \n\n", "Page", page_);
    } else {
        put(page_ == 1 ? "\n\n" : "\f\n");
    }
    // The number advances even when the heading is "NONE" and no page number is printed.
    ++page_;
    write_title(table, letter, first, status);
    if (status) {
        put("\n");
    } else {
        line("%10s %s,", " ", table == 'F' ? "Unexpected Responses Only" : "Expected Responses Only");
        line(" %s\n\n", "Response Times in Seconds");
    }
    // The release-1 form names its parameters only above group tables.
    if (!settings_.no_parameters && !(older_form() && letter != 0)) {
        put("Report Parameters:");
        for (const std::string &p : settings_.parameters) line(" %s", p.c_str());
        put("\n\n");
    }
    // From here on the page is in use: the next table shares it unless start_page_part finds too
    // little room.
    new_page_ = false;
}

// The title line. The release-1 form sets a summary title off with a line
// of blanks above it and follows every title with one blank line.
void TextReports::write_title(char /*table*/, char letter, const ResponseRecord *first, bool status) {
    // Letter 0 marks a table by command id; other letters mark summary tables. Letters other than
    // 'u', 't' and 'c' get the summary title without a FOR part.
    if (letter == 0) {
        if (status)
            line("%13s %s", " ", "RESPONSE QUALIFICATION REPORT");
        else
            line("%18s %s", " ", "RESPONSE TIME REPORT");
    } else {
        if (older_form()) line("%*s\n", status ? 13 : 18, " ");
        line(" %s", status ? "SUMMARY RESPONSE QUALIFICATION REPORT" : "SUMMARY RESPONSE TIME REPORT");
        if (first) {
            if (letter == 'u')
                line(" %s: %3d", "FOR USER", static_cast<int>(first->user));
            else if (letter == 't')
                line(" %s: %s", "FOR TASK", identity_label('t', *first).c_str());
            else if (letter == 'c')
                line(" %s: %s", "FOR CLIENT", identity_label('c', *first).c_str());
        }
    }
    put(older_form() ? "\n\n" : "\n");
}

// Needs a breakdown of at least one letter, as b[0] is read unchecked. The first and third keys
// share one line, and the second goes on the line below.
void TextReports::write_identity(const ResponseRecord &first, bool continued) {
    const std::string &b = settings_.breakdown;
    auto one = [&](char key) {
        char text[600];
        if (key == 'u')
            std::snprintf(text, sizeof text, collected_.log_version >= 5 ? "%s: %5d" : "%s: %3d", "User",
                          static_cast<int>(first.user));
        else
            std::snprintf(text, sizeof text, "%s: %s", key == 't' ? "Task" : "Client",
                          identity_label(key, first).c_str());
        return std::string(text);
    };
    std::string head = one(b[0]);
    if (b.size() == 3) {
        // Puts the third key at a fixed place while the first is short: a head of 11 characters
        // gets 21 blanks, and one more follows from the literal. From 27 characters on the gap
        // stays at 5 blanks plus that one.
        const std::size_t pad = head.size() + 5 < 32 ? 32 - head.size() : 5;
        head += std::string(pad, ' ') + " " + one(b[2]);
    }
    put(head);
    if (b.size() >= 2) {
        put("\n");
        put(one(b[1]));
    }
    if (continued) line(" (%s)", "Continued");
    put("\n\n");
}

// Starts a table: a new page when too little room is left, else the
// separator and the sub-header of a table that shares the page.
void TextReports::break_page_if(int64_t needed, char table, char letter, const ResponseRecord *first, bool status) {
    start_page_part(lines_left_ < needed, false, table, letter, first, status);
}

// Rows that no longer fit go on on a new page: the page head, title and
// sub-header again, the sub-header marked continued (the column header is
// not repeated).
void TextReports::continue_on_new_page(char table, char letter, const ResponseRecord *first, bool status) {
    start_page_part(true, true, table, letter, first, status);
}

// A table that starts on a new page is not marked continued: only the rows
// of a table that a page break divides are.
void TextReports::start_page_part(bool no_room, bool inside_table, char table, char letter, const ResponseRecord *first,
                                  bool status) {
    bool continued = false;
    if (!new_page_ && no_room) {
        // Fills the old page with blank lines. The count can be negative after an overrun, and
        // converted to an unsigned size it would ask for an enormous string, hence the clamp to 0.
        put(std::string(static_cast<std::size_t>(std::max<int64_t>(lines_left_, 0)), '\n'));
        // Must come after the fill, because put() has just counted those blank lines as well.
        lines_left_ = settings_.lines_per_page;
        new_page_ = true;
        continued = inside_table;
    }
    if (new_page_) {
        write_page_head(table, letter, first, status);
        // Without a breakdown there is no identity line to carry the mark, so it gets a line of
        // its own.
        if (continued && letter == 0 && settings_.breakdown.empty()) line("(%s)\n\n", "Continued");
    } else {
        put("\n\n");
        if (letter != 0) {
            write_title(table, letter, first, status);
            // On a new page the page head says which responses the table covers. A summary table
            // that shares a page has to say it itself, once unexpected tables are printed too.
            if (!status && table == 'P' && settings_.unexpected_tables && settings_.timing_index != 0) {
                line("%11s %s,", " ", "Expected Responses Only");
                line(" %s\n", "Response Times in Seconds");
            }
            put("\n");
        } else if (status && settings_.expected_tables) {
            // Only after response tables does a status table need its title.
            line("%13s %s\n", " ", "RESPONSE QUALIFICATION REPORT");
            put(older_form() ? "\n\n" : "\n");
        }
        // A shared page may have begun with expected responses, so a table of unexpected ones
        // names its kind again.
        if (!status && table == 'F') {
            line("%10s %s,", " ", "Unexpected Responses Only");
            line(" %s\n\n", "Response Times in Seconds");
        }
    }
    // The identity line belongs to command-id tables inside a breakdown; summary tables name their
    // group in the title instead.
    if (letter == 0 && !settings_.breakdown.empty() && first) write_identity(*first, continued);
}

// The width is a minimum: a value that needs more characters is printed in full and shifts the
// rest of the row.
std::string TextReports::format_seconds(double seconds, int decimals, int width) const {
    char text[64];
    std::snprintf(text, sizeof text, "%*.*f", width, decimals, seconds);
    return text;
}

// Together with time_figures this is where figures_of gets instantiated, which is why the template
// body can stay in this source file.
ResponseRowFigures TextReports::response_figures(const ResponseRecord *sorted, std::size_t n, std::string label) const {
    return figures_of(sorted, n, std::move(label));
}

ResponseRowFigures TextReports::time_figures(const int32_t *sorted, std::size_t n, std::string label) const {
    return figures_of(sorted, n, std::move(label));
}

// Needs its input in ascending order: the minimum is read from the first element and the maximum
// from the last, with 0 for both when n is 0. Times come in as milliseconds and leave as seconds.
template <class T>
ResponseRowFigures TextReports::figures_of(const T *sorted, std::size_t n, std::string label) const {
    ResponseRowFigures row;
    row.label = std::move(label);
    row.count = static_cast<uint32_t>(n);
    const int base_decimals = column_width() == 7 ? 3 : 2;
    // Rounds to the decimals that will be printed: at width 7, 1234567 ms becomes 1234.57 with two
    // decimals, while 234567 ms becomes 234.567 with three.
    auto rounded = [&](double ms, int decimals) {
        const double s = ms / 1000.0;
        return round_half_up(s, s >= kDecimalLossSeconds ? decimals - 1 : decimals);
    };
    const double mean = stat_mean(sorted, n);
    row.mean = rounded(mean, base_decimals);
    row.stddev = rounded(stat_stddev(sorted, n, mean), base_decimals);
    row.minimum = rounded(n ? milliseconds(sorted[0]) : 0, base_decimals);
    const double maximum = n ? milliseconds(sorted[n - 1]) : 0;
    // The graph gets two decimals whatever the column width, so the maximum and the percentiles
    // are kept twice, once for the graph and once for the text.
    row.maximum = round_half_up(maximum / 1000.0, 2);
    row.text_maximum = rounded(maximum, base_decimals);
    for (unsigned p : settings_.percentiles) {
        const double ms = stat_percentile(sorted, n, p, settings_.exact_percentiles);
        row.percentiles.push_back(round_half_up(ms / 1000.0, 2));
        row.text_percentiles.push_back(rounded(ms, base_decimals));
    }
    // Holds the decimals for values below the threshold; write_response_row takes one off for
    // larger values by itself.
    row.decimals = base_decimals;
    return row;
}

// Writes three lines whose gaps follow from column width and percentile count, so a change to the
// spacing in write_response_row has to be made here too.
void TextReports::write_response_header(bool summary) {
    const int w = column_width();
    const std::size_t n = settings_.percentiles.size();
    const std::string sp1(w == 7 ? 3 : 2, ' '), sp2(w == 7 ? 4 : 3, ' ');
    // Half of the space left over when PERCENTILES is centred on its columns: five at width 6 give
    // (35 - 10) / 2 = 12 blanks. One percentile at width 7 would give (8 - 10) / 2, a negative
    // length, so it has a fixed 3. The casts keep the subtraction signed.
    const std::string p =
        n == 1 ? std::string(3, ' ')
               : std::string(static_cast<std::size_t>((static_cast<int>(w + 1) * static_cast<int>(n) - 10) / 2), ' ');
    const std::string before = n == 1 ? p : p + std::string(sp1.size() - 1, ' ');
    const std::string after = p + (n == 12 ? "" : " ");
    const int tail = 4 - static_cast<int>(sp1.size());
    if (summary || settings_.suppress_rows)
        line("             %s", "NUM");
    else
        line("%s   %s", "COMMAND ID", "NUM");
    line("%s%s%s%s", sp1.c_str(), "MEAN", sp1.c_str(), "ST DEV   MIN");
    put(before + "PERCENTILES" + after);
    line("%*s%s\n", tail, " ", "MAX");
    put(summary || settings_.suppress_rows ? "             ---" : "----------   ---");
    line("%s----%s------   ---", sp1.c_str(), sp1.c_str());
    put(before + "-----------" + after);
    line("%*s---\n", tail, " ");
    line("                %s    %s      %s%*s ", sp1.c_str(), sp1.c_str(), sp1.c_str(), w, " ");
    // Matches the two extra blanks write_response_row puts before a single percentile.
    if (n == 1) put("  ");
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned v = settings_.percentiles[i];
        // Digits and blanks come to three characters for any number up to 100: 9 gets a blank in
        // front and one behind, 90 one behind, 100 none. The suffixes then stay above their
        // columns.
        if (v < 10) put(" ");
        line("%1u%s", v, percentile_suffix(v));
        if (i + 1 < n) {
            line("%*s", static_cast<int>(sp2.size()) - 1, " ");
            if (v < 100) put(" ");
        }
    }
    put("\n");
}

void TextReports::write_response_row(const ResponseRowFigures &row) {
    const int w = column_width();
    // Tests the rounded value, not the original one: a mean of 999.9996 s was rounded to 1000.000
    // and is printed as 1000.00, which still fits in 7 characters.
    auto value = [&](double s) {
        return format_seconds(s, s >= kDecimalLossSeconds ? row.decimals - 1 : row.decimals, w);
    };
    line("%-10s %5u %s %s %s ", row.label.c_str(), row.count, value(row.mean).c_str(), value(row.stddev).c_str(),
         value(row.minimum).c_str());
    // Two blanks on either side widen a single 7-character percentile to 11, the length of the
    // word PERCENTILES above it.
    if (row.text_percentiles.size() == 1) put("  ");
    for (double p : row.text_percentiles) put(value(p) + " ");
    if (row.text_percentiles.size() == 1) put("  ");
    put(value(row.text_maximum) + "\n");
}

// Records with the same command id must stand together, since one row is made from each adjacent
// run. In the response kind the listing replaces the table. For a summary table the loop over runs
// is skipped, and the TOTAL code writes its one row.
void TextReports::write_reports(ResponseRecord *records, std::size_t count, char table, char letter,
                                std::size_t /*other_count*/) {
    if (count == 0) return;  // an empty side writes no table
    if (settings_.response_kind) {
        write_listing(records, count, table);
        return;
    }
    break_page_if(reserve_, table, letter, records, false);
    // The flag lasts as long as the object, so later tables add graph rows without announcing the
    // columns again.
    if (!columns_written_ && graph_) {
        graph_->performance_columns();
        columns_written_ = true;
    }
    const bool summary = letter != 0;
    write_response_header(summary);
    if (!summary) {
        for (std::size_t i = 0; i < count;) {
            const std::size_t run = count_same_command(records + i, count - i);
            // The driver's sort leaves each run in response-time order.
            if (!std::is_sorted(records + i, records + i + run, by_response))
                std::stable_sort(records + i, records + i + run, by_response);
            // Asks for two lines so that a row does not take the last line of the page. The
            // current record is passed along because the repeated head and identity line are built
            // from it.
            if (!settings_.suppress_rows && lines_left_ < 2) continue_on_new_page(table, letter, records + i, false);
            // Computed even when rows are suppressed, because the graph still receives them.
            ResponseRowFigures row =
                response_figures(records + i, run, collected_.command_ids.text(records[i].command_id));
            if (!settings_.suppress_rows) write_response_row(row);
            if (graph_) graph_->performance_row(row);
            i += run;
        }
    }
    // The TOTAL row needs only the response times in order: they are
    // sorted apart from the records, which keep the order the driver gave.
    total_times_.resize(count);
    // The vector is a member, so its memory is used again from table to table. Sorting is skipped
    // when the times are already in order, as with a single command id.
    for (std::size_t i = 0; i < count; ++i) total_times_[i] = records[i].response_time;
    if (!std::is_sorted(total_times_.begin(), total_times_.end())) radix_sort_values(total_times_);
    // In a summary table the row has a blank label and is not flagged as a total.
    ResponseRowFigures total = time_figures(total_times_.data(), count, summary ? "" : "TOTAL");
    total.total = !summary;
    // The dash line and the TOTAL row need room as one row does.
    if (!summary && lines_left_ < (settings_.suppress_rows ? 2 : 3))
        continue_on_new_page(table, letter, records, false);
    if (!summary && !settings_.suppress_rows) {
        const char *dash = column_width() == 7 ? "-------" : "------";
        // The text up to the first dash group is 17 characters long, the same as label and count
        // in a row, and the groups are as wide as the figures below them.
        line("           ----- %s %s %s ", dash, dash, dash);
        for (std::size_t i = 0; i < settings_.percentiles.size(); ++i) line("%s ", dash);
        line("%s\n", dash);
    }
    // Written even with rows suppressed; it is then the table's one line of figures.
    write_response_row(total);
    if (graph_) {
        // A copy, because the graph wants the label TOTAL and the flag in summary tables too,
        // where the text row has neither.
        ResponseRowFigures graph_total = total;
        graph_total.label = "TOTAL";
        graph_total.total = true;
        graph_->performance_row(graph_total);
        graph_->performance_total_done();
    }
}

// The cases with a zero count are set directly, which avoids dividing by zero when both are zero
// and gives exactly 100 or 0 otherwise.
StatusRowFigures TextReports::status_figures(uint32_t expected, uint32_t unexpected, std::string label) {
    StatusRowFigures row;
    row.label = std::move(label);
    row.expected = expected;
    row.unexpected = unexpected;
    // Widened before adding, so two large 32-bit counts cannot wrap around.
    const uint64_t total = uint64_t{expected} + unexpected;
    if (unexpected == 0) {
        row.expected_percent = total ? 100.0 : 0.0;
        row.unexpected_percent = 0.0;
    } else if (expected == 0) {
        row.expected_percent = 0.0;
        row.unexpected_percent = 100.0;
    } else {
        // Rounding can hide a small share: 9999 expected and 1 unexpected give 99.99 and 0.01
        // percent, shown as 100.0 and 0.0.
        row.expected_percent = round_half_up(expected * 100.0 / static_cast<double>(total), 1);
        row.unexpected_percent = round_half_up(unexpected * 100.0 / static_cast<double>(total), 1);
    }
    return row;
}

// Both forms of the first line are 16 characters long, so the columns to the right do not move
// when COMMAND ID is left out.
void TextReports::write_status_header(bool summary) {
    if (summary || settings_.suppress_rows)
        line("            %s ", "NUM");
    else
        line("%s  %s ", "COMMAND ID", "NUM");
    line("  %s\n", "EXPECTED  UNEXPECTED  % EXPECTED  % UNEXPECTED");
    put(summary || settings_.suppress_rows ? "           -----" : "---------- -----");
    put("  --------  ----------  ----------  ------------\n");
}

void TextReports::write_status_row(const StatusRowFigures &row) {
    line("%-10s %5u  %7u   %9u   %8.1f%%   %10.1f%%\n", row.label.c_str(), row.expected + row.unexpected, row.expected,
         row.unexpected, row.expected_percent, row.unexpected_percent);
}

// Merges two lists into one row per command id. Both must be grouped by command id and ordered by
// its rank; otherwise an id present on both sides could end up in two rows.
void TextReports::write_status_tables(const ResponseRecord *expected, const ResponseRecord *unexpected, std::size_t en,
                                      std::size_t un, char letter) {
    if (en == 0 && un == 0) return;
    // Either side may be empty, so the group's identity comes from the first one that has a
    // record.
    const ResponseRecord *first = en ? expected : unexpected;
    break_page_if(reserve_, 'S', letter, first, true);
    const bool summary = letter != 0;
    write_status_header(summary);
    if (summary) {
        StatusRowFigures row = status_figures(static_cast<uint32_t>(en), static_cast<uint32_t>(un), "    ");
        // With failures_only, a group without unexpected responses keeps its title and header but
        // gets no row, in the text or in the graph.
        if (!(settings_.failures_only && un == 0)) write_status_row(row);
        if (graph_ && !(settings_.failures_only && un == 0)) {
            if (letter == 'a') row.label = "TOTAL";
            graph_->status_row(row);
        }
        if (older_form()) put("\n");
        return;
    }
    const auto &ids = collected_.command_ids;
    std::size_t ei = 0, ui = 0;
    // With ids A and B expected and B and C unexpected, the passes give A from the first list, B
    // from both and C from the second. A pass takes at least one run, so the loop moves forward.
    while (ei < en || ui < un) {
        std::size_t er = 0, ur = 0;
        if (ei < en && ui < un && expected[ei].command_id == unexpected[ui].command_id) {
            er = count_same_command(expected + ei, en - ei);
            ur = count_same_command(unexpected + ui, un - ui);
        } else if (ui >= un || (ei < en && ids.rank(expected[ei].command_id) < ids.rank(unexpected[ui].command_id))) {
            er = count_same_command(expected + ei, en - ei);
        } else {
            ur = count_same_command(unexpected + ui, un - ui);
        }
        const ResponseRecord &head = er ? expected[ei] : unexpected[ui];
        StatusRowFigures row =
            status_figures(static_cast<uint32_t>(er), static_cast<uint32_t>(ur), ids.text(head.command_id));
        // Leaves out the row but not its counts: the TOTAL row is made from the full en and un.
        if (!(settings_.failures_only && ur == 0)) {
            if (!settings_.suppress_rows && lines_left_ < 2) continue_on_new_page('S', 0, &head, true);
            if (!settings_.suppress_rows) write_status_row(row);
            if (graph_) graph_->status_row(row);
        }
        ei += er;
        ui += ur;
    }
    if (lines_left_ < (settings_.suppress_rows ? 2 : 3)) continue_on_new_page('S', 0, first, true);
    if (!settings_.suppress_rows) {
        put("           -----  --------  ----------  ");
        put("----------  ------------\n");
    }
    StatusRowFigures total = status_figures(static_cast<uint32_t>(en), static_cast<uint32_t>(un), "TOTAL");
    total.total = true;
    // The count gets six digits here against five in a normal row, yet ends in the same column: 9
    // + 1 + 6 is 16, as is 10 + 1 + 5.
    line("%s    ", "TOTAL");
    line(" %6u  %7u   %9u   %8.1f%%   %10.1f%%\n", total.expected + total.unexpected, total.expected, total.unexpected,
         total.expected_percent, total.unexpected_percent);
    if (older_form()) put("\n");
    if (graph_) {
        // With a breakdown the graph's total row stands for one group, so it carries that group's
        // label, or an empty one for a client.
        if (!settings_.breakdown.empty()) {
            const char key = settings_.breakdown[0];
            total.label = key == 'c' ? "" : identity_label(key, *first);
        }
        graph_->status_row(total);
        // Without a breakdown this table completes the status data. With one, more groups may
        // follow, and the end is left to close_status_graph.
        if (settings_.breakdown.empty()) graph_->status_done();
    }
}

// To be called after the last group of a breakdown; without a breakdown, write_status_tables has
// already ended the status data itself.
void TextReports::close_status_graph() {
    if (graph_) graph_->status_done();
}

// Has its own page counter and separates pages by blank lines, not by a form feed. With the
// heading "NONE" neither the page line nor its blank lines are written.
void TextReports::write_transaction_head(char table) {
    if (settings_.heading != "NONE") {
        put(std::string(transaction_page_ == 1 ? "\n" : "\n\n") + padded(settings_.heading, 66));
        line(" %s: %4d \n\n", "Page", transaction_page_);
    }
    ++transaction_page_;
    line("%25s %s\n", " ", "TRANSACTION REPORT");
    if (settings_.merged)
        line("%4s %s,", " ", "Expected and Unexpected Responses");
    else
        line("%10s %s,", " ", table == 'F' ? "Unexpected Responses" : "Expected Responses");
    line(" %s\n\n", "RESPONSE Times in Milliseconds");
    if (!settings_.no_parameters) {
        put("Report Parameters:");
        for (const std::string &p : settings_.parameters) line(" %s", p.c_str());
        put("\n\n");
    }
    new_page_ = false;
}

void TextReports::write_listing(const ResponseRecord *records, std::size_t count, char table) {
    const auto &ids = collected_.command_ids;
    // Fixed at the start, so the whole first listing goes to the graph and later listings, such as
    // one for the other kind of response, do not.
    const bool graph_on = graph_ && !listing_done_;
    if (settings_.field_separated) {
        const bool csv = settings_.separator == "CSV";
        // Points into the settings string, which stays valid because the settings outlive this
        // object.
        const char *sep = csv ? "," : settings_.separator.c_str();
        if (!csv_header_done_ && !settings_.no_parameters) {
            if (csv) {
                line("\"%s\"%s\"%s\"%s\"%s\"%s\"%s\"", "COMMAND_ID", ",", "ENDING_TS", ",", "RESPONSE", ",", "S");
                line("%s\"%s\"%s\"%s\"%s\"%s\"\n", ",", "USER", ",", "CLIENT", ",", "TASK_NAME");
            } else {
                line("%s%s%s%s%s%s%s%s%s%s%s%s%s\n", "COMMAND_ID", sep, "ENDING_TS", sep, "RESPONSE", sep, "S", sep,
                     "USER", sep, "CLIENT", sep, "TASK_NAME");
            }
        }
        // Set even when no_parameters kept the header line out; later listings go on with bare
        // data lines.
        csv_header_done_ = true;
        for (std::size_t i = 0; i < count; ++i) {
            const ResponseRecord &r = records[i];
            const std::string client = collected_.client_label(r);
            const std::string task(collected_.tasks.name(r.task));
            const std::string &id = ids.text(r.command_id);
            // In CSV form the text fields and the outcome character are quoted and the numbers are
            // bare. With another separator nothing is quoted.
            if (csv)
                line("\"%s\"%s%d%s%d%s\"%c\"%s%d%s\"%s\"%s\"%s\"\n", id.c_str(), ",", r.end_time, ",", r.response_time,
                     ",", r.outcome, ",", static_cast<int>(r.user), ",", client.c_str(), ",", task.c_str());
            else
                line("%s%s%d%s%d%s%c%s%d%s%s%s%s\n", id.c_str(), sep, r.end_time, sep, r.response_time, sep, r.outcome,
                     sep, static_cast<int>(r.user), sep, client.c_str(), sep, task.c_str());
            if (graph_on) {
                graph_->response_block(r, task, id, ids.rank(r.command_id), collected_.user_names.label(r.user), true);
                // Starts at -1, so that the largest rank plus 1, passed on at the end, is a count
                // of ranks starting from 0.
                largest_rank_ = std::max(largest_rank_, ids.rank(r.command_id));
            }
        }
    } else {
        // Writes straight to out_, so these two lines are not taken from lines_left_.
        auto column_header = [&] {
            std::fprintf(out_, "%s %s %s %s %s                 %s\n", "COMMAND_ID", "ENDING_TS", "RESPONSE", "S",
                         "USER", "TASK_NAME");
            std::fprintf(out_, "---------- --------- -------- - ---- %s\n",
                         "------------------------------------------");
        };
        if (new_page_ || lines_left_ < reserve_) {
            // A fresh page has nothing to fill up. Otherwise blank lines complete the old page
            // before the count is set anew.
            if (!new_page_) put(std::string(static_cast<std::size_t>(std::max<int64_t>(lines_left_, 0)), '\n'));
            lines_left_ = settings_.lines_per_page;
            write_transaction_head(table);
        } else {
            put("\n\n");
            if (table == 'F') {
                line("%10s %s,", " ", "Unexpected Responses");
                line(" %s\n\n", "RESPONSE Times in Milliseconds");
            }
        }
        column_header();
        for (std::size_t i = 0; i < count; ++i) {
            const ResponseRecord &r = records[i];
            // Unlike the tables, a listing repeats its column header on a continued page.
            if (lines_left_ < 2) {
                put(std::string(static_cast<std::size_t>(std::max<int64_t>(lines_left_, 0)), '\n'));
                lines_left_ = settings_.lines_per_page;
                write_transaction_head(table);
                column_header();
            }
            const std::string task(collected_.tasks.name(r.task));
            const std::string &id = ids.text(r.command_id);
            // The precision cuts the task name at 39 characters, which keeps the line to a fixed
            // length; the graph gets the full name.
            line("%-10s %9d %8d %c %4d %-39.39s\n", id.c_str(), r.end_time, r.response_time, r.outcome,
                 static_cast<int>(r.user), task.c_str());
            if (graph_on) {
                graph_->response_block(r, task, id, ids.rank(r.command_id), collected_.user_names.label(r.user), false);
                largest_rank_ = std::max(largest_rank_, ids.rank(r.command_id));
            }
        }
    }
    if (graph_on) {
        // Runs once, after the last record of the first listing, when the largest rank is known.
        graph_->response_listing_done(largest_rank_ + 1);
        listing_done_ = true;
    }
}
