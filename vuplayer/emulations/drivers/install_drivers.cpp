// The installer of the driver framework, called once at start-up before
// the first script: the local address for the web driver, then the drivers
// of the device lines, and the SQL shutdown at the process's exit.
#include <cstdio>
#include <cstdlib>

#include "vuplayer/emulations/drivers/driver_library.h"
#include "vuplayer/engine/diagnostics/player_state.h"

namespace {

// "ZR_HTTP_IPAddress=a.b.c.d" with the four bytes of the -I address, lowest
// byte first; putenv keeps the text, so it lives for the process.
void put_http_ip_address() {
    static char text[40];
    const PlayerState &state = player_state();
    unsigned long address = state.local_address_set ? static_cast<unsigned long>(state.local_address) : 0;
    std::snprintf(text, sizeof text, "ZR_HTTP_IPAddress=%lu.%lu.%lu.%lu", address & 0xff,
                  (address >> 8) & 0xff, (address >> 16) & 0xff, (address >> 24) & 0xff);
    putenv(text);
}

void shutdown_at_exit() { sql_shutdown(); }

}  // namespace

void install_driver_framework() {
    put_http_ip_address();
    init_driver_lines();
    std::atexit(shutdown_at_exit);
}
