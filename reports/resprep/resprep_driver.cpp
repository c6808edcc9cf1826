// resprep's run sequence: the kind word and options, the log and its size,
// the report output (and the stale graph file), the pre-scan, the event
// pass, the tables, and the end ("d" 100) on the progress channel. Every
// fatal end sends "d" first, so the host always sees the stream end.
#include "reports/resprep/resprep_driver.h"

#include <cstdio>
#include <cstdlib>

#include "common/invoke_mode.h"
#include "platform/msgcat/msgcat.h"
#include "reports/common/fatal_signals.h"
#include "reports/common/gui_link.h"
#include "reports/common/log_reader.h"
#include "reports/common/progress.h"
#include "reports/common/report_memory.h"
#include "reports/common/report_messages.h"
#include "reports/resprep/graph_file.h"
#include "reports/resprep/response_collection.h"
#include "reports/resprep/response_statistics.h"
#include "reports/resprep/resprep_options.h"
#include "reports/resprep/text_reports.h"
#include "reports/resprep/time_windows.h"

namespace {

// Identity handed to mc_set_pid as the first step of resprep_main, ahead of the first message that
// can be raised.
constexpr int kResprepCatalogIdentity = 19;
constexpr int ERR_NO_KIND_WORD = 111;
constexpr int ERR_OUTPUT_OPEN = 114;
constexpr int ERR_OUTPUT_CLOSE = 129;
constexpr int WARN_LOG_CLOSE = 349;
// The reports were written, but from a test log cut short: they hold only
// a part of the run.
constexpr int kExitCutTestLog = 2;
// These two marks split the progress scale. Options and the pre-scan take it to 10, the event pass
// to 70, and report_driver has the rest.
constexpr int kEndOfPrescanPercent = 10;
constexpr int kEndOfPassPercent = 70;

// Null before open_report_output runs and again once the file is closed. It can also hold stdout
// itself, so the end of resprep_main compares it with stdout before calling fclose.
std::FILE *g_report_output = nullptr;

// Must run after parse_report_options, because category_on should see flags that
// resolve_categories has already settled.
CollectionSettings collection_settings(const ResprepSettings &s) {
    CollectionSettings c;
    c.timing_index = s.timing_index;
    c.send_last = s.send_choice == kChoiceLast;
    c.receive_last = s.receive_choice == kChoiceLast;
    c.category_b = category_on(s.category_b);
    c.category_c = category_on(s.category_c);
    c.category_i = category_on(s.category_i);
    c.category_r = category_on(s.category_r);
    c.expected_tables = s.expected_tables;
    c.unexpected_tables = s.unexpected_tables;
    c.status_report = s.status_report;
    // The response kind reads user names in any case; the other kinds do so when the breakdown has
    // a user level, so "cu" turns this on and "ct" does not.
    c.read_user_names = s.kind == ReportKind::response || s.breakdown.levels.find('u') != std::string::npos;
    c.current_release = s.current_release;
    c.no_substitution = s.no_line_substitution;
    c.no_input_starts = s.no_input_starts;
    c.client_breakdown = s.breakdown.levels.find('c') != std::string::npos;
    c.shorter_ids_first = s.shorter_ids_first;
    c.command_ids = s.command_ids;
    c.tasks = s.tasks;
    c.clients = s.clients;
    c.users = s.users;
    // A bound that was not given keeps the default of c.range. With -R 2 the lower bound becomes
    // 2000 ms and the upper one is left alone.
    if (s.range.present) {
        if (s.range.has_low) c.range.lower = s.range.low_ms;
        if (s.range.has_high) c.range.upper = s.range.high_ms;
        c.range.clamp_lower = s.range.clamp_low;
        c.range.clamp_upper = s.range.clamp_high;
    }
    c.heading = s.page_heading;
    return c;
}

LoadSettings load_settings(const ResprepSettings &s) {
    LoadSettings l;
    l.low = s.load_low;
    l.high = s.load_high;
    l.status_kind = s.kind_word == "status";
    l.release_major = s.release_major;
    l.periods = s.periods;
    return l;
}

// The heading is a parameter because it may come from the log, and is then known only after the
// event pass.
TextReportSettings text_settings(const ResprepSettings &s, const std::string &heading) {
    TextReportSettings t;
    t.percentiles.assign(s.percentiles.begin(), s.percentiles.end());
    t.wide = s.wide_layout;
    t.exact_percentiles = s.no_interpolation;
    t.suppress_rows = s.no_command_rows;
    t.no_parameters = s.no_parameters_line;
    t.field_separated = s.field_listing;
    t.separator = s.field_separator;
    t.failures_only = s.failures_only;
    t.response_kind = s.kind == ReportKind::response;
    t.merged = s.merge;
    t.expected_tables = s.expected_tables;
    t.unexpected_tables = s.unexpected_tables;
    t.timing_index = s.timing_index;
    t.release_major = s.release_major;
    t.lines_per_page = s.lines_per_page;
    t.heading = heading;
    // Starts at 1 because argument 0 is the kind word.
    for (int i = 1; i < s.arguments.argc(); ++i) t.parameters.push_back(s.arguments[i]);
    t.breakdown = s.breakdown.levels;
    return t;
}

DriverSettings driver_settings(const ResprepSettings &s) {
    DriverSettings d;
    d.breakdown = s.breakdown.levels;
    d.response_kind = s.kind == ReportKind::response;
    d.expected_tables = s.expected_tables;
    d.unexpected_tables = s.unexpected_tables;
    d.status_report = s.status_report;
    d.merge = s.merge;
    d.failures_only = s.failures_only;
    d.ignore_command_ids = s.ignore_command_ids;
    return d;
}

}  // namespace

