// Reads the settings through the environment cells the services keep
// current for the player, indexed by line and services number.
#include "vuplayer/emulations/transport/line_settings.h"

#include <string_view>

#include "platform/vusvc/vusvc.h"
#include "formats/vu/vocabulary.h"
#include "vuplayer/engine/diagnostics/player_state.h"

namespace {

// Turns setting names into cell indexes while compiling, then copies the current line's cells into
// a plain struct on request. A caller gets a snapshot, so it must ask again to see a setting
// changed since.
constexpr int env_services_by_name(std::string_view name) {
    for (const EnvironmentEntry &entry : ENVIRONMENT_TABLE)
        if (name == entry.name) return env_services_number(entry.number);
    return -1;
}

constexpr int SERVER_CONNECTION = env_services_by_name("Server_connection");
constexpr int MAX_NRECV_SAVED = env_services_by_name("Max_nrecv_saved");
constexpr int CONNECT_RETRIES = env_services_by_name("Connect_retries");
constexpr int CONNECT_RETRY_INTERVAL = env_services_by_name("Connect_retry_interval");
constexpr int TIMEOUT_ACT = env_services_by_name("Timeout_act");
// An unknown name gives -1, which would read a cell before the line's own; this check stops the
// build instead.
static_assert(SERVER_CONNECTION >= 0 && MAX_NRECV_SAVED >= 0 && CONNECT_RETRIES >= 0 && CONNECT_RETRY_INTERVAL >= 0 &&
              TIMEOUT_ACT >= 0);
constexpr int TIMEOUT_ACT_FATAL = 1;  // the keyword's number

}  // namespace

TcpLineSettings current_line_settings() {
    TcpLineSettings s;
    const tss_tee_record *tee = tee_data();
    int line = player_state().current_line - 1;
    if (line < 0 || line >= TSS_MAX_LINES) line = 0;
    // Without cells the caller gets the defaults declared in the struct.
    if (tee->env_int_cells == nullptr) return s;
    const int *cells = tee->env_int_cells + line * TSS_ENV_COUNT;
    s.server_connection = cells[SERVER_CONNECTION];
    s.max_nrecv_saved = cells[MAX_NRECV_SAVED];
    s.connect_retries = cells[CONNECT_RETRIES];
    s.connect_retry_interval = cells[CONNECT_RETRY_INTERVAL];
    s.timeout_fatal = cells[TIMEOUT_ACT] == TIMEOUT_ACT_FATAL;
    return s;
}

uint32_t command_timeout_ms() {
    int ms = tss_timeout_time();
    // A negative value cast to unsigned would become a huge time-out.
    return ms > 0 ? static_cast<uint32_t>(ms) : 0;
}
