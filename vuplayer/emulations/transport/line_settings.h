// The per-line settings the socket and HTTP commands read, from the
// player's environment cells of the current line.
#pragma once

#include <cstdint>

struct TcpLineSettings {
    int server_connection = 0;
    long max_nrecv_saved = 0;
    int connect_retries = 0;
    int connect_retry_interval = 0;  // ms
    bool timeout_fatal = false;      // Timeout_act FATAL
};

TcpLineSettings current_line_settings();
// The time-out of the current command in ms (Timeout_val as scaled).
uint32_t command_timeout_ms();
