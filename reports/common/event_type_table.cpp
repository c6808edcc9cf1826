// The report tools' EventTypeTable, generated from the event-log library's
// rows so that the numbering is written once for every program.
#include "reports/common/event_type_table.h"

// The bound comes from the rows: a row missing or added conflicts with the
// declared 138.
constexpr EventTypeRow EventTypeTable[] = {
#define EVLOG_EVENT_TYPE(type, group, cls, name) {type, group, cls, 0, name},
#include "formats/events/event_type_table.def"
#undef EVLOG_EVENT_TYPE
};

namespace {

constexpr bool rows_in_type_order() {
    for (unsigned i = 0; i < kEventTypeCount; ++i)
        if (EventTypeTable[i].type != i || EventTypeTable[i].record_class > 6) return false;
    return true;
}
static_assert(rows_in_type_order(), "rows must be types 0..137 in order, classes 0..6");

}  // namespace

int event_class(unsigned type) { return type < kEventTypeCount ? EventTypeTable[type].record_class : 0; }

const EventTypeRow *event_type_row(unsigned type) { return type < kEventTypeCount ? &EventTypeTable[type] : nullptr; }
