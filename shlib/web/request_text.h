// The raw HTTP request a script sends, split into what libcurl needs: the
// method, the request target, the protocol version, the header lines as
// written and the body bytes. Nothing is decoded or rewritten.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct RequestText {
    std::string method;
    std::string target;                // as written: "/path?q" or an absolute URL
    std::string version;               // "HTTP/1.1", "HTTP/1.0", or "" when absent
    std::vector<std::string> headers;  // "Name: value", in order
    std::string body;
};

// False when the first line has no method and target.
bool parse_request_text(std::string_view bytes, RequestText *request);

// Whether one of the header lines has this name (case-insensitive).
bool has_header(const RequestText &request, std::string_view name);
