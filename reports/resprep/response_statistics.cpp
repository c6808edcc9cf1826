// Response statistics (mean, population deviation, interpolated
// percentiles, half-up rounding) and the report driver's sort and
// group-by-group walk over the response arrays.
#include "reports/resprep/response_statistics.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "reports/common/progress.h"
#include "reports/common/report_messages.h"
#include "reports/resprep/radix_sort.h"
#include "reports/resprep/text_reports.h"

namespace {

// The statistics read response times through time(i), i from 0 to n - 1,
// so that records and bare times give the same sums in the same order.
template <class Time>
double mean_of(std::size_t n, Time time) {
    if (n == 0) return 0;
    // Summing in double keeps many large times from overflowing an int32_t; each time is exact as
    // a double. The empty case has already returned 0, so the division below cannot be 0/0.
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += time(i);
    return sum / static_cast<double>(n);
}

// Divides by n, not n - 1, so a single record gives 0. The mean is passed in, not recomputed, and
// must be the mean of these same n times. Times 2, 4 and 6 with mean 4 give squares 4 + 0 + 4, a
// variance of 8/3 and a result of about 1.63.
template <class Time>
double stddev_of(std::size_t n, double mean, Time time) {
    if (n == 0) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double d = time(i) - mean;
        sum += d * d;
    }
    double variance = sum / static_cast<double>(n);
    if (variance < 0) {
        msg_warning(242);
        return 0;
    }
    return std::sqrt(variance);
}

// Needs the times in ascending order, as it reads one or two positions and does not sort. For n =
// 5 and p = 90, scaled is 4 * 90 = 360, so i = 3 and c = 60: the result is time(3) plus 60% of the
// step to time(4). With exact set, time(3) is returned as it stands.
template <class Time>
double percentile_of(std::size_t n, unsigned p, bool exact, Time time) {
    if (n == 0) return 0;
    // Position and fraction come from integer arithmetic, so a percentile that falls exactly on a
    // record has c == 0 with no floating-point error. n - 1 cannot wrap, because n == 0 has
    // returned.
    const uint64_t scaled = static_cast<uint64_t>(n - 1) * p;
    const uint64_t c = scaled % 100;
    // The limit keeps a p above 100 on the last record.
    const uint64_t i = std::min<uint64_t>(scaled / 100, n - 1);
    const double at = time(i);
    if (c == 0 || exact || i + 1 >= n) return at;
    return at + static_cast<double>(c) * (time(i + 1) - at) / 100.0;
}

}  // namespace

double stat_mean(const ResponseRecord *records, std::size_t n) {
    return mean_of(n, [records](std::size_t i) { return records[i].response_time; });
}

double stat_stddev(const ResponseRecord *records, std::size_t n, double mean) {
    return stddev_of(n, mean, [records](std::size_t i) { return records[i].response_time; });
}

double stat_percentile(const ResponseRecord *records, std::size_t n, unsigned p, bool exact) {
    return percentile_of(n, p, exact, [records](std::size_t i) { return records[i].response_time; });
}

double stat_mean(const int32_t *times, std::size_t n) {
    return mean_of(n, [times](std::size_t i) { return times[i]; });
}

double stat_stddev(const int32_t *times, std::size_t n, double mean) {
    return stddev_of(n, mean, [times](std::size_t i) { return times[i]; });
}

double stat_percentile(const int32_t *times, std::size_t n, unsigned p, bool exact) {
    return percentile_of(n, p, exact, [times](std::size_t i) { return times[i]; });
}

// Does not round by itself: it lifts x by half a unit of the last place when the dropped part is
// at least one half, so that output cut or rounded to that many decimals comes out half-up. With
// no decimals 2.5 becomes 3.0 and 2.7 becomes 3.2, while 2.4 stays as it is. With one decimal,
// 1.25 becomes about 1.30.
double round_half_up(double x, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const double y = x * scale;
    if (std::floor(y) <= y - 0.5) x += 0.5 / scale;
    return x;
}

// Measures the leading run only, so the records must already be ordered by command id for the run
// to hold each record of that command. For n == 0 the bound is tested first and records[0] is not
// read.
std::size_t count_same_command(const ResponseRecord *records, std::size_t n) {
    std::size_t i = 0;
    while (i < n && records[i].command_id == records[0].command_id) ++i;
    return i;
}

