// HTTP texts as they go into the user's log: the values of the headers that
// carry credentials are replaced by "********", their names kept, so that a
// report still shows which headers went or came but no password, token or
// session id. In request texts these are Authorization,
// Proxy-Authorization and Cookie; in response texts Set-Cookie and
// Set-Cookie2. What is sent and received, and the read-only variables that
// hold it (_command, _mcommand, _response, ...), keep the real values.
#pragma once

#include <string>
#include <string_view>

// Raw request bytes: every line (at the start or after a newline) that
// holds one of the request's credential headers, in any case, gets its
// value masked, and so do the folded continuation lines (starting with a
// blank or tab) behind it.
std::string mask_request_secrets(std::string_view bytes);

// The same for a text in the printable form of the socket commands, whose
// line ends and header bytes may stand in backquoted hexadecimal runs; the
// rest of the text keeps its form byte for byte.
std::string mask_printable_request_secrets(std::string_view text);

// The same two for received response texts and the response's credential
// headers.
std::string mask_response_secrets(std::string_view bytes);
std::string mask_printable_response_secrets(std::string_view text);
