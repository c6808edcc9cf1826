// The event pass: a dispatch table built from the event-type names, and
// one handler per event family that opens and closes responses by the
// timing pair of -t.
#include "reports/resprep/response_collection.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "reports/common/event_type_table.h"
#include "reports/common/header_preread.h"
#include "reports/common/log_reader.h"
#include "reports/common/progress.h"
#include "reports/common/report_messages.h"

// What dispatch() does with an event type. Unknown ends the program, Unused gives one warning per
// type and Nothing passes silently. The others name the on_ method that is called, often only when
// the report settings ask for that category.
enum class ResponseCollector::Handler : uint8_t {
    Unknown,
    Unused,
    Nothing,
    UserStart,
    Environment,
    ScriptStart,
    Activate,
    Testcase,
    Emulate,
    HttpConnection,
    HttpReceive,
    Request,
    SqlCommand,
    SocketSend,
    SocketReceive,
    ServerConnect,
    ClientName,
    StopTime,
    Send,
    Receive,
    Input
};

namespace {

using H = ResponseCollector;

struct NamedHandler {
    const char *name;
    int handler;
};

// Event-type names (as in EventTypeTable) and the handler of each family.
#define HANDLERS(X)                                                                                                    \
    X(UserStart, "user_start")                                                                                         \
    X(Environment, "environment") X(ScriptStart, "script start") X(Activate, "activate") X(Testcase, "testcase") X(    \
        Emulate, "emulate") X(HttpConnection, "http_connect") X(HttpConnection, "http_request2")                       \
        X(HttpConnection, "http_request") X(HttpConnection, "http_send") X(HttpReceive, "http_hdr_recv") X(            \
            HttpReceive, "http_nrecv") X(HttpReceive, "http_recv") X(Request, "sqlexec") X(Request, "user_defined")    \
            X(Request, "iiop_bind") X(Request, "iiop_get_resp") X(Request, "iiop_invoke") X(Request, "iiop_locate") X( \
                Request, "iiop_send_def") X(Request, "iiop_send_oneway") X(SqlCommand, "sqlclose")                     \
                X(SqlCommand, "sqldeclare") X(SqlCommand, "sqldelete") X(SqlCommand, "sqlfetch") X(                    \
                    SqlCommand, "sqlinsert") X(SqlCommand, "sqlopen") X(SqlCommand, "sqlposition")                     \
                    X(SqlCommand, "sqlprepare") X(SqlCommand, "sqlrefresh") X(SqlCommand, "sqlsysinfo") X(             \
                        SqlCommand, "sqlupdate") X(SqlCommand, "sqlsessionbegin") X(SqlCommand, "sqlsessioncontrol")   \
                        X(SqlCommand, "sqlsessionend") X(SocketSend, "sock_send") X(SocketReceive, "sock_nrecv")       \
                            X(SocketReceive, "sock_recv") X(ServerConnect, "server_connect") X(                        \
                                ServerConnect, "server_name") X(ClientName, "client_name")                             \
                                X(StopTime, "stop_time") X(Send, "msend") X(Send, "send")                              \
                                    X(Send, "xsend") X(Receive, "erecv") X(Receive, "grecv") X(Receive, "nrecv") X(    \
                                        Receive, "precv") X(Receive, "recv")                                           \
                                        X(Receive, "gxrecv") X(Receive, "nxrecv") X(Receive, "ptxrecv")                \
                                            X(Receive, "txrecv") X(Receive, "xrecv") X(Receive, "sqllongrecv")         \
                                                X(Receive, "sqlnrecv") X(Input, "buttonclick") X(Input, "buttonpress") \
                                                    X(Input, "buttonrelease") X(Input, "keypress") X(                  \
                                                        Input, "keyrelease") X(Input, "keystroke") X(Input, "motion")  \
                                                        X(Input, "rel_motion") X(Input, "smooth_motion")               \
                                                            X(Nothing, "lull") X(Nothing, "bank-integer")              \
                                                                X(Nothing, "bank-string") X(Nothing, "start_time") X(  \
                                                                    Nothing, "sync_point") X(Nothing, "deactivate")    \
                                                                    X(Nothing, "executable") X(Nothing, "set_line")    \
                                                                        X(Nothing, "user_stop")                        \
                                                                            X(Nothing, "server_disconnect") X(         \
                                                                                Nothing, "client_disconnect")          \
                                                                                X(Nothing, "input_group") X(           \
                                                                                    Nothing, "http_nrecv_cache")       \
                                                                                    X(Nothing, "http_reqcon") X(       \
                                                                                        Nothing, "iiop_invokecon")     \
                                                                                        X(Nothing, "iiop_locatecon")   \
                                                                                            X(Nothing, "wsnaddr")

// The constructor gives this inclusive range of types to Request by number, after the names have
// been matched, so the range wins over a name.
constexpr uint8_t kFirstTuxedo = 112, kLastTuxedo = 132;
// on_http_connection() tells its records apart by these two numbers, since each lays out its time
// stamps differently.
constexpr uint8_t kHttpConnect = 78, kHttpRequest = 85;
// Only these two types make on_server_connect() store a connection start.
constexpr uint8_t kServerConnectA = 46, kServerConnectB = 47;

// Stamps arrive unsigned. Read as signed, one with its top bit set turns negative, which
// on_activate() rejects as an error.
int32_t s32(uint32_t v) { return static_cast<int32_t>(v); }

// The event's last time stamp: stamp 2 for the classes that carry it; a
// class-1 record has one time stamp, which is both its first and last.
int32_t last_stamp(const ReportEvent &e) { return event_class(e.type) >= 2 ? s32(e.stamp2) : s32(e.stamp1); }

}  // namespace

