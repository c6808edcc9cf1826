// Where http_find_values gets the response it scans: the web emulation
// registers a collector that reads the whole response of the current
// connection (every header and body block the driver holds). Without one
// (a player built without the web emulation) no request is ever outstanding.
#pragma once

#include <optional>
#include <string>

struct WebResponse {
    enum State { NO_REQUEST, NO_DATA, DATA } state = NO_REQUEST;
    int connection_id = 0;                         // for the messages of NO_REQUEST and NO_DATA
    std::string bytes;                             // DATA: header and body bytes as received
    std::optional<std::string> request_directory;  // of the last request (redirect_prefix.h)
};

// `builtin_name` is the calling built-in, for the line checks of the collector.
using WebResponseCollector = void (*)(const char *builtin_name, WebResponse &response);
void set_web_response_collector(WebResponseCollector collector);
WebResponse collect_web_response(const char *builtin_name);
