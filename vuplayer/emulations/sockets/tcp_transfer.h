// Sending and receiving on the transport for the socket and release-4 HTTP
// commands: the send with its error values, the two receive modes (a text
// expected at the end of what arrives, anchored at its start with "^" or at
// the end of the data with "$") and the counted receive, and how a receive
// hands its bytes to the script (_response, _ncrecv, the time stamps).
#pragma once

#include <cstddef>
#include <string>

#include "vuplayer/emulations/sockets/tcp_connections.h"

// Sends the printable-form text on the connection: the bytes sent. Errors go
// to the transport's send error (-4 no such id, -3 not connected or broken,
// -1 the time-out passed while the peer did not take the data, else errno).
long tcp_send(int id, const std::string &text);
// The send of sock_send and http_send on the Server_connection: 1 when the
// send error stayed 0; sets _ncxmit.
int send_on_line(const std::string &text);
// The receives on the Server_connection: 1 matched / 0 failed; the
// transport's receive error says why.
int tcp_recv(const std::string &expected);
int tcp_nrecv(long count);

// Hands start..end to the script and frees the consumed chunks.
void finish_tcp_receive(TcpConnection &connection, long max_saved);
// _response := the printable form of the window's first min(n, max) bytes;
// an HTTP connection also accumulates it.
void save_response_text(TcpConnection &connection, std::size_t n, long max_saved);

// _error, _error_type and _error_text cleared.
void clear_error_variables();
