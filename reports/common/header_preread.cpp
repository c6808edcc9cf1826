// The header pre-read and the child skip over the log reader. Only the
// letters that steer the reports change state; the rest are passed over.
#include "reports/common/header_preread.h"

#include "reports/common/log_reader.h"

namespace {

constexpr uint8_t kEnvironmentType = 33;
constexpr uint8_t kScriptStartType = 35;
constexpr uint8_t kDeactivateType = 30;
constexpr uint8_t kUserStopType = 44;
constexpr uint8_t kUserStartType = 43;

bool is_stopping_type(uint8_t type) {
    return type == kScriptStartType || type == kDeactivateType || type == kUserStopType || type == kUserStartType;
}

void apply_environment(const EnvironmentRecord &record, HeaderEnvironment &env) {
    switch (record.letter) {
    case 'C':
    case 'L': env.current_client = record.value; break;
    case 'l': {
        char kind = env.line_kind ? env.line_kind(record.value) : '\0';
        if (kind == 'X' || kind == 'S') {
            env.x_line = true;
        } else {
            env.x_line = false;
            env.current_client = 0;
        }
        break;
    }
    case 'n': env.current_connection = record.value; break;
    default:
        // Every other variable (Think_dist, Log_level, ...) leaves the
        // report's state as it is.
        break;
    }
}

}  // namespace

bool preread_header_events(HeaderEnvironment &environment, uint16_t *status) {
    for (;;) {
        uint8_t type = 0;
        uint16_t s = log_next_event(&type);
        if (s == kLogReservedTypeStatus) continue;  // no record to apply
        if (s != 0) {
            if (status) *status = s;
            return false;
        }
        if (is_stopping_type(type)) {
            log_push_back(true);
            if (status) *status = 0;
            return true;
        }
        if (type == kEnvironmentType) apply_environment(current_environment(), environment);
    }
}

uint16_t skip_child_events() { return log_skip_children(); }
