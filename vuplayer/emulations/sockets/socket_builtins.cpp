// The socket built-ins: connect, listen and accept, adopt a descriptor,
// close, and how much is waiting. Connection failures are no errors: the
// result is 0 with a script message, and the transport keeps the connect
// error and attempt count for the log text of the connect event.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vusvc/vusvc.h"
#include "vuplayer/emulations/transport/line_settings.h"
#include "vuplayer/emulations/sockets/tcp_connections.h"
#include "vuplayer/emulations/transport/tcp_readonly.h"
#include "vuplayer/emulations/sockets/tcp_transfer.h"
#include "vuplayer/emulations/sockets/transport_commands.h"
#include "vuplayer/emulations/transport/transport_messages.h"
#include "vuplayer/engine/builtins/builtin_arguments.h"
#include "vuplayer/engine/commands/command_bookkeeping.h"
#include "vuplayer/engine/commands/command_event.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/diagnostics/player_state.h"
#include "vuplayer/engine/timers/timer_thread.h"

namespace {

constexpr int RUN_STATE_CONNECT = 17;
constexpr int RUN_STATE_RETRY_WAIT = 11;
constexpr int RUN_STATE_DISCONNECT = 27;
constexpr uint8_t EVENT_SERVER_CONNECT = 47;
constexpr uint8_t GROUP_SOCKETS = 6;
constexpr int FORM_CONNECTION = -16;
constexpr int USER_ERROR_NOT_INT = 31, USER_ERROR_SOCKET_TYPE = 148, USER_ERROR_TOO_MANY = 149;
constexpr int SOCK_STREAM_TYPE = 1;
constexpr int ACCEPT_SLICE_MS = 200;

struct Listener {
    int port;
    int fd;
};
// Entries stay after an accept, so one sock_create serves any number of sock_open calls; the port
// is the only key.
std::vector<Listener> listeners;  // newest last

void set_now(int number) { tss_ivset_int(number, static_cast<int>(TSSGetTime())); }

// Words the script message from connect_error as the last attempt left it, so it has to run before
// anything resets that field. The transport's own negative codes get their own texts; other values
// are taken as an errno and go through strerror.
std::string failure_note(const char *label, const char *address, int attempts) {
    TcpTransport &t = tcp_transport();
    const char *plural = attempts == 1 ? "" : "s";
    switch (t.connect_error) {
    case TCP_ERR_HOST_UNKNOWN: return transport_note(14, label, address, attempts, plural, "Host unknown");
    case TCP_ERR_TIMEOUT: return transport_note(13, label, address, attempts, plural, "Timeout_val expired");
    default:
        return transport_note(15, label, address, attempts, plural, t.connect_error, std::strerror(t.connect_error));
    }
}

// The server_connect event of a socket connection: its id in the second
// time-stamp word, the label as the connect target.
void log_connect_event(int id, const char *label, const char *target) {
    VuCommandEvent e{};
    e.type = EVENT_SERVER_CONNECT;
    e.group = GROUP_SOCKETS;
    e.status = id > 0 ? 1 : 0;
    e.first_time = TSSGetTime();
    e.last_time = static_cast<uint32_t>(id);
    LogTextDetail detail;
    detail.target = target;
    // The attempt count and the error come from the transport state, not from parameters, so a
    // caller must have stored t.attempts before it logs the event.
    detail.attempts = tcp_transport().attempts;
    // A success must report 0 explicitly: a connect that was refused once and then succeeded still
    // has the errno of the first attempt in connect_error.
    detail.connect_result = id > 0 ? 0 : tcp_transport().connect_error;
    build_log_text("sock_connect", id > 0 ? 2 : 0, target, std::strlen(target), FORM_CONNECTION, nullptr, detail);
    LogText &text = event_text();
    log_vu_command(VU_EVENT_TIMED, e, text.size(), text.data(), label);
}

// Splits the address, then calls connect_tcp until it gives an id, the retries are used up or the
// deadline has passed. Every outcome behind the colon check logs a connect event, while an address
// without a colon returns 0 before a deadline or an event exists.
VuWord b_sock_connect(VuBuiltinCall &call) {
    check_builtin_line("sock_connect()", DEVICE_SERVER);
    BuiltinArgs args(call);
    std::string label(args.text(0));
    std::string address(args.text(1));
    TcpTransport &t = tcp_transport();
    // The last colon separates the port, so "host:8080" gives "host" and 8080. A port text that
    // doesn't begin with a number becomes 0 through atoi.
    std::size_t colon = address.rfind(':');
    if (colon == std::string::npos) {
        log_builtin_message("sock_connect", transport_note(12, label.c_str(), address.c_str()));
        return vu_word(0);
    }
    std::string host = address.substr(0, colon);
    int port = std::atoi(address.c_str() + colon + 1);
    TcpLineSettings settings = current_line_settings();
    // Set once, outside the loop, so that all attempts and the waits between them share a single
    // command time-out. The call also resets timed_out, which the loop tests below.
    set_tcp_deadline(command_timeout_ms());
    t.connect_error = 0;
    int attempts = 0;
    int id = 0;
    set_now(tcpiv::fc_ts);
    for (;;) {
        TSSRunStateSet(RUN_STATE_CONNECT);
        id = connect_tcp(host.c_str(), port);
        // Here attempts still counts the retries made so far. With connect_retries 2 the loop
        // calls connect_tcp at 0, 1 and 2, three times in all; with 0 it calls it once.
        if (id > 0 || attempts >= settings.connect_retries) break;
        // The deadline is shared, so after a timed-out connect a further attempt would have no
        // time left.
        if (t.timed_out) {
            t.connect_error = TCP_ERR_TIMEOUT;
            break;
        }
        ++attempts;
        TSSRunStateSet(RUN_STATE_RETRY_WAIT);
        // With an interval of zero or less the next attempt follows at once.
        if (settings.connect_retry_interval > 0) tss_delaycall(static_cast<unsigned>(settings.connect_retry_interval));
    }
    // Turns the number of retries into the number of attempts: three calls of connect_tcp leave 2
    // in the loop and 3 here. Both the message and the event use this value.
    ++attempts;
    t.attempts = attempts;
    clear_tcp_deadline();
    set_now(tcpiv::lc_ts);
    if (id == 0) log_builtin_message("sock_connect", failure_note(label.c_str(), address.c_str(), attempts));
    log_connect_event(id, label.c_str(), address.c_str());
    return vu_word(id);
}

// Closing clears TCP_CONNECTED but keeps the record, so a second disconnect of the same id takes
// the message path and returns 0, as does an id outside the table.
VuWord b_sock_disconnect(VuBuiltinCall &call) {
    check_builtin_line("sock_disconnect()", DEVICE_SERVER);
    int id = vu_int(call.arg(0));
    TSSRunStateSet(RUN_STATE_DISCONNECT);
    TcpConnection *c = tcp_connection(id);
    if (c != nullptr && (c->state & TCP_CONNECTED) != 0) {
        close_connection(*c);
        return vu_word(1);
    }
    log_builtin_message("sock_disconnect", transport_note(16, id));
    return vu_word(0);
}

// Polls without waiting, which reads whatever has arrived on every open connection, and then
// counts what this connection holds beyond its last receive. A connection whose peer has closed
// passes the check, since bytes that came before the close can still be received.
VuWord b_sock_isinput(VuBuiltinCall &) {
    check_builtin_line("sock_isinput()", DEVICE_SERVER);
    int id = current_line_settings().server_connection;
    TcpConnection *c = tcp_connection(id);
    if (c == nullptr || (c->state & TCP_CONNECTED) == 0 || (c->state & TCP_RECV_ERROR) != 0) {
        log_builtin_message("sock_isinput", transport_note(21, id));
        return vu_word(0);
    }
    if (poll_connections(false) == 0) return vu_word(0);
    std::size_t held = c->bytes_held();
    // The chunks may still hold bytes that were already handed over: with 100 bytes held and end
    // at 40, 60 are waiting.
    return vu_word(static_cast<int32_t>(held > c->end ? held - c->end : 0));
}

// A failed socket call of sock_create: _error and _error_text, a message, 0.
VuWord create_failed(const char *what) {
    // Read first, because building the text and setting the variables may change errno.
    int error = errno;
    std::string text = std::string(what) + ": " + std::strerror(error);
    tss_ivset_int(iv::error, error);
    tss_ivset_str(iv::error_text, text.c_str());
    log_builtin_message("sock_create", text);
    return vu_word(0);
}

// Opens a listening socket on all local addresses and returns the port it was bound to, which is
// the key sock_open looks for. The port comes from a service name or a number; without an argument
// it is 0 and the system picks a free one.
VuWord b_sock_create(VuBuiltinCall &call) {
    check_builtin_line("sock_create()", DEVICE_SERVER);
    clear_error_variables();
    BuiltinArgs args(call);
    int port = 0;
    if (args.count() >= 1) {
        // Argument types are numbered from 1 here, while args.text and args.integer count from 0.
        if (builtin_arg_type(call, 1) == ARG_STRING) {
            std::string name(args.text(0));
            // A name that isn't found need not set errno, so it is cleared first; otherwise _error
            // could show the value of some earlier call.
            errno = 0;
            servent *service = getservbyname(name.c_str(), nullptr);
            if (service == nullptr) {
                std::string text = transport_note(17, name.c_str());
                tss_ivset_int(iv::error, errno);
                tss_ivset_str(iv::error_text, text.c_str());
                log_builtin_message("sock_create", text);
                return vu_word(0);
            }
            // The service entry holds its port in network byte order.
            port = ntohs(static_cast<uint16_t>(service->s_port));
        } else {
            port = args.integer(0);
        }
    }
    if (args.count() >= 2) {
        if (builtin_arg_type(call, 2) != ARG_INT) user_error(USER_ERROR_NOT_INT, "sock_create", 2);
        if (args.integer(1) != SOCK_STREAM_TYPE) user_error(USER_ERROR_SOCKET_TYPE, args.integer(1));
    }
    int backlog = 1;
    if (args.count() >= 3) {
        if (builtin_arg_type(call, 3) != ARG_INT) user_error(USER_ERROR_NOT_INT, "sock_create", 3);
        backlog = args.integer(2);
    }
    if (args.count() > 3) user_error(USER_ERROR_TOO_MANY);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return create_failed("socket()");
    int on = 1;
    // Has to come before bind. It lets a port be bound again while connections of an earlier run
    // are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const char *failed = nullptr;
    socklen_t length = sizeof address;
    // The chain stops at the first call that fails, so errno still belongs to the call named in
    // `failed`.
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) < 0)
        failed = "bind()";
    else if (getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) < 0)
        failed = "getsockname()";
    else if (listen(fd, backlog) < 0)
        failed = "listen()";
    if (failed != nullptr) {
        // The message is made before the close, since close could overwrite the errno that
        // create_failed reads.
        VuWord r = create_failed(failed);
        close(fd);
        return r;
    }
    // getsockname has replaced the requested port in `address`, so a request for port 0 yields the
    // real number here.
    int bound = ntohs(address.sin_port);
    listeners.push_back(Listener{bound, fd});
    return vu_word(bound);
}

