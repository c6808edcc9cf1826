// The connection list and its two id counters.
#include "vuplayer/emulations/web/web_connections.h"

namespace {
// Keeps the records in one list and numbers them from two counters that removal does not lower, so
// a removed connection's id is not handed out again.
int positive_ids = 0;
int negative_ids = 0;
}  // namespace

std::list<WebConnection> &web_connections() {
    static std::list<WebConnection> list;
    return list;
}

WebConnection &new_web_connection() {
    web_connections().emplace_front();
    return web_connections().front();
}

WebConnection *find_web_connection(int id) {
    if (id == 0) return nullptr;
    for (WebConnection &c : web_connections())
        if (c.id == id) return &c;
    return nullptr;
}

// Until this runs the record has id 0 and cannot be found. The second failure gets -2, whatever
// the number of successes.
void number_web_connection(WebConnection &c, bool succeeded) { c.id = succeeded ? ++positive_ids : -++negative_ids; }

int lowest_web_id() { return -negative_ids; }
int highest_web_id() { return positive_ids; }

void remove_web_connection(int id) {
    web_connections().remove_if([id](const WebConnection &c) { return c.id == id; });
}