namespace {

// Takes 64 bits so that callers can subtract two 32-bit values without overflow; they widen one
// operand before the subtraction.
int sign(int64_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// The comparator's key order for the breakdown letters.
std::string key_order(const std::string &b) {
    // One or two letters are completed to a full order of three keys: "c" gives "cut" and "tc"
    // gives "tcu". A first letter other than c or t counts as u. The comparator uses as many of
    // these keys as the breakdown has letters.
    if (b.empty()) return "";
    const char second = b.size() > 1 ? b[1] : 0;
    switch (b[0]) {
    case 'c': return second == 't' ? "ctu" : "cut";
    case 't': return second == 'c' ? "tcu" : "tuc";
    default: return second == 'c' ? "uct" : "utc";
    }
}

}  // namespace

RecordOrder::RecordOrder(const DriverSettings &settings, const CommandIdTable &ids, const TaskList &tasks,
                         int log_version)
    : settings_(settings),
      ids_(ids),
      tasks_(tasks),
      keys_(key_order(settings.breakdown)),
      levels_(static_cast<int>(settings.breakdown.size())) {
    // True for breakdowns such as "u" and "ut" on logs before version 5. The arrays are then taken
    // as already grouped in the order they were collected: the driver skips the sort of the whole
    // arrays and sorts inside each group as it reaches it.
    presorted_ = log_version < 5 && !settings.breakdown.empty() && settings.breakdown[0] == 'u' &&
                 !(settings.breakdown.size() > 1 && settings.breakdown[1] == 'c');
    // These fields must name the same keys in the same order as compare() does, since sort() picks
    // either the packed keys or the comparator by the length of the range and both must give one
    // order.
    for (int i = 0; i < levels_; ++i)
        fields_.push_back(keys_[i] == 'c' ? Field::Client : keys_[i] == 't' ? Field::Task : Field::User);
    if (!settings.ignore_command_ids) fields_.push_back(Field::Rank);
    fields_.push_back(settings.response_kind ? Field::EndTime : Field::ResponseTime);
    // Counterpart of compare_presorted(): the command rank is left out only for the response kind
    // with command ids ignored. A change to one needs the same change in the other.
    if (!settings.response_kind || !settings.ignore_command_ids) presorted_fields_.push_back(Field::Rank);
    presorted_fields_.push_back(settings.response_kind ? Field::EndTime : Field::ResponseTime);
}

int RecordOrder::compare_key(char key, const ResponseRecord &a, const ResponseRecord &b) const {
    switch (key) {
    case 'c': return sign(client_key(a) - client_key(b));
    // Compares names, not offsets, because offsets follow the order in which tasks were added to
    // the list.
    case 't': {
        int c = tasks_.name(a.task).compare(tasks_.name(b.task));
        return sign(c);
    }
    default: return sign(int64_t{a.user} - b.user);
    }
}

// Orders records inside one breakdown group. The command id is an index into the table, so its
// rank is looked up to get the sorted order of the texts.
int RecordOrder::compare_tail(const ResponseRecord &a, const ResponseRecord &b) const {
    if (!settings_.ignore_command_ids) {
        int c = sign(int64_t{ids_.rank(a.command_id)} - ids_.rank(b.command_id));
        if (c) return c;
    }
    return settings_.response_kind ? sign(int64_t{a.end_time} - b.end_time)
                                   : sign(int64_t{a.response_time} - b.response_time);
}

// With grouping set, 0 means that both records belong to the same breakdown group, whatever their
// command or time. The driver uses this to pair expected groups with unexpected ones.
int RecordOrder::compare(const ResponseRecord &a, const ResponseRecord &b, bool grouping) const {
    for (int i = 0; i < levels_; ++i)
        if (int c = compare_key(keys_[i], a, b)) return c;
    return grouping ? 0 : compare_tail(a, b);
}

// Leaves the breakdown keys out, so it is meant for records of a single group. Unlike
// compare_tail(), it ranks by command even when command ids are ignored, except for the response
// kind.
int RecordOrder::compare_presorted(const ResponseRecord &a, const ResponseRecord &b) const {
    if (settings_.response_kind) return compare_tail(a, b);
    if (int c = sign(int64_t{ids_.rank(a.command_id)} - ids_.rank(b.command_id))) return c;
    return sign(int64_t{a.response_time} - b.response_time);
}

// Sorting by packed keys. The comparators look a record's task name and
// command-id rank up on every comparison; here each record's fields are
// turned once into small unsigned numbers that keep the comparator's order
// (the value less the smallest one, a task's place among the task names in
// byte order), packed most significant first above the record's position,
// and radix sorted on the packed fields alone. Records with equal fields
// keep their order, so this is the stable sort the comparator defines. A
// range already in order (such as a group sorted again for its status
// table) is found so by one look at the keys and not moved.
void RecordOrder::refresh_places() const {
    // The size serves as the sign of change: adding an id re-ranks the others, so a new size means
    // that the whole copy has to be rebuilt.
    if (ranks_.size() != ids_.size()) {
        ranks_.resize(ids_.size());
        for (std::size_t i = 0; i < ranks_.size(); ++i) ranks_[i] = ids_.rank(static_cast<int32_t>(i));
    }
    if (task_count_ != tasks_.count()) {
        task_count_ = tasks_.count();
        std::vector<uint32_t> offsets = tasks_.all_offsets();
        std::sort(offsets.begin(), offsets.end(),
                  [this](uint32_t a, uint32_t b) { return tasks_.name(a) < tasks_.name(b); });
        // Indexed directly by byte offset, hence sized to the largest offset plus one; the slots
        // between names stay 0 and are not offsets of a task. With "pay" at offset 0 and "add" at
        // offset 4, slot 0 gets place 1 and slot 4 gets place 0.
        task_places_.assign(offsets.empty() ? 0 : *std::max_element(offsets.begin(), offsets.end()) + 1, 0);
        for (std::size_t place = 0; place < offsets.size(); ++place)
            task_places_[offsets[place]] = static_cast<uint32_t>(place);
    }
}

// Returns false with the records untouched when the packed key would need more than 64 bits; the
// caller then falls back to the comparator. Needs n of at least 1, because n - 1 sets the width of
// the position.
bool RecordOrder::sort_by_keys(ResponseRecord *records, std::size_t n, const std::vector<Field> &fields) const {
    refresh_places();
    const std::vector<uint32_t> &task_places = task_places_;
    const std::vector<int32_t> &ranks = ranks_;
    auto value = [&](Field f, const ResponseRecord &r) -> int64_t {
        switch (f) {
        case Field::Client: return client_key(r);
        // An offset beyond the table gets -1 and sorts ahead of the known tasks. Negative values
        // are fine here, since the smallest value is subtracted before packing.
        case Field::Task: return r.task < task_places.size() ? int64_t{task_places[r.task]} : -1;
        case Field::User: return r.user;
        case Field::Rank: return ranks.at(static_cast<std::size_t>(r.command_id));
        case Field::EndTime: return r.end_time;
        default: return r.response_time;
        }
    };
    struct Range {
        int64_t low = INT64_MAX, high = INT64_MIN;
        unsigned bits = 0;
    };
    std::vector<Range> ranges(fields.size());
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const int64_t v = value(fields[f], records[i]);
            ranges[f].low = std::min(ranges[f].low, v);
            ranges[f].high = std::max(ranges[f].high, v);
        }
    // Widths come from the data at hand. For 1000 records the position takes 10 bits; users 1 to
    // 50 span 49 and take 6, ranks 0 to 19 take 5, and times 200 to 1200 span 1000 and take 10,
    // which makes 31 bits. A field with one value throughout takes none.
    const unsigned position_bits = bit_width_of(n - 1);
    unsigned bits = position_bits;
    for (Range &r : ranges) {
        r.bits = bit_width_of(static_cast<uint64_t>(r.high - r.low));
        bits += r.bits;
    }
    if (bits > 64) return false;

