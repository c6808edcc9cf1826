// Statistics of resprep's response tables (mean, population deviation,
// percentiles, the half-up rounding of printed values) and the report
// driver that marks, sorts and walks the response arrays group by group.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reports/resprep/response_collection.h"

class TextReports;

double stat_mean(const ResponseRecord *records, std::size_t n);
// Population deviation; a negative variance is warning 242 and 0.
double stat_stddev(const ResponseRecord *records, std::size_t n, double mean);
// records sorted by response time; p in percent; exact: the -n switch.
double stat_percentile(const ResponseRecord *records, std::size_t n, unsigned p, bool exact);
// The same over bare response times (milliseconds), sorted for percentiles.
double stat_mean(const int32_t *times, std::size_t n);
double stat_stddev(const int32_t *times, std::size_t n, double mean);
double stat_percentile(const int32_t *times, std::size_t n, unsigned p, bool exact);
// x rounded half up to `decimals` (the caller prints or truncates it).
double round_half_up(double x, int decimals);

std::size_t count_same_command(const ResponseRecord *records, std::size_t n);

// What the driver reads of the options.
struct DriverSettings {
    std::string breakdown;  // up to three of c, t, u
    bool response_kind = false;
    bool expected_tables = true, unexpected_tables = false, status_report = false;
    bool merge = false;               // -M MERGE
    bool failures_only = false;       // -F, q letter f
    bool ignore_command_ids = false;  // -I
};

// The sort order chosen once for the run.
class RecordOrder {
public:
    RecordOrder(const DriverSettings &settings, const CommandIdTable &ids, const TaskList &tasks, int log_version);
    bool presorted() const { return presorted_; }
    int levels() const { return levels_; }
    // Negative, 0, positive; grouping mode stops after the breakdown keys.
    int compare(const ResponseRecord &a, const ResponseRecord &b, bool grouping) const;
    int compare_presorted(const ResponseRecord &a, const ResponseRecord &b) const;
    // Stable sorts; a range already in order is left untouched.
    void sort(ResponseArray::iterator first, ResponseArray::iterator last) const;
    void sort_presorted(ResponseArray::iterator first, ResponseArray::iterator last) const;
    std::size_t group_length(const ResponseRecord *records, std::size_t n, int level) const;

private:
    // What a record is sorted by, most significant first.
    enum class Field : uint8_t { Client, Task, User, Rank, EndTime, ResponseTime };
    int compare_key(char key, const ResponseRecord &a, const ResponseRecord &b) const;
    int compare_tail(const ResponseRecord &a, const ResponseRecord &b) const;
    // The packed-key sort by `fields`; false (nothing moved) when the
    // fields' value ranges do not fit one 64-bit key with the position.
    bool sort_by_keys(ResponseRecord *records, std::size_t n, const std::vector<Field> &fields) const;
    // Ranks by command-id index and places by task-list offset, brought up
    // to date with the tables before a key sort.
    void refresh_places() const;
    std::vector<Field> fields_;            // the comparator's fields
    std::vector<Field> presorted_fields_;  // compare_presorted's fields
    mutable std::vector<int32_t> ranks_;
    mutable std::vector<uint32_t> task_places_;
    mutable std::size_t task_count_ = 0;
    const DriverSettings &settings_;
    const CommandIdTable &ids_;
    const TaskList &tasks_;
    std::string keys_;  // the comparator's key order
    int levels_ = 0;
    bool presorted_ = false;
};

void merge_test_cases(ResponseArray &expected, ResponseArray &unexpected, ResponseArray &testcases);
ResponseArray drop_outcome(const ResponseRecord *records, std::size_t n, char letter);

// Marks, merges, sorts and walks the arrays, writing the tables through
// `reports`; progress rises from 70 to 100.
void report_driver(const DriverSettings &settings, ResponseCollector &collected, TextReports &reports);
