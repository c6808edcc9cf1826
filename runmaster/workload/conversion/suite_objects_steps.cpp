// Steps E and F of the suite conversion, and the tables the schedules use:
// sync points, transactors (kept by number), the scenario index and the
// event names.
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/workload/conversion/conversion_state.h"
#include "runmaster/workload/conversion/conversion_steps.h"
#include "runmaster/workload/conversion/wdl_output.h"
#include "runmaster/workload/suite/suite_file.h"

namespace {
// Reads the suite's record sections and turns them into WDL assignments or into tables kept in
// conversion(). The sync point step goes straight from record to text, the transactor step writes
// text and keeps each record, and the scenario and event step fills tables and writes no WDL. The
// suite has to be open with its header read, since the section offsets come from there. A section
// offset of zero means the suite lacks that section, while a wrong section type or a field out of
// range is a fatal error.
const char *suite_name() { return suite_file().name.c_str(); }

// Serves the verbose listing alone. A type other than 0 and 1 is shown as Unknown but not refused,
// and its delays are then worked out as for Together.
const char *sync_type_name(int type) {
    switch (type) {
    case 0: return "Together";
    case 1: return "Staggered";
    default: return "Unknown";
    }
}

// Fatal error 87 unless low <= value <= high.
void check_transactor_field(const char *field, long long value, long long low, long long high) {
    // The long long parameters hold signed and unsigned 32-bit fields alike, so an unsigned field
    // with its top bit set arrives as a large positive number and fails the upper bound instead of
    // looking negative.
    if (value < low || value > high) master_fatal_user(87, field, value, low, high);
}

// The order follows the record codes less one, so code 2 is MINUTES here and code 3 is UNIFORM in
// the next table. Adding a unit or distribution also means raising the matching bound in
// write_transactors().
const char *const kRateUnits[] = {"SECONDS", "MINUTES", "HOURS", "DAYS"};
const char *const kDistributions[] = {"CONSTANT", "NEGEXP", "UNIFORM"};
}  // namespace

void write_sync_points() {
    const long offset = suite_file().header.sync_points_offset.get();
    // With no section, or one without records, the step returns before the closing blank line, so
    // the WDL gets no trace of it.
    if (offset == 0) return;
    const SuiteSection section = read_section(offset, sizeof(SyncPointRecord), "sync points section");
    if (section.type != kSyncSectionType) master_fatal_user(86, section.type);
    if (section.count == 0) return;
    const bool verbose = master_verbosity('S');
    for (int n = 0; n < section.count; ++n) {
        const SyncPointRecord r = suite_record<SyncPointRecord>(
            section.first_record + n * static_cast<long long>(sizeof(SyncPointRecord)), "sync point record");
        const std::string_view raw_name = field_text(r.name);
        const int type = r.type.get();
        if (verbose) {
            // The view need not end in a null character, so %s needs this string copy.
            const std::string shown(raw_name);
            master_verbose("\tSync Point:\n");
            master_verbose("\t\tName = %s\n", shown.c_str());
            master_verbose("\t\tType = %d [%s]\n", type, sync_type_name(type));
            master_verbose("\t\tRestart = %d\n", r.Restart.get());
            master_verbose("\t\tMaxTime = %d\n", r.MaxTime.get());
            master_verbose("\t\tTimeout = %d\n", r.Timeout.get());
        }
        const std::string name = wdl_literal(raw_name, "sync point name");
        // The LL factor makes the product 64 bits wide, so a large int cannot overflow, and it
        // matches the %lld in the format.
        const long long restart = r.Restart.get() * 1000LL;
        // Type 1 alone has a release window. With Restart 2 and MaxTime 5 it gives 2000 and 5000,
        // while any other type ignores MaxTime and gives 2000 for both delays.
        const long long release = (type == 1 ? r.MaxTime.get() : r.Restart.get()) * 1000LL;
        const long long timeout = r.Timeout.get() * 1000LL;
        // The keywords passed in are padded to 18 characters so that the columns line up. The
        // tests compare this spacing exactly.
        const char *line = "ASSIGN %s TO sync_points: \"%s\" = %lld\n";
        wdl_write(line, "min_release_delay ", name.c_str(), restart);
        wdl_write(line, "max_release_delay ", name.c_str(), release);
        wdl_write(line, "rendezvous_timeout", name.c_str(), timeout);
    }
    wdl_write("\n");
}

