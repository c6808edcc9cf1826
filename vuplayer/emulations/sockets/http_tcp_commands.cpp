// The release-4 HTTP commands over the player's own TCP transport:
// http_request connects and sends in one command, http_connect only
// connects; http_send, http_recv and http_nrecv are the transport's shared
// handlers with their own kinds; built-in 116 http_disconnect closes.
// Connections they make carry the HTTP mark, so every receive on them adds
// to _total_response.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/vusvc/vusvc.h"
#include "formats/vu/vu_opcodes.h"
#include "vuplayer/emulations/transport/command_kit.h"
#include "vuplayer/emulations/transport/header_secrets.h"
#include "vuplayer/emulations/transport/line_settings.h"
#include "vuplayer/emulations/sockets/tcp_connections.h"
#include "vuplayer/emulations/transport/tcp_readonly.h"
#include "vuplayer/emulations/sockets/tcp_transfer.h"
#include "vuplayer/emulations/sockets/transport_commands.h"
#include "vuplayer/emulations/transport/transport_messages.h"
#include "vuplayer/engine/builtins/builtin_arguments.h"
#include "vuplayer/engine/commands/command_bookkeeping.h"
#include "vuplayer/engine/commands/command_event.h"
#include "vuplayer/engine/diagnostics/player_state.h"
#include "vuplayer/engine/machine/opcode_handlers.h"
#include "vuplayer/engine/machine/opcode_support.h"

