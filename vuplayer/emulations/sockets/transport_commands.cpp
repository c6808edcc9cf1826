// The shared send/receive command handlers: operands popped, the transfer
// run on the Server_connection, one 28-byte VU command event logged with
// its text, the result pushed. A failed receive under Timeout_act FATAL
// then stops the user with SUT error 1.
#include "vuplayer/emulations/sockets/transport_commands.h"

#include <cstring>
#include <string>

#include "platform/vusvc/vusvc.h"
#include "formats/vu/vu_opcodes.h"
#include "vuplayer/emulations/transport/command_kit.h"
#include "vuplayer/emulations/transport/header_secrets.h"
#include "vuplayer/emulations/transport/line_settings.h"
#include "vuplayer/emulations/transport/tcp_readonly.h"
#include "vuplayer/emulations/sockets/tcp_transfer.h"
#include "vuplayer/engine/commands/command_bookkeeping.h"
#include "vuplayer/engine/commands/command_event.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/machine/opcode_handlers.h"
#include "vuplayer/engine/machine/opcode_support.h"

namespace {

constexpr int PROGRAM_ERROR_WRONG_KIND = 151;
constexpr int SUT_ERROR_RECEIVE_FAILED = 1;
constexpr int FORM_SEND = -17, FORM_RECV = -18, FORM_NRECV = -19;
constexpr uint8_t GROUP_HTTP = 4, GROUP_SOCKETS = 6;

// One row ties a command kind to the type and group bytes its logged event carries. The handlers
// below serve both the socket and the HTTP kinds, so these rows are where the two differ in the
// event.
struct KindEvent {
    int kind;
    uint8_t type;
    uint8_t group;
};
// A kind appears at most once in a table, since event_for takes the first match. For example,
// CMD_http_send_tcp yields type 86 in group 4, while CMD_sock_send yields type 97 in group 6.
constexpr KindEvent send_events[] = {{CMD_sock_send, 97, GROUP_SOCKETS}, {CMD_http_send_tcp, 86, GROUP_HTTP}};
constexpr KindEvent recv_events[] = {{CMD_sock_recv, 96, GROUP_SOCKETS}, {CMD_http_recv_tcp, 82, GROUP_HTTP}};
constexpr KindEvent nrecv_events[] = {{CMD_sock_nrecv, 95, GROUP_SOCKETS}, {CMD_http_nrecv_tcp, 81, GROUP_HTTP}};

// N is deduced from the array, so a row added to a table is searched without further change. The
// event starts zeroed, and the handlers fill in status, count and times later. A kind with no row
// ends in program_error; no return follows it, so that call must not come back.
template <std::size_t N>
VuCommandEvent event_for(const KindEvent (&table)[N], int kind) {
    for (const KindEvent &row : table) {
        if (row.kind != kind) continue;
        VuCommandEvent e{};
        e.type = row.type;
        e.group = row.group;
        return e;
    }
    program_error(PROGRAM_ERROR_WRONG_KIND, kind);
}

void release(VuString *s) {
    if (s != nullptr) release_string(s);
}

// Reads the two time variables when called, so it has to run after the transfer. The handlers call
// build_log_text just before it, and the event goes out with whatever event_text() holds then.
void log_event(VuCommandEvent &e, int first_iv, int last_iv) {
    e.first_time = static_cast<uint32_t>(tss_ivget_int(first_iv));
    e.last_time = static_cast<uint32_t>(tss_ivget_int(last_iv));
    LogText &text = event_text();
    log_vu_command(VU_EVENT_TIMED, e, text.size(), text.data(), nullptr);
}

// Turns a null response into an empty string, because callers build a std::string from the result
// and that needs a non-null pointer.
const char *response_text() {
    const char *r = tss_ivget_str(iv::response);
    return r != nullptr ? r : "";
}

// The received text as the log shows it: an HTTP receive carries response
// text, whose cookies stay out of the log.
std::string logged_response(int kind) {
    const char *response = response_text();
    return kind == CMD_http_recv_tcp || kind == CMD_http_nrecv_tcp ? mask_printable_response_secrets(response)
                                                                   : std::string(response);
}

// After a failed receive: SUT error 1 when the line's Timeout_act is FATAL.
void receive_failed(int kind) {
    // Only the line's setting is tested here, not the reason for the failure: with it on, every
    // receive that returned 0 raises the error.
    if (current_line_settings().timeout_fatal) sut_error(SUT_ERROR_RECEIVE_FAILED, command_name(kind));
}

}  // namespace