// Returns an index that stays fixed for the life of the entry, so records can hold it, while
// `rank` is the id's current sort position and moves as ids arrive. Adding "b" and then "a" gives
// indexes 0 and 1 but ranks 1 and 0. Ids that agree in their first kMaxLength characters share one
// entry.
int32_t CommandIdTable::index_of(std::string_view raw) {
    const std::string_view cut = raw.substr(0, kMaxLength);
    // Repeats of the same id are common in a log, so the last answer is tried before the map.
    if (last_index_ >= 0 && entries_[last_index_].text == cut) return last_index_;
    if (auto it = index_.find(cut); it != index_.end()) return last_index_ = it->second;
    std::string text(cut);
    int32_t rank = 0;
    // The new rank is one above the highest rank among the ids that sort before it, or 0 when
    // there is none. Entries from that rank up then move by one, which keeps the ranks unique and
    // without gaps.
    for (const Entry &e : entries_)
        if (before(e.text, text)) rank = std::max(rank, e.rank + 1);
    for (Entry &e : entries_)
        if (e.rank >= rank) ++e.rank;
    entries_.push_back({text, rank});
    int32_t index = static_cast<int32_t>(entries_.size() - 1);
    // The text is moved into the map only after the entry has taken its copy.
    index_.emplace(std::move(text), index);
    return last_index_ = index;
}

