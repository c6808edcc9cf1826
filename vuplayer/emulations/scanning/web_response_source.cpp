// The registered collector of the current web response (see the header).
#include "vuplayer/emulations/scanning/web_response_source.h"

namespace {
WebResponseCollector registered = nullptr;
}

void set_web_response_collector(WebResponseCollector collector) { registered = collector; }

WebResponse collect_web_response(const char *builtin_name) {
    WebResponse response;
    if (registered != nullptr) registered(builtin_name, response);
    return response;
}