void send_command_tcp(VuMachine &m, int kind) {
    // Looked up before any operand is popped, so a wrong kind is reported with the stack still
    // untouched.
    VuCommandEvent e = event_for(send_events, kind);
    begin_command(kind);
    clear_error_variables();
    VuString *data = pop_string(m);
    // The id is not used, but it lies under the text and must come off before the result is
    // pushed.
    pop_command_id(m);
    show_command(string_text(data), true);
    std::string text = string_text(data);
    int r = send_on_line(text);
    push_int(m, r);
    e.status = static_cast<uint8_t>(r);
    e.count = static_cast<uint32_t>(tss_ivget_int(iv::ncxmit));
    tcp_transport().last_connection = current_line_settings().server_connection;
    LogTextDetail detail;
    detail.send_result = tcp_transport().send_error;
    // An HTTP send carries request text, whose credentials stay out of the log.
    std::string logged = kind == CMD_http_send_tcp ? mask_printable_request_secrets(text) : text;
    // The line gets the unmasked text; only this log copy is masked. A successful send passes 2
    // here, where a successful receive passes 1.
    build_log_text(command_name(kind), r ? 2 : 0, logged.data(), logged.size(), FORM_SEND, nullptr, detail);
    log_event(e, iv::fcs_ts, iv::lcs_ts);
    release(data);
}

void recv_command_tcp(VuMachine &m, int kind) {
    VuCommandEvent e = event_for(recv_events, kind);
    begin_command(kind);
    clear_error_variables();
    VuString *expected = pop_string(m);
    pop_command_id(m);
    std::string expected_text = string_text(expected);
    int r = tcp_recv(expected_text);
    push_int(m, r);
    e.status = static_cast<uint8_t>(r);
    // Only the low 16 bits are kept, so 70000 received bytes are logged as 4464. The send handler
    // stores its count unmasked.
    e.count = static_cast<uint32_t>(tss_ivget_int(iv::ncrecv)) & 0xffffu;
    LogTextDetail detail;
    detail.end_reason = tcp_transport().recv_error;
    // The detail keeps a bare pointer into this string, so it must outlive the build_log_text
    // call.
    const std::string response = logged_response(kind);
    detail.received = response.data();
    detail.received_length = response.size();
    build_log_text(command_name(kind), r ? 1 : 0, response.data(), response.size(), FORM_RECV, expected_text.c_str(),
                   detail);
    log_event(e, tcpiv::fcr_ts, tcpiv::lcr_ts);
    release(expected);
    // Comes last because sut_error can stop the user: by then the result is pushed, the event
    // logged and the operand released.
    if (r == 0) receive_failed(kind);
}

void nrecv_command_tcp(VuMachine &m, int kind) {
    VuCommandEvent e = event_for(nrecv_events, kind);
    begin_command(kind);
    clear_error_variables();
    // This operand is a plain integer, so unlike the other two handlers there is no string to
    // release at the end.
    int32_t count = pop_int(m);
    pop_command_id(m);
    int r = tcp_nrecv(count);
    push_int(m, r);
    e.status = static_cast<uint8_t>(r);
    e.count = static_cast<uint32_t>(tss_ivget_int(iv::ncrecv)) & 0xffffu;
    LogTextDetail detail;
    detail.end_reason = tcp_transport().recv_error;
    detail.expected_count = count;
    // Holds the full count, while the event's own count above is cut to 16 bits.
    detail.received_count = tss_ivget_int(iv::ncrecv);
    const std::string response = logged_response(kind);
    detail.received = response.data();
    detail.received_length = response.size();
    build_log_text(command_name(kind), r ? 1 : 0, response.data(), response.size(), FORM_NRECV, nullptr, detail);
    log_event(e, tcpiv::fcr_ts, tcpiv::lcr_ts);
    if (r == 0) receive_failed(kind);
}

namespace {
// An opcode handler receives only the machine, so these wrappers supply the kind.
void op_sock_send(VuMachine &m) { send_command_tcp(m, CMD_sock_send); }
void op_sock_recv(VuMachine &m) { recv_command_tcp(m, CMD_sock_recv); }
void op_sock_nrecv(VuMachine &m) { nrecv_command_tcp(m, CMD_sock_nrecv); }
}  // namespace

void install_socket_commands() {
    set_opcode_handler(OP_sock_send, op_sock_send);
    set_opcode_handler(OP_sock_recv, op_sock_recv);
    set_opcode_handler(OP_sock_nrecv, op_sock_nrecv);
}
