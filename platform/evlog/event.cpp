// The event object that callers fill and evlog's read calls fill in turn:
// initialising, stamping and releasing it.
#include <cstdlib>
#include <cstring>

#include "platform/evlog/evlog.h"

extern "C" {

unsigned short EventInit(EvlogEvent *event) {
    if (!event) return EVLOG_BAD_ARGUMENT;
    std::memset(event, 0, sizeof *event);
    return EVLOG_OK;
}

unsigned short EventFillTimes(EvlogEvent *event, uint32_t start_time, uint32_t end_time) {
    if (!event) return EVLOG_BAD_ARGUMENT;
    event->start_time = start_time;
    event->end_time = end_time;
    return EVLOG_OK;
}

// Only the storage a read call filled in is evlog's to free; texts and blobs
// a caller pointed the event at stay the caller's.
unsigned short EventClear(EvlogEvent *event) {
    if (!event) return EVLOG_BAD_ARGUMENT;
    std::free(event->owned_storage);
    std::memset(event, 0, sizeof *event);
    return EVLOG_OK;
}

}  // extern "C"