namespace {

// Carries out the HTTP commands of a script on plain TCP connections. Request and connect pop
// their operands, connect with retries under one deadline, push the connection id, and then build
// and log a long event from the timing variables and the transport state. That state is shared, so
// each command resets or refills the fields it reports. Send and the two receives are passed on to
// common handlers, and disconnecting is a built-in function with its own installer.
constexpr int RUN_STATE_CONNECT = 17;
constexpr int RUN_STATE_RETRY_WAIT = 11;
constexpr int RUN_STATE_SEND = 34;
constexpr int RUN_STATE_DISCONNECT = 27;
constexpr uint8_t EVENT_HTTP_REQUEST = 85, EVENT_HTTP_CONNECT = 78, GROUP_HTTP = 4;
constexpr int FORM_REQUEST = -15, FORM_CONNECT = -16;
constexpr int DEFAULT_HTTP_PORT = 80;
constexpr int BUILTIN_HTTP_DISCONNECT_TCP = 116;
// Stops the build if the name table and the number used for installing the handler ever disagree.
static_assert(builtin_number("http_disconnect") == BUILTIN_HTTP_DISCONNECT_TCP);

void set_now(int number) { tss_ivset_int(number, static_cast<int>(TSSGetTime())); }

// host[:port] (the port after the last colon, 80 without one); a new
// connection gets the HTTP mark.
int connect_address(const std::string &address) {
    // Without a colon the whole text is the host. "web:8080" splits into "web" and 8080; atoi
    // gives 0 when no digits follow the colon.
    std::size_t colon = address.rfind(':');
    std::string host = colon == std::string::npos ? address : address.substr(0, colon);
    int port = colon == std::string::npos ? DEFAULT_HTTP_PORT : std::atoi(address.c_str() + colon + 1);
    int id = connect_tcp(host.c_str(), port);
    // Only a positive id names a connection, so the lookup is done for those alone.
    if (id > 0) tcp_connection(id)->state |= TCP_HTTP;
    return id;
}

// Steps 1 to 3 of both workers: connects with the line's retries; the
// attempt count ends as the number of connects tried.
int connect_with_retries(const std::string &address) {
    TcpTransport &t = tcp_transport();
    TcpLineSettings settings = current_line_settings();
    // The transport state outlives a command, so an error left by an earlier one must not show up
    // in this event.
    t.connect_error = 0;
    int attempts = 0;
    TSSRunStateSet(RUN_STATE_CONNECT);
    set_now(tcpiv::fc_ts);
    // Set once, ahead of the first try, so the command timeout covers all tries and the waits
    // between them. Clearing it is left to the caller, which may still have to send.
    set_tcp_deadline(command_timeout_ms());
    TSSRunStateSet(RUN_STATE_CONNECT);
    int c = connect_address(address);
    // The increment counts the connect just made. With connect_retries at 3 and every try failing,
    // the loop body runs at attempts 1 and 2 and the loop stops at 3, after three connects. A
    // setting of 0 or 1 still gives one connect, and a timeout or a success leaves the count right
    // as well.
    while (++attempts < settings.connect_retries && c < 1) {
        if (t.timed_out) break;
        TSSRunStateSet(RUN_STATE_RETRY_WAIT);
        if (settings.connect_retry_interval > 0) tss_delaycall(static_cast<unsigned>(settings.connect_retry_interval));
        TSSRunStateSet(RUN_STATE_CONNECT);
        c = connect_address(address);
    }
    // A timeout replaces whatever error the last try left, but only if no connection was made in
    // the end.
    if (c < 1 && t.timed_out) t.connect_error = TCP_ERR_TIMEOUT;
    t.attempts = attempts;
    return c;
}

// Accepts null, so the handlers can release an operand without checking it first.
void release(VuString *s) {
    if (s != nullptr) release_string(s);
}

// Logs whatever the shared event text holds at that moment, so build_log_text must have run for
// this command before it.
void log_long_event(VuCommandEvent &e) {
    LogText &text = event_text();
    log_vu_command(VU_EVENT_LONG, e, text.size(), text.data(), nullptr);
}

void op_http_request(VuMachine &m) {
    begin_command(CMD_http_request_tcp);
    clear_error_variables();
    // Operands come off the stack in reverse: the request was pushed last, then below it the
    // address and the command id.
    VuString *request = pop_string(m);
    VuString *address = pop_string(m);
    pop_command_id(m);
    show_command(string_text(request), true);
    TcpTransport &t = tcp_transport();
    t.send_error = 0;
    // These copies back the pointers that are later stored in the log detail, so they have to live
    // until build_log_text is done.
    std::string address_text = string_text(address);
    std::string request_text = string_text(request);
    int c = connect_with_retries(address_text);
    // Taken after the last try, so the span from fc_ts to lc_ts includes failed tries and retry
    // waits.
    set_now(tcpiv::lc_ts);
    TSSRunStateSet(RUN_STATE_SEND);
    if (c >= 1) {
        tss_ivset_int(iv::ncxmit, static_cast<int>(tcp_send(c, request_text)));
    } else {
        // Nothing was sent: the count becomes 0 and both send times become the present, so the
        // event does not pick up values from an earlier command.
        tss_ivset_int(iv::ncxmit, 0);
        set_now(iv::fcs_ts);
        set_now(iv::lcs_ts);
    }
    // Cleared only after the send, so connecting and sending draw on the same timeout.
    clear_tcp_deadline();
    push_int(m, c);

    VuCommandEvent e{};
    e.type = EVENT_HTTP_REQUEST;
    e.status = c != 0 ? 1 : 0;
    e.group = GROUP_HTTP;
    // The event keeps only the low 16 bits of the byte count: 70000 bytes are logged as 4464,
    // while the script's variable holds the full number.
    e.count = static_cast<uint32_t>(tss_ivget_int(iv::ncxmit)) & 0xffffu;
    e.first_time = static_cast<uint32_t>(tss_ivget_int(tcpiv::fc_ts));
    e.last_time = static_cast<uint32_t>(tss_ivget_int(tcpiv::lc_ts));
    e.xmit_first_time = static_cast<uint32_t>(tss_ivget_int(iv::fcs_ts));
    e.xmit_last_time = static_cast<uint32_t>(tss_ivget_int(iv::lcs_ts));
    e.connection = static_cast<uint32_t>(c);
    t.last_connection = c;
    LogTextDetail detail;
    detail.target = address_text.c_str();
    detail.attempts = t.attempts;
    detail.connect_result = c != 0 ? 0 : t.connect_error;
    detail.send_result = t.send_error;
    detail.request_sent = c != 0;
    // Masking is applied to the logged copy alone; the request itself went out unchanged above.
    std::string logged = mask_printable_request_secrets(request_text);
    build_log_text("http_request", c != 0 ? 2 : 0, logged.data(), logged.size(), FORM_REQUEST, address_text.c_str(),
                   detail);
    log_long_event(e);
    release(request);
    release(address);
}

// The same course as http_request without the send: the deadline ends right after connecting, and
// no send times are filled in.
void op_http_connect(VuMachine &m) {
    begin_command(CMD_http_connect_tcp);
    clear_error_variables();
    VuString *address = pop_string(m);
    pop_command_id(m);
    show_command(string_text(address), true);
    std::string address_text = string_text(address);
    int c = connect_with_retries(address_text);
    clear_tcp_deadline();
    set_now(tcpiv::lc_ts);
    push_int(m, c);

    TcpTransport &t = tcp_transport();
    VuCommandEvent e{};
    e.type = EVENT_HTTP_CONNECT;
    e.status = c != 0 ? 1 : 0;
    e.group = GROUP_HTTP;
    // Where http_request logs bytes sent, this event logs the number of connects tried, again cut
    // to 16 bits.
    e.count = static_cast<uint32_t>(t.attempts) & 0xffffu;
    e.first_time = static_cast<uint32_t>(tss_ivget_int(tcpiv::fc_ts));
    e.last_time = static_cast<uint32_t>(tss_ivget_int(tcpiv::lc_ts));
    e.connection = static_cast<uint32_t>(c);
    t.last_connection = c;
    LogTextDetail detail;
    detail.target = address_text.c_str();
    detail.attempts = t.attempts;
    detail.connect_result = c != 0 ? 0 : t.connect_error;
    build_log_text("http_connect", c != 0 ? 2 : 0, address_text.data(), address_text.size(), FORM_CONNECT, nullptr,
                   detail);
    log_long_event(e);
    release(address);
}

// These three differ from the transport's other commands only in the command kind they pass on.
void op_http_send(VuMachine &m) { send_command_tcp(m, CMD_http_send_tcp); }
void op_http_recv(VuMachine &m) { recv_command_tcp(m, CMD_http_recv_tcp); }
void op_http_nrecv(VuMachine &m) { nrecv_command_tcp(m, CMD_http_nrecv_tcp); }

// Returns 1 after closing a connected id. An unknown id, or one that is no longer connected, is
// not an error for the script: it gets a log message and 0.
VuWord b_http_disconnect(VuBuiltinCall &call) {
    check_builtin_line("http_disconnect()", DEVICE_SERVER);
    int id = vu_int(call.arg(0));
    TSSRunStateSet(RUN_STATE_DISCONNECT);
    TcpConnection *c = tcp_connection(id);
    if (c != nullptr && (c->state & TCP_CONNECTED) != 0) {
        close_connection(*c);
        return vu_word(1);
    }
    log_builtin_message("http_disconnect", transport_note(11, id));
    return vu_word(0);
}

}  // namespace

// Fills opcode slots only. http_disconnect is called as a built-in, not run as an opcode, so it
// needs the separate installer below.
void install_http_tcp_commands() {
    set_opcode_handler(OP_http_request, op_http_request);
    set_opcode_handler(OP_http_connect, op_http_connect);
    set_opcode_handler(OP_http_send, op_http_send);
    set_opcode_handler(OP_http_recv, op_http_recv);
    set_opcode_handler(OP_http_nrecv, op_http_nrecv);
}

void install_http_tcp_builtins() { set_builtin_handler(BUILTIN_HTTP_DISCONNECT_TCP, b_http_disconnect); }
