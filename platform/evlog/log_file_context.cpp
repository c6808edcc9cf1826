// LogFileSetContext, LogFileOpen and LogFileClose: pick a slot and hand the
// open or close to the writer or the copy half by mode.
#include "platform/evlog/log_file_context.h"

#include "platform/evlog/evlog.h"
#include "platform/evlog/file_access.h"

namespace evlog {

namespace {
// Switching contexts moves only g_current, so a log left open in one slot stays open while calls
// go to the other.
FileSlot g_slots[2];
int g_current = 0;
}  // namespace

// The static is built on first use, so code in another file can take the lock even while globals
// are still being initialised.
std::mutex &slots_lock() {
    static std::mutex m;
    return m;
}

FileSlot &current_slot() { return g_slots[g_current]; }

}  // namespace evlog

using namespace evlog;

extern "C" {

unsigned short LogFileSetContext(int context) {
    if (context != 1 && context != 2) return EVLOG_BAD_ARGUMENT;
    std::lock_guard<std::mutex> hold(slots_lock());
    // Contexts 1 and 2 become indexes 0 and 1.
    g_current = context - 1;
    return EVLOG_OK;
}

unsigned short LogFileOpen(const char *path, int mode) {
    if (!path || !*path) return EVLOG_BAD_ARGUMENT;
    std::lock_guard<std::mutex> hold(slots_lock());
    FileSlot &slot = current_slot();
    switch (mode) {
    case EVLOG_MODE_PROBE: return probe_log(path);  // holds nothing open
    case EVLOG_MODE_LOAD:
        // Opening over a used slot would lose the descriptor or image it holds, so the caller must
        // close first.
        if (slot.kind != FileSlot::Kind::None) return EVLOG_ALREADY_OPEN;
        return copy_load(slot, path);
    case EVLOG_MODE_APPEND:
    case EVLOG_MODE_CREATE:
        if (slot.kind != FileSlot::Kind::None) return EVLOG_ALREADY_OPEN;
        return writer_open(slot, path, mode == EVLOG_MODE_APPEND);
    default: return EVLOG_BAD_ARGUMENT;
    }
}

unsigned short LogFileClose(void) {
    std::lock_guard<std::mutex> hold(slots_lock());
    FileSlot &slot = current_slot();
    switch (slot.kind) {
    // The slot is emptied even when this returns an error, so a second close finds nothing and
    // returns EVLOG_OK.
    case FileSlot::Kind::Writer: return writer_close(slot);
    case FileSlot::Kind::Copy: copy_close(slot); return EVLOG_OK;
    case FileSlot::Kind::None: break;
    }
    return EVLOG_OK;
}

}  // extern "C"
