// initipc2: filling hdr_info and every area of the run segment from the
// workload objects, the run parameters and the install registry, and
// creating the semaphore sets. Every index taken from the workload or the
// registry is checked against the count the segment was sized with.
#include <unistd.h>

#include <cstring>

#include "common/run_clock.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/run/runsegment/run_segment.h"
#include "runmaster/run/runsegment/run_segment_internal.h"
#include "runmaster/workload/configurations/configurations.h"
#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/reader/workload_reader.h"
#include "runmaster/workload/registry/install_registry.h"
#include "runmaster/workload/symbols/run_parameters.h"

using namespace upshm;
using namespace runsegment;

namespace {

// The name given to host slot 0, the master's own computer.
const char *const kLocalHostName = "Local computer";

// A value outside 32 bits becomes -1, the same mark the records use for no offset, rather than a
// wrapped number.
int32_t to_int32(long long value) { return value < INT32_MIN || value > INT32_MAX ? -1 : static_cast<int32_t>(value); }

// Relies on the segment having been zeroed by initipc1. Counts come from the figures the segment
// was sized with, so the header always agrees with the areas behind it.
void write_header(RunSegment &s, const RunSegmentInputs &in) {
    Upshm_hdr *h = s.hdr();
    const AreaCounts &c = s.counts;
    h->users = static_cast<int32_t>(c.users);
    // checkipc of a later run reads this state, and master_pid below, from a segment left at the
    // same key; the pid is one of the things that tell it whether the run is still alive.
    h->run_state = RUN_INIT;
    h->shv_records = static_cast<int32_t>(c.shv_records);
    h->declared_shared_variables = s.declared_shared_variables;
    // The count of name lines is meaningless without declared variables, so it is then forced to
    // 0.
    h->named_shared_variables = s.declared_shared_variables > 0 ? in.shv_name_lines : 0;
    h->sync_points = static_cast<int32_t>(c.sync_points);
    h->datapools = static_cast<int32_t>(c.datapools);
    h->userlists = static_cast<int32_t>(c.userlists);
    h->reserved32 = 0;
    h->user_number_entries = static_cast<int32_t>(c.user_number_entries);
    h->transactors = static_cast<int32_t>(c.transactors);
    // Taken from the offsets and not from the counts: this is the laid-out size of the pool, which
    // initipc1 checked to end on a multiple of 8, while the count holds only the bytes of the
    // names.
    h->string_pool_bytes = static_cast<int32_t>(s.offsets.string_pool_bytes);
    h->test_scripts = static_cast<int32_t>(c.test_scripts);
    h->sources = static_cast<int32_t>(c.sources);
    h->test_cases = static_cast<int32_t>(c.test_cases);
    h->computer_configurations = in.computer_configurations;
    h->treq_write_fd = in.treq_write_fd;
    h->reserved68 = -1;
    h->master_pid = static_cast<int32_t>(::getpid());
    h->clock_zero = get_time_zero();
    h->tod_zero = get_tod_zero();
    h->cleanup_time = int_param(IntParam::Cleanup_time).value;
    h->termination_time = 0;
    h->stop_code = 0;
    h->user_semaphore_key = static_cast<int32_t>(s.keys.user_semaphores);
    // Both this key and the vhost key are written in any case, but initipc2 creates those sets
    // only when there are shared-variable records or a vhost manager. A key here is no proof that
    // its set exists.
    h->shv_semaphore_key = static_cast<int32_t>(s.keys.shv_semaphores);
    h->vhost_mutex_key = static_cast<int32_t>(s.keys.vhost_mutex);
    h->vhost_request_fd = in.vhost_request_fd;
    h->vhost_reply_fd = in.vhost_reply_fd;
    h->users_again = static_cast<int32_t>(c.users);
    h->agents = -1;
    h->accounting_servers = -1;
    h->pending_signal = 0;
    h->monitor_request.code = 0;
    h->pace_lock = 0;
    h->computer_suite = in.launch_mode && in.computer_suite ? 1 : 0;
}

// Paths of hdr_info that must fit: the fifo (55) and the two
// shared-variable files (57, 58); a file missing is 56.
void write_shared_variable_paths(RunSegment &s, const RunSegmentInputs &in) {
    Upshm_hdr *h = s.hdr();
    // The same condition under which initipc1 adds the monitor's semaphore after those of the
    // users: there are records to share and agents to share them with.
    if (s.counts.shv_records > 0 && in.agents > 0) {
        if (in.shv_fifo.empty()) master_fatal_internal(1, 53);
        // The lengths are tested here because the result of copy_text is not looked at below; a
        // path cut short would name another file.
        if (in.shv_fifo.size() > kMaxPathLength)
            master_fatal_internal(1, 55, in.shv_fifo.c_str(), static_cast<int>(kMaxPathLength));
        copy_text(h->shv_fifo, in.shv_fifo);
    }
    // Declared variables are counted apart from shv_records, which also include sync points and
    // datapools. A run with only those has no index or names file, and its records are written by
    // their own writers.
    if (s.declared_shared_variables > 0) {
        if (in.shv_index_file.empty() || in.shv_names_file.empty()) master_fatal_internal(1, 56);
        if (in.shv_index_file.size() > kMaxPathLength)
            master_fatal_internal(1, 57, in.shv_index_file.c_str(), static_cast<int>(kMaxPathLength));
        if (in.shv_names_file.size() > kMaxPathLength)
            master_fatal_internal(1, 58, in.shv_names_file.c_str(), static_cast<int>(kMaxPathLength));
        write_shared_variable_records(s);
        copy_text(h->shv_index_file, in.shv_index_file);
        copy_text(h->shv_names_file, in.shv_names_file);
    }
}

void write_directories(RunSegment &s, const RunSegmentInputs &in) {
    Upshm_hdr *h = s.hdr();
    const char *results = str_param(StrParam::Results_dir).value;
    copy_text(h->results_dir, results);
    // Outside launch mode attached files go to the results directory, and datapools are looked up
    // in the current directory, just as write_datapools does. The fields for the two configuration
    // files stay empty from the zeroing.
    if (!in.launch_mode) {
        copy_text(h->attached_results_dir, results);
        copy_text(h->datapools_dir, ".");
        return;
    }
    copy_text(h->datapools_dir, in.datapools_dir);
    copy_text(h->tc_cfg_file, in.tc_cfg_file);
    master_debug("hdr_info->tc_cfgfile = <%s>\n", h->tc_cfg_file);
    copy_text(h->tto_file, in.tto_file);
    master_debug("hdr_info->ttofile = <%s>\n", h->tto_file);
    if (!in.attached_files_dir) master_fatal_internal(1, 54);
    // The callback is asked for the base directory (-1) before the one numbered 0, which lies
    // under it, so the order has to stay. Only the second path is stored in the header.
    std::string base = in.attached_files_dir(-1);
    master_debug("checking/creating attachedfile base dir: %s\n", base.c_str());
    master_debug("creating attachedfile /0 dir\n");
    std::string first = in.attached_files_dir(0);
    // Here the result of copy_text is the length check: a path that was cut ends the run.
    if (!copy_text(h->attached_results_dir, first))
        master_fatal_internal(1, 55, first.c_str(), static_cast<int>(kMaxPathLength));
}

// Gives each user its starting values. Signed fields use -1 for "none yet" and the unsigned 16-bit
// ones use 0xFFFF, since 0 is a valid index and the zeroed segment would otherwise point at the
// first entry.
void write_users(RunSegment &s) {
    const std::vector<int> &order = workload_run_order();
    Upshm_usr *records = s.usr();
    for (uint32_t k = 0; k < s.counts.users; ++k) {
        Upshm_usr &u = records[k];
        u.state = kUserStateNotStarted;
        u.error_offset = -1;
        u.delay = -1;
        u.shv_wait_next = -1;
        u.test_script = -1;
        u.test_case = -1;
        u.userlist_name = 0xFFFF;
        u.userlist_position = 0xFFFF;
        u.transactor = -1;
        u.user_index = static_cast<uint16_t>(k);
        u.user_index2 = static_cast<uint16_t>(k);
        // The index is the position in the run order, counted from 0, and the number is the one
        // the workload gives. With the order 3, 1, 2 the user at index 0 has number 3. Positions
        // past the end of the order are numbered k + 1.
        u.user_number = k < order.size() ? static_cast<uint16_t>(order[k]) : static_cast<uint16_t>(k + 1);
        const UserItem *item = find_user_item(static_cast<int>(k) + 1);
        u.script_host = item != nullptr && item->guis != nullptr ? 1 : 0;
    }
}

// Places each sync point at its own number, whatever the order of the list, and sets up the
// shared-variable record that belongs to it.
void write_sync_points(RunSegment &s) {
    const int count = static_cast<int>(s.counts.sync_points);
    const std::vector<int> &users = sync_point_user_counts();
    int written = 0;
    for (const SyncPoint *p = wdl_objects().sync_points; p != nullptr; p = p->next) {
        // The number is used as an index into two areas, so it must be inside the sized count
        // before anything is written.
        if (p->number < 0 || p->number >= count) master_fatal_internal(1, 59, p->number, count);
        Upshm_syc &r = s.syc()[p->number];
        r.state = 0;
        // Negative delays and timeouts are stored as 0, so readers need not deal with values below
        // zero.
        r.min_release_delay = p->min_release_delay < 1 ? 0 : p->min_release_delay;
        r.max_release_delay = p->max_release_delay < 1 ? 0 : p->max_release_delay;
        r.timeout = p->timeout < 1 ? 0 : p->timeout;
        // Sync points follow the declared variables: with 3 declared, sync point 1 has record 4.
        r.shv_index = p->number + s.declared_shared_variables;
        std::size_t n = static_cast<std::size_t>(p->number);
        // A sync point beyond the end of the user counts has no users rather than an out-of-range
        // read.
        r.users = n < users.size() ? static_cast<uint16_t>(users[n]) : 0;
        r.transactor = static_cast<int16_t>(p->transactor);
        copy_text(r.name, p->name);
        Upshm_shv &v = s.shv()[r.shv_index];
        // Starts at 0, unlike a datapool's record, which starts at -1 because it holds a cursor
        // less 2.
        v.value = 0;
        v.word4 = -1;
        v.word8 = -1;
        v.flags[0] = v.flags[1] = 0;
        master_debug("Sync Point: %s\n", r.name);
        master_debug("\tnindex = %d\n", p->number);
        master_debug("\tmin delay = %d\n", r.min_release_delay);
        master_debug("\tmax delay = %d\n", r.max_release_delay);
        master_debug("\ttime out = %d\n", r.timeout);
        master_debug("\tnusers = %d\n", r.users);
        master_debug("\tshv_index = %d\n", r.shv_index);
        master_debug("\ttrn_index = %d\n", r.transactor);
        ++written;
    }
    // Catches a list shorter or longer than the count the area was sized with.
    if (written != count) master_fatal_internal(1, 60, written, count);
}

// Packs the scripts in the order next_testscript returns them. The slot is the running count and
// not the script's number, so gaps between numbers leave no holes in the area.
void write_test_scripts(RunSegment &s) {
    const int count = static_cast<int>(s.counts.test_scripts);
    const int sources = static_cast<int>(s.counts.sources);
    int written = 0;
    for (const TestScript *t = next_testscript(-1); t != nullptr; t = next_testscript(t->number)) {
        // Tested before each write, since here the running count is the index and a surplus script
        // would land in the next area.
        if (written >= count) master_fatal_internal(1, 282, count);
        if (t->source < 0 || t->source >= sources) master_fatal_internal(1, 285, t->source, sources);
        Upshm_ts &r = s.ts()[written];
        r.shv_index_position = to_int32(t->shv_index_offset);
        // Count 0 with offset -1 is the record of a script without options. It stays so when the
        // index is negative or the entry is not found; the tool options below work alike.
        r.option_count = 0;
        r.option_offset = -1;
        if (const TestScriptOptions *o = t->tso_idx >= 0 ? tso_entry(t->tso_idx) : nullptr) {
            r.option_count = static_cast<int32_t>(o->pairs.size());
            r.option_offset = to_int32(o->csv_offset);
        }
        r.tool_option_count = 0;
        r.tool_option_offset = -1;
        if (const TestToolOptions *o = t->tto_idx >= 0 ? tto_entry(t->tto_idx) : nullptr) {
            r.tool_option_count = o->opt_cnt;
            r.tool_option_offset = to_int32(o->offset);
        }
        r.source = static_cast<uint16_t>(t->source);
        copy_text(r.name, t->name);
        copy_text(r.script_id, t->script_id);
        master_debug("TestScript #%d: %s\n", written, r.name);
        master_debug("\tscript_id = %s\n", r.script_id);
        master_debug("\tsource = %d\n", r.source);
        master_debug("\tshv_index_offset = %d\n", r.shv_index_position);
        master_debug("\topt_cnt = %d, opt_offset = %d\n", r.option_count, r.option_offset);
        master_debug("\ttto_cnt = %d, tto_offset = %d\n", r.tool_option_count, r.tool_option_offset);
        ++written;
    }
    if (written != count) master_fatal_internal(1, 283, written, count);
}

void write_sources(RunSegment &s, const RunSegmentInputs &in) {
    const int count = static_cast<int>(s.counts.sources);
    int written = 0;
    // Unlike test scripts, sources are stored at their own number, because the scripts refer to
    // them by it. The numbers must therefore lie between 0 and count - 1.
    for (const ScriptSource *src = next_source(-1); src != nullptr; src = next_source(src->number)) {
        if (src->number < 0 || src->number >= count) master_fatal_internal(1, 285, src->number, count);
        Upshm_source &r = s.source()[src->number];
        r.option_offset = -1;
        r.option_count = 0;
        if (const TestScriptOptions *o = src->tso_idx >= 0 ? tso_entry(src->tso_idx) : nullptr) {
            r.option_offset = to_int32(o->csv_offset);
            r.option_count = static_cast<uint16_t>(o->pairs.size());
        }
        r.type = src->ts_type;
        copy_text(r.name, src->source_uid);
        copy_text(r.type_name, src->ts_type_name);
        copy_text(r.adapter, src->tsea);
        copy_text(r.datapath, src->datapath);
        copy_text(r.suffix, src->suffix);
        r.adjust_agent_datapath = src->adjust_agent_datapath ? 1 : 0;
        r.cd_to_datapath = src->cd_to_source_datapath ? 1 : 0;
        // Only adapters whose TaskGetInfo was called are closed, and only when the caller supplied
        // a close function. It is called per source, so two sources naming the same adapter cause
        // two calls.
        if (src->called_TaskGetInfo && in.close_adapter) in.close_adapter(src->tsea);
        master_debug("Source %s\n", r.name);
        master_debug("\tts_type = %d (%s)\n", r.type, r.type_name);
        master_debug("\ttsea = %s\n", r.adapter);
        master_debug("\tdatapath = %s\n", r.datapath);
        master_debug("\tsuffix = %s\n", r.suffix);
        master_debug("\topt_cnt = %d, opt_offset = %d\n", r.option_count, r.option_offset);
        ++written;
    }
    if (written != count) master_fatal_internal(1, 286, written, count);
}

// A text that must fit its field: internal error `number` with the text,
// its length and the width.
void check_width(int number, const std::string &text, std::size_t width) {
    // A text exactly as long as the width passes: with a width of 40, 40 bytes are accepted and 41
    // end the run.
    if (text.size() > width)
        master_fatal_internal(1, number, text.c_str(), static_cast<int>(text.size()), static_cast<int>(width));
}

void write_test_cases(RunSegment &s) {
    const int count = static_cast<int>(s.counts.test_cases);
    for (int n = 0; n < count; ++n) {
        const TestCase *t = testcase_entry(n);
        // A missing entry keeps its slot, left zeroed, so the test cases after it stay at their
        // own numbers. This is why no count is compared at the end.
        if (t == nullptr) continue;
        check_width(321, t->name, kTestCaseNameLength);
        check_width(322, t->uid, kTestCaseUidLength);
        Upshm_tcase &r = s.tcase()[n];
        copy_text(r.name, t->name);
        copy_text(r.uid, t->uid);
        // Without a configuration, has_config and both texts stay 0 and empty from the zeroing.
        if (t->config_index >= 0) {
            const TestCaseConfiguration &config = tc_config_entry(t->config_index);
            check_width(323, config.name, kConfigNameLength);
            check_width(324, config.uid, kConfigUidLength);
            copy_text(r.config_name, config.name);
            copy_text(r.config_uid, config.uid);
            r.has_config = 1;
        }
        master_debug("TestCase #%d\n", n);
        master_debug("\tname = %s\n", r.name);
        master_debug("\tuid = %s\n", r.uid);
        master_debug("\tcfg_name = %s\n", r.config_name);
        master_debug("\tcfg_uid = %s\n", r.config_uid);
    }
}

// Turns each transactor's rate into a mean time between arrivals in milliseconds. Missing settings
// take defaults: unit 2 (per minute), distribution 1 and a rate of 10, which for an independent
// transactor gives 1000 / (10 / 60) = 6000 ms.
void write_transactors(RunSegment &s) {
    const int count = static_cast<int>(s.counts.transactors);
    const std::vector<int> &users = transactor_user_counts();
    int written = 0;
    for (const Transactor *t = wdl_objects().transactors; t != nullptr; t = t->next) {
        if (t->number < 0 || t->number >= count) master_fatal_internal(1, 61, t->number, count);
        Upshm_trn &r = s.trn()[t->number];
        std::size_t n = static_cast<std::size_t>(t->number);
        // Must be set before the rate is worked out, since a coordinated per-user rate is
        // multiplied by it.
        r.users = n < users.size() ? static_cast<uint16_t>(users[n]) : 0;
        const bool coordinated = transactor_coordinated(t->type);
        r.type = coordinated ? TRN_COORDINATED : TRN_INDEPENDENT;
        r.rate_type = t->type == TRANS_COORDINATED_TOTALRATE ? TRN_RATE_TOTAL : TRN_RATE_PER_USER;
        r.rate_unit = t->rate_unit > 0 ? static_cast<uint8_t>(t->rate_unit) : 2;
        r.distribution = t->distribution > 0 ? static_cast<uint8_t>(t->distribution) : 1;
        // Only a negative rate is replaced by the default; 0 is kept and means no pacing.
        r.target_rate = t->rate >= 0 ? t->rate : 10;
        double rate = r.target_rate;
        // A coordinated transactor paces all its users together, so a per-user rate is scaled to
        // the whole group: 6 per minute with 10 users is 60 per minute, a mean of 1000 ms. An
        // independent one keeps 6 per minute, 10000 ms for each user. A total rate is already for
        // the group.
        if (coordinated && r.rate_type == TRN_RATE_PER_USER) rate *= r.users;
        // Brings the rate to arrivals per second: units 2, 3 and 4 are per minute, hour and day.
        // Other values are taken as per second already.
        switch (r.rate_unit) {
        case 2: rate /= 60; break;
        case 3: rate /= 3600; break;
        case 4: rate /= 86400; break;
        default: break;
        }
        // A transactor of no rate (or of a per-user rate with no users)
        // paces nobody: its times stay 0 rather than infinite.
        r.mean_iat_ms = rate > 0 ? 1000 / rate : 0;
        // Only distribution 3 has a range, given as a percentage of the mean: 20 percent of 1000
        // ms allows 200 ms to each side. For the others it is 0.
        r.half_range_ms = r.distribution == 3 && t->iat_pct_range > 0 ? r.mean_iat_ms * t->iat_pct_range * 0.01 : 0;
        copy_text(r.name, t->name);
        master_debug("Transactor: %s\n", r.name);
        master_debug("\tindex = %d\n", t->number);
        master_debug("\ttrans_type = %d\n", r.type);
        master_debug("\trate_unit = %d\n", r.rate_unit);
        master_debug("\trate_type = %d\n", r.rate_type);
        master_debug("\ttarget_rate = %lf\n", r.target_rate);
        master_debug("\tiat_avg = %lf [ms]\n", r.mean_iat_ms);
        master_debug("\tiat_range = %lf [ms]\n", r.half_range_ms);
        master_debug("\tmax_users = %d\n", r.users);
        ++written;
    }
    if (written != count) master_fatal_internal(1, 62, written, count);
}

void write_master_host(RunSegment &s) {
    // Slot 0 always exists, because initipc1 counts one host more than the agents and accounting
    // servers. The other slots stay zeroed here.
    Upshm_hst &h = s.hst()[0];
    copy_text(h.name, kLocalHostName);
    h.users = 0;
    h.state = HOST_CONNECTED;
}

}  // namespace

