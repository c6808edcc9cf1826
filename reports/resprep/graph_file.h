// The graph data file (.grp) of resprep: its name, its header per report
// kind, the PERFORMANCE column block and the PERFORMANCE, STATUS and
// RESPONSE rows that the text report hands over, and the count lines
// written as "1000000000" and patched in place once the count is known.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "reports/resprep/resprep_options.h"
#include "reports/resprep/text_reports.h"

// The file name for the report kind and output path: the kind's default
// ("transactio.grp", "result.grp", "performanc.grp") for "stdout", else
// the path with a final ".out" made ".grp" or ".grp" appended.
std::string graph_file_name(ReportKind kind, std::string_view output_path);

// Percentile label suffix: "st", "nd", "rd", "th" (11 to 19 take "th").
const char *percentile_suffix(unsigned p);

// Units of a value already rounded to the decimals shown (1/`scale`), exact
// for the rounded value: 1.13 (stored as 1.1299...) gives 113 hundredths.
int32_t graph_units(double rounded, int scale);

// The writer over resprep_settings(). The file is created by the first row
// (or the column block) while the settings' graph-file-wanted flag is on;
// the flag is then cleared. Failure to create it is error 393 and the
// fatal end.
class GraphFile : public GraphRows {
public:
    ~GraphFile() override;
    bool wanted() const override;
    void performance_columns() override;
    void performance_row(const ResponseRowFigures &row) override;
    void performance_total_done() override;
    void status_row(const StatusRowFigures &row) override;
    void status_done() override;
    void response_block(const ResponseRecord &record, const std::string &task, const std::string &command_id,
                        int32_t rank, const std::string &user_label, bool field_separated) override;
    void response_listing_done(int32_t largest_rank) override;

    bool is_open() const { return file_ != nullptr; }
    uint32_t rows() const { return rows_; }
    void close();

private:
    bool open();
    void write_header();
    void overwrite_at(long offset, const char *text);

    std::FILE *file_ = nullptr;
    long count_offset_ = -1;     // the count line, -1 until written
    uint32_t rows_ = 0;          // data rows or blocks written
    int32_t largest_rank_ = -1;  // RESPONSE: the largest command-id rank written
};
