// EventTypeTable: the 138 event types of the users' logs with their group,
// record class and name, in type order. The rows come from the one table
// of the event-log library (formats/events/event_type_table.def).
#pragma once

#include <cstdint>

struct EventTypeRow {
    uint8_t type;          // equal to the row's index
    uint8_t group;         // 0 general, 1 terminal, 2 X, 3 SQL, 4 HTTP, 5 Tuxedo, 6 socket, 7 IIOP, 255 reserved
    uint8_t record_class;  // 0 no record, 1-3 command, 4 user, 5 environment, 6 script
    uint8_t zero;
    const char *name;
};

constexpr unsigned kEventTypeCount = 138;
extern const EventTypeRow EventTypeTable[kEventTypeCount];

// Event-type groups.
enum EventGroup : uint8_t {
    EVENT_GROUP_GENERAL = 0,
    EVENT_GROUP_TERMINAL = 1,
    EVENT_GROUP_X_WINDOW = 2,
    EVENT_GROUP_SQL = 3,
    EVENT_GROUP_HTTP = 4,
    EVENT_GROUP_TUXEDO = 5,
    EVENT_GROUP_SOCKET = 6,
    EVENT_GROUP_IIOP = 7,
    EVENT_GROUP_RESERVED = 255
};

// The record class of a type; 0 (no record) for a type outside the table.
int event_class(unsigned type);
// The row of a type, or null outside the table.
const EventTypeRow *event_type_row(unsigned type);