// Accepts on the listener within the deadline: the descriptor, -1 with the
// connect error set.
int accept_within_deadline(int listener) {
    TcpTransport &t = tcp_transport();
    for (;;) {
        uint32_t left = tcp_time_left();
        if (left == 0) {
            t.timed_out = true;
            t.connect_error = TCP_ERR_TIMEOUT;
            return -1;
        }
        pollfd p{listener, POLLIN, 0};
        // The wait goes in slices so that check_termination runs between them: with 500 ms left
        // and no client it polls for 200, 200 and about 100 ms, then the deadline test ends it.
        int n = poll(&p, 1, static_cast<int>(std::min<uint32_t>(left, ACCEPT_SLICE_MS)));
        if (n < 0 && errno != EINTR) {
            t.connect_error = errno;
            return -1;
        }
        if (n > 0) {
            int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) return fd;
            // These errors mean an interrupted call or a client that went away between poll and
            // accept; the listener itself still works, so the wait goes on with the time that is
            // left.
            if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
                t.connect_error = errno;
                return -1;
            }
        }
        check_termination();
    }
}

// Takes one client from a listener made by sock_create and enters it in the connection table. An
// unknown port returns 0 before any event; from the accept on, success and failure both log one.
VuWord b_sock_open(VuBuiltinCall &call) {
    check_builtin_line("sock_open()", DEVICE_SERVER);
    clear_error_variables();
    BuiltinArgs args(call);
    std::string label(args.text(0));
    int port = args.integer(1);
    // Searched from the back, so of two entries with the same port the newer one is used.
    auto found =
        std::find_if(listeners.rbegin(), listeners.rend(), [port](const Listener &l) { return l.port == port; });
    if (found == listeners.rend()) {
        log_builtin_message("sock_open", transport_note(18, label.c_str(), port));
        return vu_word(0);
    }
    TcpTransport &t = tcp_transport();
    t.connect_error = 0;
    // An accept counts as a single attempt; the event reads this field, which would otherwise keep
    // the count of an earlier connect.
    t.attempts = 1;
    set_tcp_deadline(command_timeout_ms());
    TSSRunStateSet(RUN_STATE_CONNECT);
    set_now(tcpiv::fc_ts);
    int fd = accept_within_deadline(found->fd);
    clear_tcp_deadline();
    set_now(tcpiv::lc_ts);
    // Stays 0 when the accept fails. register_connection can also return 0, having closed the
    // descriptor and set connect_error; then the event alone carries the error.
    int id = 0;
    if (fd < 0 && t.connect_error == TCP_ERR_TIMEOUT)
        log_builtin_message("sock_open", transport_note(19, label.c_str(), port));
    else if (fd < 0)
        log_builtin_message("sock_open",
                            transport_note(20, label.c_str(), port, t.connect_error, std::strerror(t.connect_error)));
    else
        id = register_connection(fd);
    std::string target = "port " + std::to_string(port);
    log_connect_event(id, label.c_str(), target.c_str());
    return vu_word(id);
}