// Falls back to stdout so that a caller gets a usable stream before the output is opened and after
// it is closed.
std::FILE *report_output() { return g_report_output ? g_report_output : stdout; }

void open_report_output() {
    const ResprepSettings &s = resprep_settings();
    // When invoked_from_xhead() holds, an -o path is not opened and the report goes to stdout.
    if (invoked_from_xhead() || s.output_path == "stdout") {
        g_report_output = stdout;
    } else {
        // Mode "w" empties an existing report, which is why resprep_main first opens the log and
        // checks that it has users.
        g_report_output = std::fopen(s.output_path.c_str(), "w");
        if (!g_report_output) {
            msg_error(ERR_OUTPUT_OPEN, s.output_path.c_str());
            fatal_exit();
        }
    }
    // The stale graph file is the one this run will write: with the output
    // "stdout" that is the kind's default name, not "stdout.grp".
    if (s.graph_wanted) std::remove(graph_file_name(s.kind, s.output_path).c_str());
}

int resprep_main(int argc, char **argv, char **environment) {
    mc_set_pid(kResprepCatalogIdentity);
    set_program_name(argc > 0 ? argv[0] : "resprep");
    install_allocation_failure_handlers();
    install_signal_handlers();
    ResprepSettings &s = resprep_settings();
    // Set ahead of parse_report_options so that -o can replace it.
    s.output_path = "stdout";
    s.breakdown = BreakdownLevels{};
    gui_link_open(environment);
    if (argc < 2) {
        // The host waits for "d" to see the end of the stream.
        msg_error(ERR_NO_KIND_WORD);
        progress_done();
        gui_link_close();
        return 1;
    }
    // The option parser sees the kind word as its argument 0; messages name
    // the program by the kind word.
    set_program_name(argv[1]);
    // These defaults have to stand before parsing: a -t word whose table entry is -1 leaves them
    // alone, so "-t fsls" keeps last/last.
    s.send_choice = kChoiceLast;
    s.receive_choice = kChoiceLast;
    graph_options_init(s.graph_options);
    parse_report_options(argc - 1, argv + 1);
    progress_set(2);
    // Release 3.5 and later count as current, 3.4 does not. The same test ends
    // parse_report_options, so change both together.
    s.current_release = s.release_major > 3 || (s.release_major == 3 && s.release_minor > 4);

    log_open_or_exit(s.input_path.c_str());
    log_size_for_progress();
    // A log without users ends here, before an empty report is written.
    const uint32_t users = log_users_or_exit();
    open_report_output();

    CollectionSettings collection = collection_settings(s);
    // prescan_log receives the windows before the collector is built on them, so the pre-scan has
    // to come first.
    TimeWindows windows;
    prescan_log(load_settings(s), windows);
    progress_set(kEndOfPrescanPercent);
    progress_set_floor(kEndOfPrescanPercent);

    ResponseCollector collected(collection, windows);
    // The name table is set up with the log's user count before the event loop runs.
    if (s.read_user_names) collected.user_names.init(users);
    collected.command_ids.set_shorter_first(s.shorter_ids_first);
    collected.run_event_loop();
    progress_set_floor(kEndOfPassPercent);
    progress_set(kEndOfPassPercent);
    // Index 0 is "fsls" in the timing table. The flush comes after the loop, when no more events
    // will arrive, and before report_driver walks the records.
    if (category_on(s.category_r) && s.timing_index == 0) collected.final_flush();
    // Kept for the exit status only; the tables are still written from what the log holds.
    const bool cut_test_log = log_warn_missing_parts();

    // A heading from -h wins over the one gathered during the event pass.
    std::string heading = s.page_heading.empty() ? collected.heading : s.page_heading;
    TextReportSettings text = text_settings(s, heading);
    DriverSettings driver = driver_settings(s);
    // Declared before the reports object that holds its address, so it is destroyed after it. It
    // is closed only when report_driver has finished.
    GraphFile graph;
    TextReports reports(report_output(), text, collected, &graph);
    report_driver(driver, collected, reports);
    graph.close();

    if (g_report_output && g_report_output != stdout) {
        // Buffered text may reach the disk only here, so a full disk can show up as a failed
        // fclose. The pointer is cleared first because the stream is unusable after fclose even
        // when it fails.
        if (std::fclose(g_report_output) != 0) {
            g_report_output = nullptr;
            msg_error(ERR_OUTPUT_CLOSE, s.output_path.c_str());
            fatal_exit();
        }
        g_report_output = nullptr;
    } else {
        std::fflush(stdout);
    }
    // Only a warning, since the report is already complete by now.
    if (log_close() != 0) msg_warning(WARN_LOG_CLOSE);
    // Sent after the report is closed or flushed, so a host that reacts to "d" finds the whole
    // report.
    gui_link_send(GUI_LINK_DONE, 100);
    gui_link_close();
    return cut_test_log ? kExitCutTestLog : 0;
}
