// The HTTP/1.1 status codes and reason phrases a script may name in
// http_header_recv, looked up by phrase without regard to case.
#pragma once

// The code of the phrase, -1 when the table has none.
int http_status_code(const char *phrase);
// The phrase of a code, null when the table has none.
const char *http_reason_phrase(int code);
