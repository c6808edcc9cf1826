// The installer of the socket emulation and of HTTP over the own TCP
// transport, called once at the player's start-up.
#include "vuplayer/emulations/sockets/transport_commands.h"

void install_socket_emulation() {
    install_socket_commands();
    install_http_tcp_commands();
    install_socket_builtins();
    install_http_tcp_builtins();
}
