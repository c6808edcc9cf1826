// What a run leaves in its event logs, read back the way the report tools
// read them (evlog's LogOpen / LogGetFirstEvent / LogGetNextEvent): every
// event of a test log with its computer-log inserts expanded, or of a bare
// merged user log; and the users' parts of such a walk, each user's blob
// records decoded (user start and stop, script start and end, messages).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace run_logs {

struct LoggedEvent {
    uint32_t event_class = 0;
    uint32_t type = 0;
    uint32_t result = 0;
    uint32_t status = 0;
    std::string result_text;
    std::vector<std::pair<std::string, std::string>> properties;
    std::string blob;

    // The value of a property, "" when the event has none of that name.
    std::string property(const std::string &name) const;
    bool has_property(const std::string &name) const;
};

struct LogWalk {
    unsigned short open_status = 0xFFFF;  // LogOpen's status
    unsigned short end_status = 0xFFFF;   // the status that ended the walk (183: the end)
    uint32_t total_users = 0;             // LogGetTotalUsers
    std::vector<LoggedEvent> events;

    bool complete() const { return open_status == 0 && end_status == 183; }
};

// Walks the whole log at `path`.
LogWalk read_log(const std::string &path);

// One user's events in a walk: from the header record that opens its log
// (or the computer-log insert in front of it) to the next one.
struct ScriptRun {
    uint32_t start_ms = 0;  // run clock at the script's start
    uint32_t end_ms = 0;    // run clock at its end (0: none logged)
    bool ended = false;
};
struct LoggedMessage {
    uint32_t data_offset = 0;  // from the user's data base offset
    uint32_t data_length = 0;
};
struct UserLog {
    bool inserted = false;    // a computer-log insert stood in front of it
    std::string insert_name;  // its _QMS4
    bool has_vt_start = false;
    std::string vt;       // _QMS82 of the VT start: "V" and the uid
    int user_starts = 0;  // user-start ("+") records
    int user_stops = 0;
    uint32_t user_number = 0;  // of the user start
    uint32_t base_offset = 0;  // of the user start: where its data lies in the data file
    std::vector<ScriptRun> scripts;
    std::vector<LoggedMessage> messages;  // log_msg records
    int events = 0;                       // every event of the block
};

// The user logs of a walk in their order. Events before the first block
// (a test log's suite start) are not part of any.
std::vector<UserLog> user_logs(const LogWalk &walk);

// The events of a walk of a given class and type.
std::vector<const LoggedEvent *> events_of(const LogWalk &walk, uint32_t event_class, uint32_t type);

std::string file_bytes(const std::string &path);

}  // namespace run_logs
