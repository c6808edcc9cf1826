// The installer of the driver framework, called once at start-up before
// the first script: the local address for the web driver, then the drivers
// of the device lines, and the SQL shutdown in its place of the user's exit.
#include <cstdio>
#include <cstdlib>

#include "vuplayer/emulations/drivers/driver_library.h"
#include "vuplayer/engine/commands/user_frame_hooks.h"
#include "vuplayer/engine/diagnostics/player_state.h"

namespace {

// "ZR_HTTP_IPAddress=a.b.c.d" with the four bytes of the -I address, lowest
// byte first; putenv keeps the text, so it lives for the process.
void put_http_ip_address() {
    static char text[40];
    const PlayerState &state = player_state();
    unsigned long address = state.local_address_set ? static_cast<unsigned long>(state.local_address) : 0;
    std::snprintf(text, sizeof text, "ZR_HTTP_IPAddress=%lu.%lu.%lu.%lu", address & 0xff, (address >> 8) & 0xff,
                  (address >> 16) & 0xff, (address >> 24) & 0xff);
    putenv(text);
}

}  // namespace

void install_driver_framework() {
    put_http_ip_address();
    init_driver_lines();
    add_exit_hook(ExitStep::sql_shutdown, sql_shutdown);
}