// Hands a descriptor the script already has to the connection table, which owns it from then on: a
// failed registration and a later disconnect both close it. A negative number gives 0 with EBADF.
// It need not be a socket, as tcp_send falls back to write().
VuWord b_sock_fdopen(VuBuiltinCall &call) {
    check_builtin_line("sock_fdopen()", DEVICE_SERVER);
    BuiltinArgs args(call);
    std::string label(args.text(0));
    int fd = args.integer(1);
    TcpTransport &t = tcp_transport();
    t.connect_error = 0;
    t.attempts = 1;
    int id = register_connection(fd);
    std::string target = "descriptor " + std::to_string(fd);
    log_connect_event(id, label.c_str(), target.c_str());
    return vu_word(id);
}

constexpr NamedBuiltin socket_builtins[] = {
    {"sock_connect", b_sock_connect}, {"sock_disconnect", b_sock_disconnect},
    {"sock_isinput", b_sock_isinput}, {"sock_create", b_sock_create},
    {"sock_open", b_sock_open},       {"sock_fdopen", b_sock_fdopen},
};
static_assert(all_builtins_known(socket_builtins));
// Pins the numbers behind these names, so a shift in the numbering stops the build instead of
// binding a function to another built-in.
static_assert(builtin_number("sock_connect") == 117 && builtin_number("sock_disconnect") == 118 &&
              builtin_number("sock_isinput") == 181 && builtin_number("sock_fdopen") == 184);

}  // namespace

void install_socket_builtins() { install_named_builtins(socket_builtins); }
