// The test log's open, close and context calls and the one event writer
// every test-log event goes through.
#include <ctime>

#include "platform/evlog/evlog.h"
#include "runmaster/run/testlog/test_log.h"
#include "runmaster/run/testlog/test_log_state.h"

namespace testlog {

// Wraps evlog's file calls and builds the one record layout that the module's events share. The
// flags and the last evlog status sit in a single static object, reached by reference through
// state(), so the callers see the same values. A result of 1 means the input was refused before
// evlog was called; 2 means evlog failed and library_status holds its code.
TestLogState &state() {
    static TestLogState s;
    return s;
}

}  // namespace testlog

using testlog::state;

int open_test_log(const char *path) {
    if (path == nullptr) return 1;
    state().library_status = LogFileOpen(path, EVLOG_MODE_CREATE);
    if (state().library_status != EVLOG_OK) return 2;
    state().opened = true;
    return 0;
}

int close_test_log() {
    state().library_status = LogFileClose();
    // Cleared even when the close fails, so a later reset does not close the log a second time.
    state().opened = false;
    return state().library_status == EVLOG_OK ? 0 : 2;
}

int set_test_log_context(int context) {
    state().library_status = LogFileSetContext(context);
    return state().library_status == EVLOG_OK ? 0 : 2;
}

bool test_log_opened() { return state().opened; }
unsigned short test_log_library_status() { return state().library_status; }

int write_log_event(const std::vector<LogProperty> &properties, uint32_t event_class, uint32_t type, uint32_t result,
                    uint32_t status, const char *result_text) {
    for (const LogProperty &p : properties)
        if (!p.present) return 1;
    std::vector<EvlogProperty> list;
    list.reserve(properties.size());
    // The list only borrows the strings of properties, which must stay unchanged until the write
    // returns.
    for (const LogProperty &p : properties)
        list.push_back({const_cast<char *>(p.name.c_str()), const_cast<char *>(p.value.c_str())});
    EvlogEvent event;
    EventInit(&event);
    uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    EventFillTimes(&event, now, now);
    event.event_class = event_class;
    event.type = type;
    event.result = result;
    event.status = status;
    event.result_text = const_cast<char *>(result_text);
    event.property_count = static_cast<uint16_t>(list.size());
    event.properties = list.empty() ? nullptr : list.data();
    event.word16 = 0;
    event.word32 = 0;
    state().library_status = LogFileWriteEvent(&event);
    // The text and the properties belong to the caller and to the local list, so they are detached
    // before EventClear can reach them.
    event.result_text = nullptr;
    event.properties = nullptr;
    event.property_count = 0;
    EventClear(&event);
    return state().library_status == EVLOG_OK ? 0 : 2;
}

void reset_test_log_for_tests() {
    if (state().opened) LogFileClose();
    state() = testlog::TestLogState{};
}
