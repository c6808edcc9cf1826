// http_request through the web driver: a request on a new connection (with
// a server operand) or on the line's current one, its connection message,
// its events (a new connection's 40-byte event; a reused connection's
// reconnect event when the driver reconnected, then its send event) and the
// request directory later redirects resolve against.
#include <string>

#include "platform/vusvc/vusvc.h"
#include "vuplayer/emulations/scanning/redirect_prefix.h"
#include "vuplayer/emulations/transport/command_kit.h"
#include "vuplayer/emulations/transport/header_secrets.h"
#include "vuplayer/emulations/transport/line_settings.h"
#include "vuplayer/emulations/transport/printable_bytes.h"
#include "vuplayer/emulations/transport/tcp_readonly.h"
#include "vuplayer/emulations/web/web_commands.h"
#include "vuplayer/emulations/web/web_connections.h"
#include "vuplayer/emulations/web/web_driver_calls.h"
#include "vuplayer/emulations/web/web_receive.h"
#include "vuplayer/engine/commands/command_bookkeeping.h"
#include "vuplayer/engine/commands/command_event.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/diagnostics/player_state.h"
#include "vuplayer/engine/diagnostics/readonly_numbers.h"
#include "vuplayer/engine/machine/opcode_support.h"

namespace {

constexpr int RUN_STATE_SEND = 34;
constexpr uint8_t EVENT_REQUEST = 85, EVENT_RECONNECT = 83, EVENT_REQUEST_REUSED = 84;
constexpr int FORM_REQUEST = -30;
constexpr int REFERENCE_URI = readonly_number("_reference_URI");

// The operand form word. The compiler writes 11 for "server, request" and
// 15 for "server, option, request": bit 1 a server, bit 4 an option, bit 8
// the request; bit 2 names a proxy only in words without bit 8, as no
// compiled form carries one.
struct RequestForm {
    bool server, proxy, option;
};
RequestForm decode_form(int32_t flags) {
    bool compiled = (flags & 8) != 0;
    return {(flags & 1) != 0, !compiled && (flags & 2) != 0, (flags & 4) != 0};
}

std::string connect_message(const WebConnection &c, bool failed, int attempts, bool kept_alive,
                            const std::string &driver_text) {
    const char *plural = attempts == 1 ? "" : "s";
    LogText text;
    if (failed) {
        if (c.proxy)
            text.format("Failed to connect to \"%s\" (via proxy \"%s\") after %d attempt%s: %s", c.host.c_str(),
                        c.proxy->c_str(), attempts, plural, driver_text.c_str());
        else
            text.format("Failed to connect to \"%s\" after %d attempt%s: %s", c.host.c_str(), attempts, plural,
                        driver_text.c_str());
    } else if (kept_alive) {
        text.format("Using keep-alive connection to \"%s\"", c.host.c_str());
    } else if (c.proxy) {
        text.format("Connected to \"%s\" (via proxy \"%s\") successfully after %d attempt%s", c.host.c_str(),
                    c.proxy->c_str(), attempts, plural);
    } else {
        text.format("Connected to \"%s\" successfully after %d attempt%s", c.host.c_str(), attempts, plural);
    }
    return text.str();
}

void log_event(int size, VuCommandEvent &e, bool with_text) {
    LogText &text = event_text();
    if (with_text)
        log_vu_command(size, e, text.size(), text.data(), nullptr);
    else
        log_vu_command(size, e, 0, "", nullptr);
}

// The operands as the script gave them; the strings are released once the
// command is logged.
struct RequestOperands {
    VuString *request = nullptr;
    VuString *proxy = nullptr;
    VuString *server = nullptr;
    int option = 0;
    std::string request_text;
};

// The request on its connection, with the bytes handed to the driver.
struct PreparedRequest {
    WebConnection *connection = nullptr;
    bool fresh = false;  // a new connection (the script named a server)
    std::string bytes;
};

// What the driver did with the request.
struct RequestOutcome {
    bool failed = false;
    bool kept_alive = false;
    int attempts = 0;
    std::string driver_text;
    intptr_t sent_bytes = 0;
    long sent_length = 0;
    std::string mcommand;  // the sent bytes in printable form
    intptr_t reference = 0;
    long connect_start = 0, connect_end = 0, first_send = 0, last_send = 0;
};

// Pops the form word and the operands it names, then the command id; shows
// the request as the command.
RequestOperands decode_request(VuMachine &m) {
    RequestOperands o;
    RequestForm form = decode_form(vu_int(next_operand(m)));
    o.request = pop_string(m);
    o.option = form.option ? pop_int(m) : 0;
    o.proxy = form.proxy ? pop_string(m) : nullptr;
    o.server = form.server ? pop_string(m) : nullptr;
    pop_command_id(m);
    o.request_text = string_text(o.request);
    show_command(o.request_text.c_str(), false);
    return o;
}

// A new connection for a server operand, else the line's current one with
// its earlier data dropped; its read state reset and the driver's
// parameters filled in.
PreparedRequest prepare_request(const RequestOperands &o, int line) {
    TcpLineSettings settings = current_line_settings();
    PreparedRequest r;
    WebConnection *c;
    r.fresh = o.server != nullptr;
    if (r.fresh) {
        c = &new_web_connection();
        c->line = line;
        c->host = string_text(o.server);
        if (o.proxy != nullptr) c->proxy = std::string(string_text(o.proxy));
        c->option = o.option;
        c->line_word = http_control_bits();
    } else {
        c = find_web_connection(settings.server_connection);
        if (c == nullptr) user_error(155, "http_request", settings.server_connection);
        release_web_data(*c);
    }
    c->total_read = 0;
    c->available = -1;
    c->last_block = -1;
    c->header_blocks = 0;
    c->content_length = -1;
    r.connection = c;

    r.bytes = decode_hex_escapes(o.request_text);
    web_request_params &p = web_params();
    p.p[WEB_P_HOST] = reinterpret_cast<intptr_t>(c->host.c_str());
    p.p[WEB_P_PROXY] = c->proxy ? reinterpret_cast<intptr_t>(c->proxy->c_str()) : 0;
    p.p[WEB_P_OPTION] = c->option;
    p.p[WEB_P_RETRIES] = settings.connect_retries;
    p.p[WEB_P_RETRY_INTERVAL] = settings.connect_retry_interval;
    p.p[WEB_P_TIMEOUT] = tss_timeout_time();
    p.p[WEB_P_REQUEST] = reinterpret_cast<intptr_t>(r.bytes.data());
    p.p[WEB_P_REQUEST_LENGTH] = static_cast<intptr_t>(r.bytes.size());
    p.p[WEB_P_REQUEST_HANDLE] = c->handle;
    p.p[WEB_P_LINE_WORD] = c->line_word;
    p.p[WEB_P_LOCAL_ADDRESS] = player_state().local_address_set ? player_state().local_address : 0;
    p.p[WEB_P_REFERENCE_URI] = 0;
    return r;
}

// Calls the driver, then takes back what it sent, the connection's handle
// and state, and the connect and send times into the read-only variables.
RequestOutcome call_request(PreparedRequest &r, int line) {
    RequestOutcome out;
    WebConnection *c = r.connection;
    web_request_params &p = web_params();
    TSSRunStateSet(RUN_STATE_SEND);
    int32_t status = call_web_driver(line, WEB_OP_REQUEST, true, -1);
    out.driver_text = web_error_text();
    if (web_timed_out() && out.driver_text.empty()) out.driver_text = "Timeout_val expired";

    out.sent_bytes = p.p[WEB_P_REQUEST];
    out.sent_length = static_cast<long>(p.p[WEB_P_REQUEST_LENGTH]);
    out.mcommand =
        out.sent_bytes != 0 && out.sent_length > 0
            ? escape_bytes(reinterpret_cast<const char *>(out.sent_bytes), static_cast<std::size_t>(out.sent_length))
            : std::string();
    tss_ivset_str(iv::mcommand, out.mcommand.c_str());
    out.reference = p.p[WEB_P_REFERENCE_URI];
    tss_ivset_str(REFERENCE_URI, out.reference != 0 ? reinterpret_cast<const char *>(out.reference) : nullptr);
    c->handle = p.p[WEB_P_REQUEST_HANDLE];
    c->flags &= ~(WEB_HEADER_RECEIVED | WEB_FROM_CACHE);
    out.failed = status != 0 || c->handle == -1;
    if (r.fresh) number_web_connection(*c, !out.failed);
    c->flags &= ~(WEB_REQUEST_SENT | WEB_REQUEST_FAILED);
    c->flags |= out.failed ? WEB_REQUEST_FAILED : WEB_REQUEST_SENT;
    c->used = true;

    out.connect_start = static_cast<long>(p.p[WEB_P_CONNECT_START]);
    out.connect_end = static_cast<long>(p.p[WEB_P_CONNECT_END]);
    out.first_send = static_cast<long>(p.p[WEB_P_FIRST_SEND]);
    out.last_send = static_cast<long>(p.p[WEB_P_LAST_SEND]);
    if (out.failed) {
        // The driver reports no times for a request that did not go out.
        long now = static_cast<long>(TSSGetTime());
        out.connect_start = out.connect_end = out.first_send = out.last_send = now;
    }
    out.kept_alive = !out.failed && out.connect_start == -1;
    if (r.fresh) {
        tss_ivset_int(tcpiv::fc_ts, static_cast<int>(out.connect_start));
        tss_ivset_int(tcpiv::lc_ts, static_cast<int>(out.connect_end));
        tss_ivset_int(iv::fcs_ts, static_cast<int>(out.first_send));
    } else {
        tss_ivset_int(iv::fcs_ts, static_cast<int>(out.kept_alive ? out.first_send : out.connect_start));
    }
    tss_ivset_int(iv::lcs_ts, static_cast<int>(out.last_send));
    out.attempts = static_cast<int>(p.p[WEB_P_RETRIES]);
    return out;
}

// The log text and the request's events: a new connection's 40-byte
// event, or a reused one's reconnect event (when the driver reconnected)
// and its send event.
void log_request(const PreparedRequest &r, const RequestOutcome &out) {
    const WebConnection &c = *r.connection;
    std::string message = connect_message(c, out.failed, out.attempts, out.kept_alive, out.driver_text);
    LogTextDetail detail;
    detail.request_sent = !out.failed;
    // The log shows what was sent with the credential headers masked (the
    // printable form already made serves when nothing was masked).
    std::string logged;
    if (out.sent_bytes != 0 && out.sent_length > 0) {
        std::string_view sent(reinterpret_cast<const char *>(out.sent_bytes),
                              static_cast<std::size_t>(out.sent_length));
        std::string masked = mask_request_secrets(sent);
        logged = masked == sent ? out.mcommand : escape_bytes(masked);
    }
    build_log_text("http_request", out.failed ? 0 : 2, logged.data(), logged.size(), FORM_REQUEST, message.c_str(),
                   detail);
    VuCommandEvent e{};
    e.status = out.failed ? 0 : 1;
    e.group = 4;
    e.count = static_cast<uint32_t>(r.bytes.size()) & 0xffffu;
    if (r.fresh) {
        e.type = EVENT_REQUEST;
        e.first_time = static_cast<uint32_t>(out.connect_start);
        e.last_time = static_cast<uint32_t>(out.connect_end);
        e.xmit_first_time = static_cast<uint32_t>(out.first_send);
        e.xmit_last_time = static_cast<uint32_t>(out.last_send);
        e.connection = static_cast<uint32_t>(c.id);
        log_event(VU_EVENT_LONG, e, true);
    } else {
        if (!out.kept_alive && !out.failed) {
            VuCommandEvent reconnect = e;
            reconnect.type = EVENT_RECONNECT;
            reconnect.first_time = static_cast<uint32_t>(out.connect_start);
            reconnect.last_time = static_cast<uint32_t>(out.connect_end);
            log_event(VU_EVENT_TIMED, reconnect, false);
        }
        e.type = EVENT_REQUEST_REUSED;
        e.first_time = static_cast<uint32_t>(out.first_send);
        e.last_time = static_cast<uint32_t>(out.last_send);
        log_event(VU_EVENT_TIMED, e, true);
    }
}

// The request directory for later redirects, and the driver's buffers and
// the operands given back.
void finish_request(PreparedRequest &r, const RequestOutcome &out, const RequestOperands &o, int line) {
    WebConnection *c = r.connection;
    if (c->handle != -1) {
        c->request_directory = request_directory(out.mcommand);
        if (out.sent_bytes != reinterpret_cast<intptr_t>(r.bytes.data())) release_web_buffer(line, out.sent_bytes);
    }
    release_web_buffer(line, out.reference);
    release_string(o.request);
    if (o.proxy != nullptr) release_string(o.proxy);
    if (o.server != nullptr) release_string(o.server);
}

}  // namespace

void op_web_http_request(VuMachine &m) {
    int line = begin_command(CMD_http_request);
    RequestOperands operands = decode_request(m);
    PreparedRequest request = prepare_request(operands, line);
    RequestOutcome outcome = call_request(request, line);
    push_int(m, request.connection->id);
    log_request(request, outcome);
    finish_request(request, outcome, operands, line);
}