    std::vector<uint64_t> keys(n);
    bool in_order = true;
    for (std::size_t i = 0; i < n; ++i) {
        uint64_t key = 0;
        for (std::size_t f = 0; f < fields.size(); ++f)
            if (ranges[f].bits)
                key = (key << ranges[f].bits) | static_cast<uint64_t>(value(fields[f], records[i]) - ranges[f].low);
        // The position in the low bits makes the keys distinct and breaks ties by original order.
        // With 10 position bits, packed fields of 5 at position 3 give 5 * 1024 + 3 = 5123.
        keys[i] = position_bits ? (key << position_bits) | i : key;
        if (i && keys[i] < keys[i - 1]) in_order = false;
    }
    if (in_order) return true;
    std::vector<uint64_t> scratch;
    // The position bits are left out of the sort, as the keys start in position order and a stable
    // radix pass keeps it among equal fields. Afterwards they tell which record belongs in each
    // place.
    radix_sort_keys(keys, scratch, position_bits);
    scratch = {};

    // Gather the records in their new order (the loads are independent of
    // one another, unlike a walk along the permutation's cycles) and copy
    // them back.
    const uint64_t position_mask = position_bits == 64 ? ~uint64_t{0} : (uint64_t{1} << position_bits) - 1;
    ResponseArray placed(n);
    for (std::size_t i = 0; i < n; ++i) placed[i] = records[keys[i] & position_mask];
    std::copy(placed.begin(), placed.end(), records);
    return true;
}

