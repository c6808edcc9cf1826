// Request texts as they go into the user's log: the values of the headers
// that carry credentials (Authorization, Proxy-Authorization, Cookie) are
// replaced by "********", their names kept, so that a report still shows
// which headers went but no password, token or session id. What is sent,
// and _command and _mcommand, keep the real values.
#pragma once

#include <string>
#include <string_view>

// Raw request bytes: every line (at the start or after a newline) that
// holds one of these headers, in any case, gets its value masked, and so do
// the folded continuation lines (starting with a blank or tab) behind it.
std::string mask_request_secrets(std::string_view bytes);

// The same for a text in the printable form of the socket commands, whose
// line ends and header bytes may stand in backquoted hexadecimal runs; the
// rest of the text keeps its form byte for byte.
std::string mask_printable_request_secrets(std::string_view text);
