// Splitting a raw request: lines end with CRLF or a bare LF; the header
// ends at the first empty line and everything after it is the body.
#include "request_text.h"

#include <strings.h>

namespace {

// The next line without its terminator; *rest moves past it. False at the
// end of the bytes without a terminator (the rest becomes the line).
bool take_line(std::string_view *rest, std::string_view *line) {
    std::size_t lf = rest->find('\n');
    if (lf == std::string_view::npos) {
        *line = *rest;
        *rest = {};
        return false;
    }
    std::size_t end = lf > 0 && (*rest)[lf - 1] == '\r' ? lf - 1 : lf;
    *line = rest->substr(0, end);
    rest->remove_prefix(lf + 1);
    return true;
}

}  // namespace

// The fields are refilled in place, so a RequestText reused for request
// after request keeps its buffers.
bool parse_request_text(std::string_view bytes, RequestText *request) {
    request->method.clear();
    request->target.clear();
    request->version.clear();
    request->body.clear();
    std::size_t header_count = 0;
    std::string_view rest = bytes, line;
    bool terminated = take_line(&rest, &line);
    std::size_t first = line.find(' ');
    if (first == std::string_view::npos || first == 0) {
        request->headers.clear();
        return false;
    }
    request->method.assign(line.substr(0, first));
    std::string_view after = line.substr(first + 1);
    while (!after.empty() && after.front() == ' ') after.remove_prefix(1);
    std::size_t second = after.find(' ');
    request->target.assign(after.substr(0, second));
    if (second != std::string_view::npos) {
        std::string_view version = after.substr(second + 1);
        while (!version.empty() && version.front() == ' ') version.remove_prefix(1);
        request->version.assign(version);
    }
    if (request->target.empty()) {
        request->headers.clear();
        return false;
    }
    while (terminated) {
        terminated = take_line(&rest, &line);
        if (line.empty()) {
            if (terminated) request->body.assign(rest);
            break;
        }
        if (header_count < request->headers.size())
            request->headers[header_count].assign(line);
        else
            request->headers.emplace_back(line);
        ++header_count;
    }
    request->headers.resize(header_count);
    return true;
}

bool has_header(const RequestText &request, std::string_view name) {
    for (const std::string &line : request.headers) {
        std::size_t colon = line.find(':');
        if (colon == name.size() && strncasecmp(line.data(), name.data(), name.size()) == 0) return true;
    }
    return false;
}
