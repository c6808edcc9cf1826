// The send and receive commands of the transport, shared by sock_send,
// sock_recv, sock_nrecv and the release-4 http_send, http_recv and
// http_nrecv: each takes its kind, which fixes its event type and group.
#pragma once

struct VuMachine;

void send_command_tcp(VuMachine &m, int kind);
void recv_command_tcp(VuMachine &m, int kind);
void nrecv_command_tcp(VuMachine &m, int kind);

// Opcode handlers of the socket commands and of the release-4 HTTP group.
void install_socket_commands();
void install_http_tcp_commands();
// Built-ins 117, 118, 181-184 and 116.
void install_socket_builtins();
void install_http_tcp_builtins();
