// The 37 codes of HTTP/1.1 (RFC 2068) with their phrases as that text
// wrote them ("Moved Temporarily", "Request Time-out", ...).
#include "vuplayer/emulations/web/http_status_table.h"

#include <strings.h>

namespace {

// Translates between HTTP status codes and reason phrases by scanning one constant table, so both
// directions always agree. The phrase lookup ignores case and needs the whole phrase, while the
// code lookup is an exact match; the first matching row wins.
struct StatusRow {
    int code;
    const char *phrase;
};

constexpr StatusRow statuses[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Moved Temporarily"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Time-out"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Large"},
    {415, "Unsupported Media Type"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Time-out"},
    {505, "HTTP Version not supported"},
};
// Adding or dropping a row stops the build until this count is changed too. It does not check the
// codes or the spelling.
static_assert(sizeof(statuses) / sizeof(statuses[0]) == 37);

}  // namespace

int http_status_code(const char *phrase) {
    // strcasecmp needs a real string, so null is answered here as an unknown phrase.
    if (phrase == nullptr) return -1;
    // "not found" gives 404, but "Request Timeout" gives -1 because the row reads "Request
    // Time-out".
    for (const StatusRow &row : statuses)
        if (strcasecmp(row.phrase, phrase) == 0) return row.code;
    return -1;
}

const char *http_reason_phrase(int code) {
    // The result points at a string literal, so it stays valid and must not be freed.
    for (const StatusRow &row : statuses)
        if (row.code == code) return row.phrase;
    return nullptr;
}