// Runs after initipc1 and with the same inputs, since the areas were sized from them. The header
// and users are written first, then the semaphore sets are created, then the remaining areas are
// filled. A failure on the way ends the run through the fatal calls, so there is no result to
// test.
void initipc2(const RunSegmentInputs &in) {
    RunSegment &s = run_segment();
    master_debug("%06d: initipc2() entry\n", static_cast<int>(get_time_ms()));
    // No attached segment means that initipc1 has not completed; every writer below goes through
    // this base.
    if (s.base == nullptr) master_fatal_internal(1, 52, 0L, static_cast<long>(s.offsets.used_size));
    // The list may have changed since the sizing, and write_datapools would quietly stop at the
    // sized count, so the two are compared before anything is written.
    if (in.datapools.size() != s.counts.datapools)
        master_fatal_internal(1, 63, static_cast<int>(in.datapools.size()), static_cast<int>(s.counts.datapools));
    write_header(s, in);
    if (in.launch_mode) {
        copy_text(s.hdr()->tso_file, in.tso_file);
        master_debug("hdr_info->tsofile = <%s>\n", s.hdr()->tso_file);
    }
    write_shared_variable_paths(s, in);
    write_directories(s, in);
    write_users(s);
    master_debug("%06d: initipc2() memory init ends\n", static_cast<int>(get_time_ms()));

    // The number of semaphores was fixed in initipc1, where checkipc cleared the same keys, so the
    // exclusive creation finds them free.
    create_user_semaphore_sets(s);
    master_debug("%06d: initipc2() sem array(s) created & zeroed\n", static_cast<int>(get_time_ms()));
    // A run without shared-variable records has no set to create, and semget does not accept a new
    // set of size 0.
    if (s.counts.shv_records > 0) {
        create_shv_semaphore_set(s);
        master_debug("%06d: initipc2() shv sem arrays done\n", static_cast<int>(get_time_ms()));
    }
    if (in.vhost_manager) {
        create_vhost_mutex_set(s);
        master_debug("%06d: initipc2() vhm sem done\n", static_cast<int>(get_time_ms()));
    }
    write_sync_points(s);
    write_test_scripts(s);
    write_sources(s, in);
    write_test_cases(s);
    write_transactors(s);
    write_datapools(s, in);
    write_master_host(s);
    master_debug("%06d: initipc2() Master info done\n", static_cast<int>(get_time_ms()));
    // With no userlists measured in initipc1 there is nothing to write.
    if (s.counts.userlists > 0) {
        write_userlists(s, in.launch_mode);
        master_debug("%06d: initipc2() sym_ulst_shminit() done\n", static_cast<int>(get_time_ms()));
    }
}