// Short ranges (most groups of a breakdown) sort faster with the comparator.
constexpr std::size_t kKeySortFrom = 64;

// Both paths are stable and give the same order, so the threshold affects speed alone. The n < 2
// test comes first because &*first is not valid on an empty range.
void RecordOrder::sort(ResponseArray::iterator first, ResponseArray::iterator last) const {
    const std::size_t n = static_cast<std::size_t>(last - first);
    if (n < 2 || (n >= kKeySortFrom && sort_by_keys(&*first, n, fields_))) return;
    std::stable_sort(first, last,
                     [this](const ResponseRecord &a, const ResponseRecord &b) { return compare(a, b, false) < 0; });
}

void RecordOrder::sort_presorted(ResponseArray::iterator first, ResponseArray::iterator last) const {
    const std::size_t n = static_cast<std::size_t>(last - first);
    if (n < 2 || (n >= kKeySortFrom && sort_by_keys(&*first, n, presorted_fields_))) return;
    std::stable_sort(first, last,
                     [this](const ResponseRecord &a, const ResponseRecord &b) { return compare_presorted(a, b) < 0; });
}

// Compares with the first record on the first `level` breakdown letters and stops at the first
// difference, so equal records must be adjacent. A non-empty range gives at least 1, which is what
// moves the driver's loop forward.
std::size_t RecordOrder::group_length(const ResponseRecord *records, std::size_t n, int level) const {
    if (n == 0) return 0;
    std::size_t i = 1;
    for (; i < n; ++i) {
        bool same = true;
        for (int l = 0; l < level && same; ++l) same = compare_key(settings_.breakdown[l], records[0], records[i]) == 0;
        if (!same) break;
    }
    return i;
}

// Appends at the end and so breaks any sorted order; callers sort afterwards unless the arrays are
// presorted. The lower-case letters let drop_outcome() take the test cases out of response tables
// later. An outcome other than 'P' counts as failed.
void merge_test_cases(ResponseArray &expected, ResponseArray &unexpected, ResponseArray &testcases) {
    for (ResponseRecord r : testcases) {
        if (r.outcome == 'P') {
            r.outcome = 'p';
            expected.push_back(r);
        } else {
            r.outcome = 'f';
            unexpected.push_back(r);
        }
    }
    testcases.clear();
}

ResponseArray drop_outcome(const ResponseRecord *records, std::size_t n, char letter) {
    ResponseArray kept;
    kept.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (records[i].outcome != letter) kept.push_back(records[i]);
    return kept;
}

namespace {

// A run of records that share the first breakdown letter's key, as positions start up to but not
// including end, with the number of full groups met in it so far. Used when the breakdown has two
// letters or more.
struct LevelOne {
    bool open = false;
    std::size_t start = 0, end = 0;
    int groups = 0;
};

// Writes a response table, leaving merged test cases out of it.
void write_response_table(TextReports &reports, ResponseRecord *records, std::size_t n, char table, char letter,
                          std::size_t other, bool merged_cases) {
    if (n == 0) return;
    if (!merged_cases) {
        reports.write_reports(records, n, table, letter, other);
        return;
    }
    // Filters into a copy, so the caller's array keeps its test cases for the status tables. A
    // group made up of test cases alone leaves nothing and writes no table.
    ResponseArray kept = drop_outcome(records, n, table == 'P' ? 'p' : 'f');
    if (!kept.empty()) reports.write_reports(kept.data(), kept.size(), table, letter, other);
}

}  // namespace