void write_transactors() {
    ConversionState &state = conversion();
    // Cleared ahead of the early returns, so that a suite without transactors does not keep the
    // records of an earlier conversion.
    state.transactors.clear();
    const long offset = suite_file().header.transactors_offset.get();
    if (offset == 0) return;
    const SuiteSection section = read_section(offset, sizeof(TransactorRecord), "transactors section");
    if (section.type != kTransactorSectionType) master_fatal_user(88, section.type);
    if (section.count == 0) return;
    const bool verbose = master_verbosity('S');
    for (int n = 0; n < section.count; ++n) {
        const TransactorRecord r = suite_record<TransactorRecord>(
            section.first_record + n * static_cast<long long>(sizeof(TransactorRecord)), "transactor record");
        // These checks come before the record is stored or used. The bounds on uRateUnits and
        // uDistribution also keep the two table lookups further down inside their arrays.
        check_transactor_field("iType", r.iType.get(), 1, 2);
        check_transactor_field("uRateType", r.uRateType.get_unsigned(), 1, 2);
        // The upper bound is the largest int, so the later signed reads of the rate give the same
        // positive number.
        check_transactor_field("uRate", r.uRate.get_unsigned(), 1, 2147483647);
        check_transactor_field("uRateUnits", r.uRateUnits.get_unsigned(), 1, 4);
        check_transactor_field("uDistribution", r.uDistribution.get_unsigned(), 1, 3);
        // The range has a meaning for UNIFORM alone, so other distributions may carry any value
        // there and it is not written to the WDL.
        if (r.uDistribution.get() == 3)
            check_transactor_field("uDistributionRange", r.uDistributionRange.get_unsigned(), 0, 100);
        // Stored in record order without gaps, so the position in the vector is the transactor
        // number.
        state.transactors.push_back(r);
        const std::string shown(field_text(r.name));
        const std::string name = wdl_literal(shown, "transactor name");
        // iType 2 settles the result whatever uRateType says. With iType 1, uRateType 1 gives the
        // per-user rate and 2 the total rate.
        const char *type = r.iType.get() == 2       ? "INDEPENDENT"
                           : r.uRateType.get() == 1 ? "COORDINATED_PERUSERRATE"
                                                    : "COORDINATED_TOTALRATE";
        const char *units = kRateUnits[r.uRateUnits.get() - 1];
        const char *distribution = kDistributions[r.uDistribution.get() - 1];
        if (verbose) {
            master_verbose("\tTransactor #%d:\n", n);
            master_verbose("\t\tName = %s\n", shown.c_str());
            master_verbose("\t\tiType = %d (%s)\n", r.iType.get(), type);
            master_verbose("\t\tuRate = %d\n", r.uRate.get());
            master_verbose("\t\tuRateUnits = %d (%s)\n", r.uRateUnits.get(), units);
            master_verbose("\t\tuDistribution = %d (%s)\n", r.uDistribution.get(), distribution);
            master_verbose("\t\tuDistributionRange = %d\n", r.uDistributionRange.get());
            master_verbose("\t\tuScenarioIndex = %d\n", r.uScenarioIndex.get());
        }
        const char *text_line = "ASSIGN %s TO transactors: \"%s\" = \"%s\"\n";
        const char *number_line = "ASSIGN %s TO transactors: \"%s\" = %d\n";
        wdl_write(text_line, "trans_type", name.c_str(), type);
        wdl_write(number_line, "trans_rate", name.c_str(), r.uRate.get());
        wdl_write(text_line, "trans_rate_unit", name.c_str(), units);
        wdl_write(text_line, "iat_dist", name.c_str(), distribution);
        if (r.uDistribution.get() == 3)
            wdl_write(number_line, "iat_pct_range", name.c_str(), r.uDistributionRange.get());
    }
    wdl_write("\n");
}

void index_scenarios_and_events() {
    ConversionState &state = conversion();
    const SuiteFile &suite = suite_file();
    const bool verbose = master_verbosity('S');
    const int count = suite.rti.NumScenarios.get();
    const long long table = suite.header.scenarios_offset.get();
    // The whole table, four bytes for each scenario, is checked before any entry is read: 3
    // scenarios need 12 bytes. The LL factor keeps a large count from overflowing.
    check_suite_range(table, 4LL * count, "scenario offset table");
    state.scenarios.clear();
    for (int n = 0; n < count; ++n) {
        const long offset = suite_i32(table + 4LL * n, "scenario offset table");
        // The bound is the last offset at which a whole record still fits. Subtracting from the
        // suite size avoids an overflow in offset plus record size, and if the suite is shorter
        // than one record the limit is negative and every offset is refused.
        if (offset < 0 || offset > suite_size() - static_cast<long>(sizeof(ScenarioRecord)))
            master_fatal_user(74, suite_name(), n, static_cast<int>(offset));
        const ScenarioRecord r = suite_record<ScenarioRecord>(offset, "scenario record");
        SuiteScenario scenario;
        scenario.offset = offset;
        // The record gives its first element relative to its own start, so a record at 400 with
        // the value 64 has its elements from 464 on.
        scenario.first_element = offset + static_cast<long long>(r.first_element_offset.get());
        scenario.name = std::string(field_text(r.name));
        scenario.type = r.Type.get();
        scenario.index_ref = r.IndexRef.get();
        if (verbose) {
            master_verbose("\tScenario #%d offset = %ld\n", n, offset);
            master_verbose("\t\tName = %s\n", scenario.name.c_str());
            master_verbose("\t\tType = %d\n", scenario.type);
            master_verbose("\t\tIndexRef = %d\n", scenario.index_ref);
        }
        state.scenarios.push_back(scenario);
    }
    // Sized and zeroed before the events are looked at, because a suite without events returns
    // early and still needs its counters. There is one slot more than there are scenarios.
    state.element_counters.assign(static_cast<std::size_t>(count) + 1, 0);
    state.events.clear();
    const long events_offset = suite.header.events_offset.get();
    if (events_offset == 0) return;
    const SuiteSection section = read_section(events_offset, sizeof(EventRecord), "events section");
    if (section.type != kEventSectionType) master_fatal_user(89, section.type);
    for (int n = 0; n < section.count; ++n) {
        const EventRecord r = suite_record<EventRecord>(
            section.first_record + n * static_cast<long long>(sizeof(EventRecord)), "event record");
        // Events are known by position, so the names stay in record order and duplicates are kept.
        state.events.emplace_back(field_text(r.name));
        if (verbose) {
            master_verbose("\tEvent #%d of %d:\n", n, section.count);
            master_verbose("\t\tName = %s\n", state.events.back().c_str());
        }
    }
}
