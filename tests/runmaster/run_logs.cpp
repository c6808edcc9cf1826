// Reading a run's logs through evlog's reader, and taking a walk apart into
// the users' logs.
#include "tests/runmaster/run_logs.h"

#include <fstream>
#include <sstream>

#include "platform/evlog/evlog.h"

namespace run_logs {
namespace {

// Assembles four bytes from the highest address down, so the lowest byte is the least significant:
// 2C 01 00 00 gives 0x12C, 300. A blob too short gives 0, which callers can't tell from a stored
// 0.
uint32_t u32_at(const std::string &blob, std::size_t at) {
    if (blob.size() < at + 4) return 0;
    uint32_t v = 0;
    // The cast to uint8_t keeps a byte of 0x80 or more from being sign-extended over the bits
    // already gathered.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(blob[at + static_cast<std::size_t>(i)]);
    return v;
}

// Copies the event at the reader's current position. When it can't be fetched the fields stay at
// their defaults, and read_log still adds an entry for that step.
LoggedEvent current_event() {
    LoggedEvent e;
    EvlogEvent event;
    EventInit(&event);
    if (LogGetCurrentEvent(&event) == EVLOG_OK) {
        e.event_class = event.event_class;
        e.type = event.type;
        e.result = event.result;
        e.status = event.status;
        if (event.result_text != nullptr) e.result_text = event.result_text;
        for (uint16_t i = 0; i < event.property_count; ++i)
            e.properties.emplace_back(event.properties[i].name ? event.properties[i].name : "",
                                      event.properties[i].value ? event.properties[i].value : "");
    }
    EventClear(&event);
    uint32_t size = 0;
    void *blob = nullptr;
    // Assigned by pointer and size, since a blob can hold zero bytes.
    if (LogGetBlobSize(&size) == EVLOG_OK && size > 0 && LogGetBlobPtr(&blob) == EVLOG_OK && blob != nullptr)
        e.blob.assign(static_cast<const char *>(blob), size);
    return e;
}

// Adds one user event (a blob event) to the user's log.
void decode_blob(const std::string &blob, UserLog &user) {
    if (blob.empty()) return;
    const auto type = static_cast<uint8_t>(blob[0]);
    switch (type) {
    case 43:  // "+": user start
        ++user.user_starts;
        user.user_number = u32_at(blob, 16);
        user.base_offset = u32_at(blob, EVLOG_USER_START_BASE_OFFSET);
        break;
    case 44: ++user.user_stops; break;
    case 35:  // script record: 'b' start, 'e' end, the run time at 4
        if (blob.size() < 3) break;
        if (blob[2] == 'b' || blob[2] == 'B') {
            // The end time stays 0 and ended false until an end record arrives, so a script cut
            // off midway remains visible as such.
            user.scripts.push_back(ScriptRun{u32_at(blob, 4), 0, false});
        } else if (blob[2] == 'e' && !user.scripts.empty()) {
            // An end record closes the latest start; one with no start before it is dropped.
            user.scripts.back().end_ms = u32_at(blob, 4);
            user.scripts.back().ended = true;
        }
        break;
    case 0:  // a message: its text in the data file at 12, length at 16; the name at 28
        // The explicit length takes the terminating zero into the comparison, so a longer name
        // that merely begins with log_msg doesn't match.
        if (blob.size() > 28 && blob.compare(28, 8, std::string("log_msg\0", 8)) == 0)
            user.messages.push_back(LoggedMessage{u32_at(blob, 12), u32_at(blob, 16)});
        break;
    default: break;
    }
}

}  // namespace

std::string LoggedEvent::property(const std::string &name) const {
    for (const auto &p : properties)
        if (p.first == name) return p.second;
    return "";
}

bool LoggedEvent::has_property(const std::string &name) const {
    for (const auto &p : properties)
        if (p.first == name) return true;
    return false;
}

// The evlog calls take no handle, so the log opened here is the one they all read until LogClose.
// If opening fails, end_status keeps 0xFFFF and complete() is false.
LogWalk read_log(const std::string &path) {
    LogWalk walk;
    walk.open_status = LogOpen(path.c_str(), EVLOG_MODE_READ);
    if (walk.open_status != EVLOG_OK) return walk;
    LogGetTotalUsers(&walk.total_users);
    unsigned short s = LogGetFirstEvent();
    // A bound on the walk, far above any run of these tests.
    for (int n = 0; s == EVLOG_OK && n < 1000000; ++n) {
        walk.events.push_back(current_event());
        s = LogGetNextEvent();
    }
    // A walk cut off by the bound leaves EVLOG_OK here rather than 183, so it doesn't count as
    // complete.
    walk.end_status = s;
    LogClose();
    return walk;
}

std::vector<UserLog> user_logs(const LogWalk &walk) {
    std::vector<UserLog> users;
    // Points into users, whose growth may move the elements, so it is set anew after each
    // emplace_back.
    UserLog *current = nullptr;
    bool fresh_insert = false;  // an insert whose log has not begun yet
    for (const LoggedEvent &e : walk.events) {
        if (e.event_class == EVLOG_CLASS_COMPUTER_LOG && e.type == EVLOG_TYPE_COMPUTER_LOG_INSERT) {
            users.emplace_back();
            current = &users.back();
            current->inserted = true;
            current->insert_name = e.property("_QMS4");
            fresh_insert = true;
            continue;
        }
        if (e.event_class == EVLOG_CLASS_LOG && e.type == EVLOG_TYPE_HEADER) {
            // A header directly after an insert belongs to that insert's user; any other header
            // opens a user of its own. Insert, header, VT start and one blob thus make one UserLog
            // with events at 3, the insert itself not being counted.
            if (!fresh_insert) {
                users.emplace_back();
                current = &users.back();
            }
            fresh_insert = false;
            ++current->events;
            continue;
        }
        fresh_insert = false;
        if (e.event_class == EVLOG_CLASS_SUITE || e.event_class == EVLOG_CLASS_TEST_CASE) {
            // Events that follow are skipped until the next insert or header.
            current = nullptr;  // the test log's own events
            continue;
        }
        if (current == nullptr) continue;
        ++current->events;
        if (e.event_class == EVLOG_CLASS_TESTER && e.type == EVLOG_TYPE_VT_START) {
            current->has_vt_start = true;
            current->vt = e.property("_QMS82");
        } else if (e.event_class == EVLOG_CLASS_LOG && e.type == EVLOG_TYPE_BLOB) {
            decode_blob(e.blob, *current);
        }
    }
    // The test log's own header record opens no user's log.
    std::vector<UserLog> kept;
    for (UserLog &u : users)
        if (u.inserted || u.has_vt_start || u.user_starts > 0) kept.push_back(std::move(u));
    return kept;
}

// The pointers refer into walk.events, so the walk must outlive them and stay unchanged.
std::vector<const LoggedEvent *> events_of(const LogWalk &walk, uint32_t event_class, uint32_t type) {
    std::vector<const LoggedEvent *> found;
    for (const LoggedEvent &e : walk.events)
        if (e.event_class == event_class && e.type == type) found.push_back(&e);
    return found;
}

// A file that can't be opened gives "", the same as an empty one.
std::string file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace run_logs
