// The text report of resprep: paged fixed-width RESPONSE TIME REPORT and
// RESPONSE QUALIFICATION REPORT tables, the TRANSACTION REPORT and the
// field-separated listing, each row followed by its graph data rows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "reports/resprep/response_collection.h"

// The figures of one response time row, as both the text and the graph use them.
struct ResponseRowFigures {
    std::string label;  // command id, "TOTAL", or "" in summary tables
    uint32_t count = 0;
    double mean = 0, stddev = 0, minimum = 0;  // seconds, rounded as printed
    double maximum = 0;                        // seconds, rounded to 2 decimals (graph)
    std::vector<double> percentiles;           // seconds, rounded to 2 decimals (graph)
    double text_maximum = 0;                   // the same rounded to the printed decimals
    std::vector<double> text_percentiles;
    int decimals = 2;  // printed decimals below 1,000,000 ms
    bool total = false;
};

struct StatusRowFigures {
    std::string label;
    uint32_t expected = 0, unexpected = 0;
    double expected_percent = 0, unexpected_percent = 0;  // rounded to 1 decimal
    bool total = false;                                   // the row that ends a command-id table
};

// The graph data file's row writers (owned by the driver's graph module).
// The writer opens the file on its first call while the graph file is
// wanted, and ignores calls once it is closed.
class GraphRows {
public:
    virtual ~GraphRows() = default;
    // True while the file is open or may still be opened.
    virtual bool wanted() const = 0;
    virtual void performance_columns() = 0;  // once, before the first response time table
    virtual void performance_row(const ResponseRowFigures &row) = 0;
    virtual void performance_total_done() = 0;  // patch the ARRAY count
    virtual void status_row(const StatusRowFigures &row) = 0;
    virtual void status_done() = 0;  // patch the count and close
    virtual void response_block(const ResponseRecord &record, const std::string &task, const std::string &command_id,
                                int32_t rank, const std::string &user_label, bool field_separated) = 0;
    // After the first listing: the largest command-id rank written plus 1.
    virtual void response_listing_done(int32_t rank_count) = 0;
};

struct TextReportSettings {
    std::vector<unsigned> percentiles{50, 70, 80, 90, 95};
    bool wide = false;               // -W
    bool exact_percentiles = false;  // -n
    bool suppress_rows = false;      // -S
    bool no_parameters = false;      // -r
    bool field_separated = false;    // -x
    std::string separator = "CSV";   // -f
    bool failures_only = false;
    bool response_kind = false, merged = false;
    bool expected_tables = true, unexpected_tables = false;
    int timing_index = 4;
    int release_major = 5;  // 1: the older page layout (-C 1)
    int64_t lines_per_page = 1305709;
    std::string heading;                  // page heading ("NONE": none)
    std::vector<std::string> parameters;  // the arguments after the kind word
    std::string breakdown;                // the breakdown letters
};

class TextReports {
public:
    TextReports(std::FILE *out, const TextReportSettings &settings, const ResponseCollector &collected,
                GraphRows *graph);
    void set_page_reserve(int lines) { reserve_ = lines; }
    void reset_page() { lines_left_ = settings_.lines_per_page; }

    // One response time table, or in the response kind the listing. Each
    // run of one command id is expected in response-time order (a run that
    // is not is sorted in place); the TOTAL row sorts only a copy of the
    // times, so the records keep their order.
    void write_reports(ResponseRecord *records, std::size_t count, char table, char letter, std::size_t other_count);
    void write_status_tables(const ResponseRecord *expected, const ResponseRecord *unexpected,
                             std::size_t expected_count, std::size_t unexpected_count, char letter);
    void close_status_graph();

    // A row's figures computed from records sorted by response time.
    ResponseRowFigures response_figures(const ResponseRecord *sorted, std::size_t n, std::string label) const;
    // The same from bare response times in ascending order.
    ResponseRowFigures time_figures(const int32_t *sorted, std::size_t n, std::string label) const;
    static StatusRowFigures status_figures(uint32_t expected, uint32_t unexpected, std::string label);
    int column_width() const;

private:
    void line(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void put(const std::string &text);
    void break_page_if(int64_t needed, char table, char letter, const ResponseRecord *first, bool status);
    void continue_on_new_page(char table, char letter, const ResponseRecord *first, bool status);
    void start_page_part(bool no_room, bool inside_table, char table, char letter, const ResponseRecord *first,
                         bool status);
    void write_page_head(char table, char letter, const ResponseRecord *first, bool status);
    void write_title(char table, char letter, const ResponseRecord *first, bool status);
    void write_identity(const ResponseRecord &first, bool continued);
    void write_response_header(bool summary);
    void write_response_row(const ResponseRowFigures &row);
    void write_status_header(bool summary);
    void write_status_row(const StatusRowFigures &row);
    void write_listing(const ResponseRecord *records, std::size_t count, char table);
    void write_transaction_head(char table);
    std::string identity_label(char key, const ResponseRecord &record) const;
    template <class T>
    ResponseRowFigures figures_of(const T *sorted, std::size_t n, std::string label) const;
    std::string format_seconds(double seconds, int decimals, int width) const;
    bool older_form() const { return settings_.release_major == 1; }

    std::FILE *out_;
    const TextReportSettings &settings_;
    const ResponseCollector &collected_;
    GraphRows *graph_;
    int64_t lines_left_;
    int reserve_ = 7;
    bool new_page_ = true;
    int page_ = 1, transaction_page_ = 1;
    bool columns_written_ = false;
    bool listing_done_ = false;
    bool csv_header_done_ = false;
    int32_t largest_rank_ = -1;
    std::vector<int32_t> total_times_;  // working room of the TOTAL rows
};