void report_driver(const DriverSettings &s, ResponseCollector &collected, TextReports &reports) {
    ResponseArray &expected = collected.expected;
    ResponseArray &unexpected = collected.unexpected;
    ResponseArray &testcases = collected.testcases;
    // The letters are set before the merge below, so that failed responses can still be told apart
    // once they are in the expected array.
    for (ResponseRecord &r : expected) r.outcome = 'P';
    for (ResponseRecord &r : unexpected) r.outcome = 'F';
    if (s.merge && !unexpected.empty()) {
        expected.insert(expected.end(), unexpected.begin(), unexpected.end());
        unexpected.clear();
        unexpected.shrink_to_fit();
    }
    const bool breakdown = !s.breakdown.empty();
    RecordOrder order(s, collected.command_ids, collected.tasks, collected.log_version);
    reports.reset_page();
    reports.set_page_reserve(!breakdown ? 7 : s.breakdown.size() == 1 ? 9 : 10);
    bool merged_cases = false;
    if (!order.presorted()) {
        // With a breakdown, test cases must join before the sort to land in their groups. Without
        // one they stay apart until the response tables are written, and join just before the
        // status tables.
        if (!testcases.empty() && breakdown) {
            merge_test_cases(expected, unexpected, testcases);
            merged_cases = true;
        }
        order.sort(expected.begin(), expected.end());
        progress_set(75);
        if ((s.unexpected_tables || s.status_report) && !unexpected.empty())
            order.sort(unexpected.begin(), unexpected.end());
        progress_set(80);
    }

    if (!breakdown) {
        if (s.expected_tables)
            write_response_table(reports, expected.data(), expected.size(), 'P', 0, unexpected.size(), false);
        progress_set(85);
        if (s.unexpected_tables)
            write_response_table(reports, unexpected.data(), unexpected.size(), 'F', 0, expected.size(), false);
        progress_set(88);
        if (!s.status_report || (s.failures_only && unexpected.empty())) return;
        if (!testcases.empty()) merge_test_cases(expected, unexpected, testcases);
        // Sort again so that each command id is one run, merged test cases
        // included (an array the response tables left in order is not moved).
        if (!order.presorted()) {
            order.sort(expected.begin(), expected.end());
            progress_set(92);
            order.sort(unexpected.begin(), unexpected.end());
        }
        progress_set(95);
        reports.write_status_tables(expected.data(), unexpected.data(), expected.size(), unexpected.size(), 0);
        return;
    }

    const int levels = order.levels();
    const int base = progress_get();
    const std::size_t all = expected.size() + unexpected.size();
    // When unexpected records appear in no table, progress counts them as done from the start.
    // With base 80, 300 expected and 100 unexpected records, being at expected record 150 gives 80
    // + 250 * 20 / 400, which is 92 in integer arithmetic.
    const bool unexpected_counted_early = !s.unexpected_tables && !s.status_report;
    std::size_t ei = 0, ui = 0;
    const std::size_t en = expected.size(), un = unexpected.size();
    LevelOne le, lu;
    const char first_letter = s.breakdown[0];
    while (ei < en || ui < un) {
        if (all) {
            std::size_t consumed = ei + (unexpected_counted_early ? un : ui);
            progress_set(base + static_cast<int>(static_cast<uint64_t>(consumed) * (100 - base) / all));
        }
        // Walks both arrays in step, like a merge. A negative cmp takes a group from expected
        // only, a positive one from unexpected only, and 0 takes the same group from both. An
        // exhausted array counts as the larger, so the other one is drained.
        int cmp = ei >= en ? 1 : ui >= un ? -1 : order.compare(expected[ei], unexpected[ui], true);
        std::size_t eg = cmp <= 0 ? order.group_length(&expected[ei], en - ei, levels) : 0;
        std::size_t ug = cmp >= 0 ? order.group_length(&unexpected[ui], un - ui, levels) : 0;
        if (levels >= 2) {
            // The run's end is measured once, when its first group is reached, and stays fixed
            // while the groups inside it are handled.
            if (eg && !le.open) le = {true, ei, ei + order.group_length(&expected[ei], en - ei, 1), 0};
            if (ug && !lu.open) lu = {true, ui, ui + order.group_length(&unexpected[ui], un - ui, 1), 0};
            if (eg) ++le.groups;
            if (ug) ++lu.groups;
        }
        auto egroup = expected.begin() + static_cast<std::ptrdiff_t>(ei);
        auto ugroup = unexpected.begin() + static_cast<std::ptrdiff_t>(ui);
        if (order.presorted()) {
            order.sort_presorted(egroup, egroup + static_cast<std::ptrdiff_t>(eg));
            order.sort_presorted(ugroup, ugroup + static_cast<std::ptrdiff_t>(ug));
        }
        if (s.expected_tables) write_response_table(reports, expected.data() + ei, eg, 'P', 0, ug, merged_cases);
        if (s.unexpected_tables) write_response_table(reports, unexpected.data() + ui, ug, 'F', 0, eg, merged_cases);
        // With failures_only set, a group without unexpected records gets no status table.
        if (s.status_report && (ug > 0 || !s.failures_only)) {
            auto resort = [&](ResponseArray::iterator first, std::size_t n) {
                if (order.presorted())
                    order.sort_presorted(first, first + static_cast<std::ptrdiff_t>(n));
                else
                    order.sort(first, first + static_cast<std::ptrdiff_t>(n));
            };
            // The response tables receive the records through a non-const pointer and may leave
            // them in another order, so a group that went through one is sorted again for the
            // status tables.
            if (s.expected_tables) resort(egroup, eg);
            if (s.unexpected_tables) resort(ugroup, ug);
            reports.write_status_tables(eg ? expected.data() + ei : nullptr, ug ? unexpected.data() + ui : nullptr, eg,
                                        ug, 0);
        }
        // Both positions must move past the group before the checks below, which compare them with
        // the ends of the first-letter runs.
        ei += eg;
        ui += ug;
        if (levels < 2) continue;
        const bool efin = le.open && ei >= le.end, ufin = lu.open && ui >= lu.end;
        // A summary over the first letter is written only when its run had more than one group;
        // with a single group it would cover the same records again. For "ut", a user with two
        // tasks gets a table for each task and then one for the user.
        if (efin && le.groups > 1 && s.expected_tables)
            write_response_table(reports, &expected[le.start], le.end - le.start, 'P', first_letter, 0, merged_cases);
        if (ufin && lu.groups > 1 && s.unexpected_tables)
            write_response_table(reports, &unexpected[lu.start], lu.end - lu.start, 'F', first_letter, 0, merged_cases);
        const std::size_t ucount = lu.open ? lu.end - lu.start : 0;
        if (s.status_report && (ucount > 0 || !s.failures_only)) {
            // The joint status summary waits until the run is complete on each side that is open,
            // and an open side must have had more than one group. A side with no open run does not
            // hold the other back.
            const bool e_ok = efin && le.groups > 1 && ((ufin && lu.groups > 1) || !lu.open);
            const bool u_ok = ufin && lu.groups > 1 && ((efin && le.groups > 1) || !le.open);
            if (e_ok || u_ok)
                reports.write_status_tables(le.open ? &expected[le.start] : nullptr,
                                            lu.open ? &unexpected[lu.start] : nullptr, le.open ? le.end - le.start : 0,
                                            ucount, first_letter);
        }
        // With a status report, a run finished on one side stays open until the other side's open
        // run finishes too, because its bounds are still needed for the joint table. Without a
        // status report each side closes on its own.
        const bool e_close = efin && (!s.status_report || ufin || !lu.open);
        const bool u_close = ufin && (!s.status_report || efin || !le.open);
        if (e_close) le.open = false;
        if (u_close) lu.open = false;
    }
    // The letter 'a' stands for tables over the entire arrays, after the groups. The response kind
    // gets no such response tables, though its status table below is still written.
    if (!s.response_kind) {
        if (s.expected_tables)
            write_response_table(reports, expected.data(), expected.size(), 'P', 'a', 0, merged_cases);
        if (s.unexpected_tables)
            write_response_table(reports, unexpected.data(), unexpected.size(), 'F', 'a', 0, merged_cases);
    }
    if (s.status_report && !(s.failures_only && unexpected.empty()))
        reports.write_status_tables(expected.data(), unexpected.data(), expected.size(), unexpected.size(), 'a');
    reports.close_status_graph();
    progress_set(100);
}
