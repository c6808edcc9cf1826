// The player's web connections: one record per connection made by
// http_request, newest first, numbered 1, 2, 3 ... when the first request
// succeeded and -1, -2, ... when it failed (two counters).
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <string>

#include "formats/drivers/driver_abi.h"

enum WebFlags : unsigned {
    WEB_REQUEST_SENT = 0x1,  // a response may be read
    WEB_REQUEST_FAILED = 0x2,
    WEB_HEADER_RECEIVED = 0x4,
    WEB_FROM_CACHE = 0x8,  // the response was a 304
};

struct WebConnection {
    int id = 0;
    int line = 0;
    intptr_t handle = -1;
    long total_read = 0;              // body bytes handed to the script since the request
    web_data_block **data = nullptr;  // the driver's block list (released with operation 6)
    long available = -1;
    long last_block = -1;
    long header_blocks = 0;
    long content_length = -1;
    std::string host;
    std::optional<std::string> proxy;
    int option = 0;
    unsigned flags = 0;
    intptr_t line_word = 0;
    std::optional<std::string> request_directory;
    bool used = false;
};

// The newest record first.
std::list<WebConnection> &web_connections();
WebConnection &new_web_connection();
// Null when no record has the id (0 never names one).
WebConnection *find_web_connection(int id);
// Gives the record its number: the next positive one on success.
void number_web_connection(WebConnection &c, bool succeeded);
// The id range handed out so far: [lowest negative, highest positive].
int lowest_web_id();
int highest_web_id();
void remove_web_connection(int id);
