// The event pass of resprep: reads every event once and turns the timed
// events of the selected users and tasks into response records (expected,
// unexpected and test-case arrays), with the command-id table, the task
// list and the client-name pool that the records point into.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "reports/common/id_ranges.h"
#include "reports/common/name_list.h"
#include "reports/common/string_pool.h"
#include "reports/common/user_names.h"
#include "reports/resprep/time_windows.h"

// What a record's client value is: the offset of the current line's client
// name in the client-name pool (send, receive, request, SQL, stop_time,
// input and emulate records), or the id of the connection that HTTP, socket
// and test-case records ran on.
enum class ClientKind : uint8_t { PoolOffset, Connection };

struct ResponseRecord {
    int32_t end_time = 0;
    int32_t response_time = 0;
    int32_t client = 0;      // client-pool offset, or a connection id (HTTP, socket, test case)
    uint32_t task = 0;       // byte offset of the task name in the task list
    uint32_t user = 0;       // user number
    char outcome = 0;        // 'P', 'F'; 'p', 'f' for merged test cases
    int32_t command_id = 0;  // index in the CommandIdTable
    ClientKind client_kind = ClientKind::PoolOffset;
};

// The client key of a record as one number: pooled clients in the order
// their names were first pooled, then connections by id. Two records are
// of one client exactly when their keys are equal.
inline int64_t client_key(const ResponseRecord &r) {
    constexpr int64_t kConnectionsFrom = int64_t{1} << 32;  // above every pool offset
    return r.client_kind == ClientKind::Connection ? kConnectionsFrom + r.client : int64_t{r.client};
}
using ResponseArray = std::vector<ResponseRecord>;

// Command ids with their rank in sorted order (from 0), re-ranked on insert.
class CommandIdTable {
public:
    static constexpr std::size_t kMaxLength = 40;
    explicit CommandIdTable(bool shorter_first = false) : shorter_first_(shorter_first) {}
    void set_shorter_first(bool on) { shorter_first_ = on; }
    // The index of the text (cut to 40 characters), added when new.
    int32_t index_of(std::string_view text);
    const std::string &text(int32_t index) const { return entries_.at(index).text; }
    int32_t rank(int32_t index) const { return entries_.at(index).rank; }
    std::size_t size() const { return entries_.size(); }
    // True when a sorts before b in this table's order.
    bool before(std::string_view a, std::string_view b) const;

private:
    struct Entry {
        std::string text;
        int32_t rank;
    };
    // Lookup by string_view without building a string per event.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    bool shorter_first_;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, int32_t, TextHash, std::equal_to<>> index_;
    int32_t last_index_ = -1;  // the last id looked up: commands repeat
};

// The names of the selected tasks, each once, NUL-separated.
class TaskList {
public:
    // The byte offset of the name, adding it when new.
    uint32_t add(std::string_view name);
    std::optional<uint32_t> offset(std::string_view name) const;
    std::string_view name(uint32_t offset) const;
    std::size_t count() const { return offsets_.size(); }
    // The offset of every name, in the order they were added.
    std::vector<uint32_t> all_offsets() const;

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::string buffer_;
    std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> offsets_;
};

// The -R range rule: outside a bound the response is dropped, or clamped to
// a bound given with a bracket.
struct ResponseRange {
    std::optional<int32_t> lower;
    std::optional<int32_t> upper;
    bool clamp_lower = false;  // "[" bound
    bool clamp_upper = false;  // "]" bound
    // False when the response is dropped; a clamped time is written back.
    bool apply(int32_t &response) const;
};

// What the event pass reads of the options and the report kind.
struct CollectionSettings {
    int timing_index = 4;      // -t, 0..9
    bool send_last = true;     // send choice: last time stamp
    bool receive_last = true;  // receive choice
    bool category_b = true, category_c = true, category_i = true, category_r = true;
    bool expected_tables = true, unexpected_tables = false, status_report = false;
    bool read_user_names = false;         // response kind, or a user breakdown
    bool current_release = true;          // compatible release 3.5 or later: tilde rule
    bool no_substitution = false;         // -z
    bool no_input_starts = false;         // -U
    bool client_breakdown = false;        // "c" among the breakdown letters
    bool shorter_ids_first = false;       // -m
    std::optional<NameList> command_ids;  // -c
    std::optional<NameList> tasks;        // -e
    std::optional<NameList> clients;      // -w
    std::optional<IdRangeList> users;     // -u
    ResponseRange range;                  // -R
    std::string heading;                  // -h; when empty the session heading is filled in
};

// Receives an end of the pass on events that this program does not take.
class ResponseCollector {
public:
    ResponseCollector(const CollectionSettings &settings, const TimeWindows &windows);

    // Reads events until the end of the log (a read failure is its error and
    // the fatal end); progress follows the reader's location and ends at 70.
    void run_event_loop();
    // Handles the event just read (type from log_next_event).
    void dispatch(uint8_t type);
    // Closes the last burst of input events (timing pair 0).
    void final_flush();

    ResponseArray expected, unexpected, testcases;
    CommandIdTable command_ids;
    TaskList tasks;
    StringPool clients;
    UserNameTable user_names;
    int log_version = 0;
    std::string heading;

    // The label of a record's client: the pooled name at its offset, or
    // "connection N" for the connection of an HTTP, socket or test-case
    // record.
    std::string client_label(const ResponseRecord &record) const;

private:
    enum class Handler : uint8_t;
    struct Pending {
        int32_t time = 0;
        int32_t start = -2;  // -2: none
    };

    void on_user_start();
    void on_script_start();
    void on_environment();
    void on_activate();
    void on_server_connect(uint8_t type);
    void on_client_name();
    void on_send();
    void on_timed_response(int kind, bool choice_last, bool stop_time = false);
    void on_input(bool final_flag);
    void on_emulate();
    void on_testcase();
    void on_http_connection(uint8_t type);
    void on_http_receive();
    void on_socket_send();
    void on_socket_receive();
    void on_unused_type(uint8_t type);

    bool command_selected(std::string_view id) const;
    // The -w rule; it holds for log versions 5 and later unless `always`.
    bool client_passes(bool always = false) const;
    int32_t current_client() const;
    void add_response(ResponseArray &array, int32_t end, int32_t response, std::string_view id, int32_t client,
                      char outcome = 0);
    // A response whose client is the connection it ran on.
    void add_connection_response(ResponseArray &array, int32_t end, int32_t response, std::string_view id,
                                 int32_t connection, char outcome = 0);
    void set_connection_time(int32_t time, int32_t id);
    int32_t connection_time(int32_t id, bool *known) const;
    void mark_not_input();

    const CollectionSettings &settings_;
    const TimeWindows &windows_;
    Handler handlers_[256];
    bool warned_[256] = {};
    bool first_user_ = true;
    uint32_t user_number_ = 0;
    std::string task_name_;
    std::optional<uint32_t> task_offset_;  // of task_name_ in the task list, once added
    uint32_t current_line_ = 0;
    uint32_t connection_id_ = 0;
    int32_t activation_time_ = 0;
    Pending pending_send_, pending_input_;
    std::string burst_id_;
    int32_t burst_start_ = 0, burst_end_ = 0;
    int burst_marker_ = 2;
    std::unordered_map<uint32_t, int32_t> line_sends_;  // line -> last send (-1 outside windows)
    std::unordered_map<int32_t, int32_t> connection_starts_;
};