bool CommandIdTable::before(std::string_view a, std::string_view b) const {
    // With shorter ids first, "9" comes before "10"; plain text order would put "10" first.
    if (shorter_first_ && a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

// A name is identified by its offset in one buffer of zero-terminated names. "login" and then
// "logout" get 0 and 6, and adding "login" again returns 0 without growing the buffer.
uint32_t TaskList::add(std::string_view name) {
    if (auto found = offset(name)) return *found;
    uint32_t at = static_cast<uint32_t>(buffer_.size());
    buffer_.append(name);
    buffer_.push_back('\0');
    offsets_.emplace(std::string(name), at);
    return at;
}

std::optional<uint32_t> TaskList::offset(std::string_view name) const {
    auto it = offsets_.find(name);
    if (it == offsets_.end()) return std::nullopt;
    return it->second;
}

// Walks from terminator to terminator, so the offsets come in the order in which the names were
// first added. An empty name takes one byte and is listed as well.
std::vector<uint32_t> TaskList::all_offsets() const {
    std::vector<uint32_t> offsets;
    std::size_t at = 0;
    while (at < buffer_.size()) {
        offsets.push_back(static_cast<uint32_t>(at));
        const std::size_t end = buffer_.find('\0', at);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return offsets;
}

// The view points into the buffer, so a later add() can invalidate it. An offset past the end
// gives an empty view.
std::string_view TaskList::name(uint32_t offset) const {
    if (offset >= buffer_.size()) return {};
    return std::string_view(buffer_.c_str() + offset);
}

// False means the response is to be dropped. With a lower limit of 100, a response of 40 becomes
// 100 if the limit clamps, and is otherwise rejected unchanged. An unset limit is not checked.
bool ResponseRange::apply(int32_t &response) const {
    if (lower && response < *lower) {
        if (!clamp_lower) return false;
        response = *lower;
    }
    if (upper && response > *upper) {
        if (!clamp_upper) return false;
        response = *upper;
    }
    return true;
}

ResponseCollector::ResponseCollector(const CollectionSettings &settings, const TimeWindows &windows)
    : command_ids(settings.shorter_ids_first), heading(settings.heading), settings_(settings), windows_(windows) {
    // The order of the steps below matters, as each overrides the one before: all types start as
    // Unknown, those with a record class become Unused, and then names and the numbered range
    // assign the real handlers.
    std::fill(std::begin(handlers_), std::end(handlers_), Handler::Unknown);
    for (unsigned t = 0; t < kEventTypeCount; ++t)
        if (EventTypeTable[t].record_class != 0) handlers_[t] = Handler::Unused;
#define SET_HANDLER(h, n)                          \
    for (unsigned t = 0; t < kEventTypeCount; ++t) \
        if (std::strcmp(EventTypeTable[t].name, n) == 0) handlers_[t] = Handler::h;
    HANDLERS(SET_HANDLER)
#undef SET_HANDLER
    for (unsigned t = kFirstTuxedo; t <= kLastTuxedo; ++t) handlers_[t] = Handler::Request;
}

void ResponseCollector::run_event_loop() {
    uint8_t type = 0;
    for (;;) {
        uint16_t status = log_next_event(&type);
        // A reserved type is still dispatched, under its raw number, so its table entry decides
        // what happens to it.
        if (status == kLogReservedTypeStatus) {
            type = log_raw_type();
        } else if (status != 0) {
            if (log_status_is_end(status)) break;
            report_log_status(status);  // a failed read must not pass for the end
            fatal_exit();
        }
        dispatch(type);
        uint32_t location = 0;
        // Progress moves only when the location could be read; a failure here does not stop the
        // pass.
        if (log_location(&location) == 0) progress_event(location);
    }
    progress_set_floor(70);
    progress_set(70);
}

void ResponseCollector::dispatch(uint8_t type) {
    const int k = settings_.timing_index;
    const bool r = settings_.category_r;
    // Receives and stop times are timed only when there is an expected table or a status report to
    // put them in.
    const bool measured = settings_.expected_tables || settings_.status_report;
    switch (handlers_[type]) {
    case Handler::Unknown:
        std::fprintf(stderr, "Unknown command name %c(%d)\n", type, type);
        progress_done();  // the host still sees the end
        std::exit(1);
    case Handler::Unused: on_unused_type(type); break;
    case Handler::Nothing: break;
    case Handler::UserStart: on_user_start(); break;
    case Handler::Environment: on_environment(); break;
    case Handler::ScriptStart: on_script_start(); break;
    case Handler::Activate: on_activate(); break;
    case Handler::Testcase:
        if (settings_.status_report && settings_.category_i) on_testcase();
        break;
    case Handler::Emulate:
        if (settings_.category_i) on_emulate();
        break;
    case Handler::HttpConnection:
        if (r || settings_.category_c) on_http_connection(type);
        break;
    case Handler::HttpReceive:
        if (r) on_http_receive();
        break;
    case Handler::Request:
        // 11 marks a request and 12 an SQL command. on_timed_response() tests these numbers next
        // to the timing index, so they must stay distinct from its values. Requests choose their
        // stamp by the send setting, SQL commands by the receive setting.
        if (r) on_timed_response(11, settings_.send_last);
        break;
    case Handler::SqlCommand:
        if (r) on_timed_response(12, settings_.receive_last);
        break;
    case Handler::SocketSend:
        if (r) on_socket_send();
        break;
    case Handler::SocketReceive:
        if (r) on_socket_receive();
        break;
    case Handler::ServerConnect: on_server_connect(type); break;
    case Handler::ClientName: on_client_name(); break;
    case Handler::StopTime:
        if (settings_.category_b && measured) on_timed_response(5, settings_.receive_last, true);
        break;
    case Handler::Send:
        if (r) on_send();
        break;
    case Handler::Receive:
        // Done before the category test, because a receive ends an input burst even when receives
        // are not reported.
        mark_not_input();
        // Timing index 0 measures sends and inputs by themselves, so a receive closes nothing
        // there.
        if (r && measured && k != 0) on_timed_response(k, settings_.receive_last);
        break;
    case Handler::Input:
        if (r && !settings_.no_input_starts) on_input(false);
        break;
    }
}

void ResponseCollector::on_unused_type(uint8_t type) {
    // A valid event type that carries no response: passed over with one warning.
    if (!warned_[type]) {
        warned_[type] = true;
        const EventTypeRow *row = event_type_row(type);
        msg_warning(244, static_cast<int>(type), row ? row->name : "");
    }
}

// burst_marker_ is 0 while inputs follow one another, 1 once another event has ended the burst,
// and 2 from a user start until the first input. State 2 is kept here, so that on_input() does not
// report a burst that never began.
void ResponseCollector::mark_not_input() {
    if (burst_marker_ != 2) burst_marker_ = 1;
}

// An ordinary id passes when there is no list, or when the list accepts it. An empty id, or one
// starting with '~' in the current release, needs an including list that matches it, so without a
// list it is left out.
bool ResponseCollector::command_selected(std::string_view id) const {
    const bool special = id.empty() || (id.front() == '~' && settings_.current_release);
    if (!special)
        return !settings_.command_ids || match_name_list(id, *settings_.command_ids, settings_.current_release, 'c');
    return settings_.command_ids && settings_.command_ids->include &&
           match_name_list(id, *settings_.command_ids, settings_.current_release, 'c');
}

// Returns the offset of the name in the string pool, not the line number. client_label() later
// reads the name back from that offset.
int32_t ResponseCollector::current_client() const {
    // The line selected by "l" is client 0; a line without a client name
    // counts under "Non-X" too.
    auto offset = clients.offset(current_line_);
    return offset ? static_cast<int32_t>(*offset) : 0;
}

bool ResponseCollector::client_passes(bool always) const {
    // Logs before version 5 pass unfiltered unless the caller sets `always`.
    if (!settings_.clients || (!always && log_version < 5)) return true;
    // A line without a name is matched as "Non-X", so a client list can select or exclude such
    // lines.
    std::string_view name = "Non-X";
    if (auto n = clients.name(current_line_)) name = *n;
    return match_name_list(name, *settings_.clients, false, 'w');
}

std::string ResponseCollector::client_label(const ResponseRecord &record) const {
    // The same field holds a connection number or a pool offset. client_kind must be tested first,
    // or a connection number would be read as an offset into the names.
    if (record.client_kind == ClientKind::Connection) return "connection " + std::to_string(record.client);
    if (record.client >= 0 && static_cast<std::size_t>(record.client) < clients.buffer().size())
        return std::string(clients.buffer().c_str() + record.client);
    return "Non-X";  // no name was pooled (no selected user started)
}

// Stores a response that has already passed the filters; nothing is checked here. The id and the
// task are turned into an index and an offset, which keeps the records small.
void ResponseCollector::add_response(ResponseArray &array, int32_t end, int32_t response, std::string_view id,
                                     int32_t client, char outcome) {
    ResponseRecord record;
    record.end_time = end;
    record.response_time = response;
    record.command_id = command_ids.index_of(id);
    record.user = user_number_;
    // A response before any task start counts under an empty task name.
    if (!task_offset_) task_offset_ = tasks.add(task_name_);
    record.task = *task_offset_;
    record.client = client;
    record.outcome = outcome;
    array.push_back(record);
}

// Adds the record as usual and then marks it, so that client_label() reads its client field as a
// connection number.
void ResponseCollector::add_connection_response(ResponseArray &array, int32_t end, int32_t response,
                                                std::string_view id, int32_t connection, char outcome) {
    add_response(array, end, response, id, connection, outcome);
    array.back().client_kind = ClientKind::Connection;
}

void ResponseCollector::set_connection_time(int32_t time, int32_t id) { connection_starts_[id] = time; }

// A stored -1 counts as unknown, just like a missing entry. Callers should test `known` and not
// the returned value.
int32_t ResponseCollector::connection_time(int32_t id, bool *known) const {
    auto it = connection_starts_.find(id);
    *known = it != connection_starts_.end() && it->second != -1;
    return *known ? it->second : -1;
}

// Resets what belongs to one user: the input burst, the pending send and input, and the connection
// starts. Without this, a response could be measured from an event of the user before.
void ResponseCollector::on_user_start() {
    burst_marker_ = 2;
    const UserRecord &user = current_user();
    if (user.user_number == 0) {
        msg_error(148);
        fatal_exit();
    }
    user_number_ = user.user_number;
    // The events of a user who is not selected are skipped as a whole, so such a user supplies
    // neither the heading nor the log version.
    if (settings_.users && !id_in_ranges(user.user_number, *settings_.users)) {
        skip_child_events();
        return;
    }
    // In the pending times -2 means that nothing is pending, while -1 means that there was an
    // event but it lay outside the time windows. on_timed_response() treats the two differently.
    pending_send_.start = -2;
    pending_input_.start = -2;
    clients.intern("Non-X", 0);
    connection_starts_.clear();
    // Without a heading from the settings, the first selected user whose start time can be
    // formatted supplies it; later users find it filled.
    if (heading.empty()) {
        std::time_t t = user.start_time;
        std::tm parts{};
        char text[64];
        if (localtime_r(&t, &parts) && std::strftime(text, sizeof text, "%a %b %e %Y %H:%M", &parts)) {
            // ctime's day is blank-padded; blanks collapse when it is split.
            std::string collapsed;
            for (const char *c = text; *c; ++c)
                if (*c != ' ' || (!collapsed.empty() && collapsed.back() != ' ')) collapsed += *c;
            heading = "Time of Emulation Session: " + collapsed;
        }
    }
    if (first_user_) {
        first_user_ = false;
        // Only the low byte counts, so a stored 0x0105 is version 5. The first selected user sets
        // it for the whole run.
        log_version = user.log_version & 0xFF;
    }
    if (settings_.read_user_names) user_names.add(user.user_number, user.name, static_cast<int32_t>(user.index));
}

void ResponseCollector::on_script_start() {
    const ScriptRecord &script = current_script();
    // Other script kinds leave the current task and the burst state alone.
    if (script.kind != 'b' && script.kind != 'B') return;
    mark_not_input();
    task_name_ = script.name;
    // The old offset is dropped at once, so that no response under the new name is filed with the
    // task before it.
    task_offset_.reset();
    if (settings_.tasks && !match_name_list(task_name_, *settings_.tasks, false, 'e')) {
        HeaderEnvironment environment;
        // The line and the connection are handed to the header read and taken back afterwards, so
        // changes made in the header of a task that is not selected still hold for the events that
        // follow.
        environment.current_client = current_line_;
        environment.current_connection = connection_id_;
        preread_header_events(environment);
        current_line_ = environment.current_client;
        connection_id_ = environment.current_connection;
        return;
    }
    // A receive in the new task must not be paired with a send that its line made in an earlier
    // one.
    line_sends_.clear();
    task_offset_ = tasks.add(task_name_);
}

void ResponseCollector::on_environment() {
    const EnvironmentRecord &env = current_environment();
    if (env.letter == 'C' || env.letter == 'L')
        current_line_ = env.value;
    else if (env.letter == 'l')
        current_line_ = 0;
    else if (env.letter == 'n')
        connection_id_ = env.value;
}

// Remembers when the work began. on_timed_response() falls back on this in a pure status report
// when no send or input is pending.
void ResponseCollector::on_activate() {
    int32_t t = s32(current_event().stamp1);
    if (t < 0) {
        msg_error(152);
        fatal_exit();
    }
    activation_time_ = t;
}

void ResponseCollector::on_server_connect(uint8_t type) {
    mark_not_input();
    // In these two types the second stamp field is used as the connection number, not as a time.
    if (type == kServerConnectA || type == kServerConnectB)
        set_connection_time(s32(current_event().stamp1), s32(current_event().stamp2));
}

void ResponseCollector::on_client_name() {
    mark_not_input();
    // The line index comes from connection_id3. A negative value ends the run, since the
    // conversion to unsigned would make it a huge index.
    int32_t index = s32(current_event().connection_id3);
    if (index < 0) {
        msg_error(151);
        fatal_exit();
    }
    clients.intern(std::string_view(current_event().name).substr(0, 512), static_cast<uint32_t>(index));
}

void ResponseCollector::on_send() {
    mark_not_input();
    const ReportEvent &e = current_event();
    const int32_t first = s32(e.stamp1), last = last_stamp(e);
    const int k = settings_.timing_index;
    // With index 0 the send is itself the response, from its first to its last stamp, and nothing
    // is left pending for a receive.
    if (k == 0) {
        if (!command_selected(e.name) || !windows_.in_window(first, last)) return;
        int32_t response = last - first;
        if (!settings_.range.apply(response) || !client_passes()) return;
        add_response(expected, last, response, e.name, current_client());
        return;
    }
    if (k == 5) return;
    const bool inside = windows_.in_window(first, last);
    const int32_t chosen = settings_.send_last ? last : first;
    pending_send_.time = chosen;
    // A send outside the windows is kept as -1 and not ignored, so that a following receive is not
    // paired with an older send.
    pending_send_.start = inside ? chosen : -1;
    // From version 5 on, each line also keeps its own last send, so that interleaved lines do not
    // take each other's start times.
    if (log_version >= 5) line_sends_[current_line_] = inside ? chosen : -1;
}

// Closes a response of the given kind: 5 for a stop time or for receives at timing index 5, 11 for
// a request, 12 for an SQL command, else the timing index. It first looks for a start and an end,
// then applies the client and range filters, and stores the result by status.
void ResponseCollector::on_timed_response(int kind, bool choice_last, bool stop_time) {
    if (kind != 11 && kind != 12) mark_not_input();
    const ReportEvent &e = current_event();
    const int32_t first = s32(e.stamp1), last = last_stamp(e);
    const int32_t chosen = choice_last ? last : first;
    const int k = settings_.timing_index;
    // A request also counts as a send for what follows, even when its own id is not selected, so
    // this comes before the id test.
    if (kind == 11) pending_send_ = {chosen, chosen};
    if (!command_selected(e.name)) return;
    if (!settings_.no_substitution && !settings_.no_input_starts && kind != 5 && log_version >= 5 &&
        pending_send_.start != -2) {
        // The pending send may come from another line, so the last send of the current line
        // replaces it when there is one. That value can be -1, which drops the response further
        // down.
        if (auto it = line_sends_.find(current_line_); it != line_sends_.end() && it->second != -2)
            pending_send_ = {it->second, it->second};
    }
    int32_t end = chosen, start = 0;
    bool have = false;
    // These kinds carry both of their ends, so inside the windows they are timed by their own
    // stamps. Outside, kind 5 is dropped, while 11 and 12 go on to look for a pending start.
    if ((kind == 5 || kind == 11 || kind == 12) && windows_.in_window(first, last)) {
        end = last;
        start = first;
        have = true;
    } else if (kind == 5) {
        return;
    }
    if (!have) {
        const bool status_kind = settings_.status_report && !settings_.expected_tables;
        const bool send = pending_send_.start != -2, input = pending_input_.start != -2;
        if (status_kind && !send && !input) {
            start = activation_time_;
        } else if (!input) {
            if (!send) return;
            start = pending_send_.start;
        } else if (send) {
            // From index 3 on the later of the two starts counts, below it the earlier. A send at
            // 100, an input at 140 and an end at 500 give 360 with index 3 and 400 with index 1.
            // If the send is -1, the later choice still uses 140, while the earlier one drops the
            // response.
            start = (k >= 3) ? std::max(pending_send_.start, pending_input_.start)
                             : std::min(pending_send_.start, pending_input_.start);
        } else {
            start = pending_input_.start;
        }
        // A start of -1 is an event outside the windows, so the response is dropped without using
        // that value as a time.
        if (start < 0 || !windows_.in_window(start, end)) return;
    }
    int32_t response = end - start;
    if (!client_passes()) return;
    if (!settings_.range.apply(response)) return;
    // A stop time has no outcome to judge and counts as expected; otherwise only status 1 does.
    ResponseArray &array = (stop_time || e.status == 1) ? expected : unexpected;
    add_response(array, end, response, e.name, current_client());
}

// Joins consecutive inputs into one burst. With timing index 0 the burst is itself a response,
// reported when the next input arrives after some other event. With other indexes it only leaves a
// pending start for on_timed_response(). `final_flag` reports the last burst without reading a new
// event.
void ResponseCollector::on_input(bool final_flag) {
    const int k = settings_.timing_index;
    if (k == 5) return;
    if (k == 0) {
        // At index 0 inputs cannot be combined with a client breakdown or a client list, so either
        // one ends the run.
        if (settings_.client_breakdown) {
            msg_error(127);
            fatal_exit();
        }
        if (settings_.clients) {
            msg_error(128);
            fatal_exit();
        }
        // Inputs at 10 to 12 and 15 to 18, then a receive, then another input, report one burst
        // from 10 to 18, a response of 8. Marker 0 means that the burst is still growing, so
        // nothing is reported yet.
        if (burst_marker_ == 1 && command_selected(burst_id_) && windows_.in_window(burst_start_, burst_end_)) {
            int32_t response = burst_end_ - burst_start_;
            if (settings_.range.apply(response) && client_passes(true))
                add_response(expected, burst_end_, response, burst_id_, current_client());
            pending_input_ = {burst_end_, burst_end_};
        }
        // The final call follows the last event, so there is no new input to start a burst with.
        if (final_flag) return;
    }
    const ReportEvent &e = current_event();
    const int32_t first = s32(e.stamp1), last = last_stamp(e);
    // Each input overwrites the id, so a burst is reported under the id of its last input.
    burst_id_ = e.name.substr(0, CommandIdTable::kMaxLength);
    // The start is set only when a new burst begins; further inputs move just the end.
    if (burst_marker_ != 0) {
        burst_start_ = first;
        burst_marker_ = 0;
    }
    burst_end_ = last;
    if (k != 0) {
        pending_input_.time = burst_end_;
        // The windows are tested against this input alone, not against the whole burst.
        pending_input_.start = windows_.in_window(first, last) ? (settings_.send_last ? burst_end_ : burst_start_) : -1;
    }
}

// Must follow the event loop: a burst is reported only when a later input arrives, so the last one
// would otherwise be lost. Marking it as ended first is what lets on_input() report it.
void ResponseCollector::final_flush() {
    mark_not_input();
    if (settings_.timing_index == 0) on_input(true);
}

void ResponseCollector::on_emulate() {
    const ReportEvent &e = current_event();
    if (!command_selected(e.name)) return;
    const int32_t start = s32(e.stamp1);
    // With timing index 0 both ends are the first stamp, so the response time is 0 before the
    // range is applied.
    const int32_t end = settings_.timing_index == 0 ? start : last_stamp(e);
    if (!windows_.in_window(start, end)) return;
    int32_t response = end - start;
    if (!settings_.range.apply(response)) return;
    // Any status other than 0 is expected here, unlike the other handlers, which ask for exactly
    // 1.
    add_response(e.status != 0 ? expected : unexpected, end, response, e.name, 0);
}

// A test case has an outcome but no duration, so both times are 0 and neither windows nor range
// apply. Statuses above 1 are left out. With expected tables the result goes to its own array as
// 'P' or 'F', otherwise to the expected or unexpected one.
void ResponseCollector::on_testcase() {
    const ReportEvent &e = current_event();
    if (!command_selected(e.name) || e.status > 1) return;
    const int32_t client = s32(connection_id_);
    if (settings_.expected_tables)
        add_connection_response(testcases, 0, 0, e.name, client, e.status == 1 ? 'P' : 'F');
    else
        add_connection_response(e.status == 1 ? expected : unexpected, 0, 0, e.name, client);
}

// Does two jobs in a fixed order. It first stores the start from which on_http_receive() will
// measure, then may report the connect or the send as a response of its own. The filters come
// after the storing, so a filtered event still provides a start.
void ResponseCollector::on_http_connection(uint8_t type) {
    const ReportEvent &e = current_event();
    const int k = settings_.timing_index;
    const bool connect = type == kHttpConnect, request = type == kHttpRequest;
    if (!connect && !request && !settings_.status_report && k > 5) return;
    if (connect && k < 6 && !settings_.category_c) return;
    int32_t connect_first = 0, connect_last = 0, request_first = 0, request_last = 0;
    int32_t id = s32(connection_id_);
    if (connect) {
        connect_first = s32(e.stamp1);
        connect_last = last_stamp(e);
        id = s32(e.connection_id);
    } else if (request) {
        // This type carries both phases in one record: stamps 1 and 2 for the connect, 3 and 4 for
        // the request.
        connect_first = s32(e.stamp1);
        connect_last = last_stamp(e);
        request_first = s32(e.stamp3);
        request_last = s32(e.stamp4);
        id = s32(e.connection_id);
    } else {
        request_first = s32(e.stamp1);
        request_last = last_stamp(e);
    }
    // The timing index picks the start. For a record with a connect from 100 to 130 and a request
    // from 131 to 140, index 8 gives 130, index 6 gives 100, index 3 gives 140 and index 0 gives
    // 131.
    int32_t start = k >= 8 ? connect_last : k >= 6 ? connect_first : k >= 3 ? request_last : request_first;
    // Index 5 times a receive by itself and needs no stored start. A pure connect has no request
    // stamps, so below index 6 it has nothing to store.
    if (k != 5 && !(connect && k < 6)) set_connection_time(start, id);
    int32_t from = 0, to = 0;
    bool testcase_style = false;
    if (connect || request) {
        if (!settings_.category_c) return;
        from = connect_first;
        to = connect_last;
    } else {
        // A send is reported by itself only with index 0 or in a status report; otherwise it just
        // provided the start.
        if (k != 0 && !settings_.status_report) return;
        from = request_first;
        to = request_last;
        testcase_style = k != 0 && settings_.status_report;
    }
    if (!command_selected(e.name) || !windows_.in_window(from, to)) return;
    int32_t response = to - from;
    if (!settings_.range.apply(response)) return;
    if (testcase_style && settings_.expected_tables)
        add_connection_response(testcases, to, response, e.name, id, e.status == 1 ? 'P' : 'F');
    else
        add_connection_response(e.status == 1 ? expected : unexpected, to, response, e.name, id);
}

// Measures a receive from the start stored for the current connection. The start is not removed,
// so several receives on one connection are all measured from it until a new one is stored. Index
// 5 uses the receive's own first stamp.
void ResponseCollector::on_http_receive() {
    const ReportEvent &e = current_event();
    const int k = settings_.timing_index;
    if (!command_selected(e.name)) return;
    int32_t start = s32(e.stamp1);
    if (k != 5) {
        bool known = false;
        start = connection_time(s32(connection_id_), &known);
        if (!known) return;  // a receive on a connection whose start was never stored
    }
    // Indexes 1, 3, 6 and 8 end at the first stamp of the receive, the others at its last. With a
    // start of 200 and a receive from 260 to 300, index 3 gives 60 and index 4 gives 100.
    const int32_t end = (k == 1 || k == 3 || k == 6 || k == 8) ? s32(e.stamp1) : last_stamp(e);
    if (!windows_.in_window(start, end)) return;
    int32_t response = end - start;
    if (!settings_.range.apply(response)) return;
    add_connection_response(e.status == 1 ? expected : unexpected, end, response, e.name, s32(connection_id_));
}

void ResponseCollector::on_socket_send() {
    const ReportEvent &e = current_event();
    const int k = settings_.timing_index;
    const int32_t first = s32(e.stamp1), last = last_stamp(e);
    // The start is stored before any filter: the first stamp for indexes 0 to 2, the last for 3
    // and 4. Higher indexes store nothing here.
    if (k <= 2)
        set_connection_time(first, s32(connection_id_));
    else if (k <= 4)
        set_connection_time(last, s32(connection_id_));
    if (k != 0 && !settings_.status_report) return;
    if (!command_selected(e.name) || !windows_.in_window(first, last)) return;
    int32_t response = last - first;
    if (!settings_.range.apply(response)) return;
    // With expected tables the send is listed as a test case, except at index 0, where it is the
    // measured response itself.
    if (settings_.expected_tables && k != 0)
        add_connection_response(testcases, last, response, e.name, s32(connection_id_), e.status == 1 ? 'P' : 'F');
    else
        add_connection_response(e.status == 1 ? expected : unexpected, last, response, e.name, s32(connection_id_));
}

// Both kinds of receive find their start by connection number in the same map, so on_socket_send()
// or a server connect can supply it.
void ResponseCollector::on_socket_receive() { on_http_receive(); }
