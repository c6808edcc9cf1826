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
    if (with_text) log_vu_command(size, e, text.size(), text.data(), nullptr);
    else log_vu_command(size, e, 0, "", nullptr);
}

}  // namespace

void op_web_http_request(VuMachine &m) {
    int line = begin_command(CMD_http_request);
    RequestForm form = decode_form(vu_int(next_operand(m)));
    VuString *request = pop_string(m);
    int option = form.option ? pop_int(m) : 0;
    VuString *proxy = form.proxy ? pop_string(m) : nullptr;
    VuString *server = form.server ? pop_string(m) : nullptr;
    pop_command_id(m);
    std::string request_text = string_text(request);
    show_command(request_text.c_str(), false);

    TcpLineSettings settings = current_line_settings();
    WebConnection *c;
    bool fresh = server != nullptr;
    if (fresh) {
        c = &new_web_connection();
        c->line = line;
        c->host = string_text(server);
        if (proxy != nullptr) c->proxy = std::string(string_text(proxy));
        c->option = option;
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

    std::string bytes = decode_hex_escapes(request_text);
    web_request_params &p = web_params();
    p.p[WEB_P_HOST] = reinterpret_cast<intptr_t>(c->host.c_str());
    p.p[WEB_P_PROXY] = c->proxy ? reinterpret_cast<intptr_t>(c->proxy->c_str()) : 0;
    p.p[WEB_P_OPTION] = c->option;
    p.p[WEB_P_RETRIES] = settings.connect_retries;
    p.p[WEB_P_RETRY_INTERVAL] = settings.connect_retry_interval;
    p.p[WEB_P_TIMEOUT] = tss_timeout_time();
    p.p[WEB_P_REQUEST] = reinterpret_cast<intptr_t>(bytes.data());
    p.p[WEB_P_REQUEST_LENGTH] = static_cast<intptr_t>(bytes.size());
    p.p[WEB_P_REQUEST_HANDLE] = c->handle;
    p.p[WEB_P_LINE_WORD] = c->line_word;
    p.p[WEB_P_LOCAL_ADDRESS] = player_state().local_address_set ? player_state().local_address : 0;
    p.p[WEB_P_REFERENCE_URI] = 0;
    TSSRunStateSet(RUN_STATE_SEND);
    int32_t status = call_web_driver(line, WEB_OP_REQUEST, true, -1);
    std::string driver_text = web_error_text();
    if (web_timed_out() && driver_text.empty()) driver_text = "Timeout_val expired";

    intptr_t sent_bytes = p.p[WEB_P_REQUEST];
    long sent_length = static_cast<long>(p.p[WEB_P_REQUEST_LENGTH]);
    std::string mcommand = sent_bytes != 0 && sent_length > 0
                               ? escape_bytes(reinterpret_cast<const char *>(sent_bytes), static_cast<std::size_t>(sent_length))
                               : std::string();
    tss_ivset_str(iv::mcommand, mcommand.c_str());
    intptr_t reference = p.p[WEB_P_REFERENCE_URI];
    tss_ivset_str(REFERENCE_URI, reference != 0 ? reinterpret_cast<const char *>(reference) : nullptr);
    c->handle = p.p[WEB_P_REQUEST_HANDLE];
    c->flags &= ~(WEB_HEADER_RECEIVED | WEB_FROM_CACHE);
    bool failed = status != 0 || c->handle == -1;
    if (fresh) number_web_connection(*c, !failed);
    c->flags &= ~(WEB_REQUEST_SENT | WEB_REQUEST_FAILED);
    c->flags |= failed ? WEB_REQUEST_FAILED : WEB_REQUEST_SENT;
    c->used = true;

    long connect_start = static_cast<long>(p.p[WEB_P_CONNECT_START]);
    long connect_end = static_cast<long>(p.p[WEB_P_CONNECT_END]);
    long first_send = static_cast<long>(p.p[WEB_P_FIRST_SEND]);
    long last_send = static_cast<long>(p.p[WEB_P_LAST_SEND]);
    if (failed) {
        // The driver reports no times for a request that did not go out.
        long now = static_cast<long>(TSSGetTime());
        connect_start = connect_end = first_send = last_send = now;
    }
    bool kept_alive = !failed && connect_start == -1;
    if (fresh) {
        tss_ivset_int(tcpiv::fc_ts, static_cast<int>(connect_start));
        tss_ivset_int(tcpiv::lc_ts, static_cast<int>(connect_end));
        tss_ivset_int(iv::fcs_ts, static_cast<int>(first_send));
    } else {
        tss_ivset_int(iv::fcs_ts, static_cast<int>(kept_alive ? first_send : connect_start));
    }
    tss_ivset_int(iv::lcs_ts, static_cast<int>(last_send));
    push_int(m, c->id);

    int attempts = static_cast<int>(p.p[WEB_P_RETRIES]);
    std::string message = connect_message(*c, failed, attempts, kept_alive, driver_text);
    LogTextDetail detail;
    detail.request_sent = !failed;
    // The log shows what was sent with the credential headers masked (the
    // printable form already made serves when nothing was masked).
    std::string logged;
    if (sent_bytes != 0 && sent_length > 0) {
        std::string_view sent(reinterpret_cast<const char *>(sent_bytes), static_cast<std::size_t>(sent_length));
        std::string masked = mask_request_secrets(sent);
        logged = masked == sent ? mcommand : escape_bytes(masked);
    }
    build_log_text("http_request", failed ? 0 : 2, logged.data(), logged.size(), FORM_REQUEST,
                   message.c_str(), detail);
    VuCommandEvent e{};
    e.status = failed ? 0 : 1;
    e.group = 4;
    e.count = static_cast<uint32_t>(bytes.size()) & 0xffffu;
    if (fresh) {
        e.type = EVENT_REQUEST;
        e.first_time = static_cast<uint32_t>(connect_start);
        e.last_time = static_cast<uint32_t>(connect_end);
        e.xmit_first_time = static_cast<uint32_t>(first_send);
        e.xmit_last_time = static_cast<uint32_t>(last_send);
        e.connection = static_cast<uint32_t>(c->id);
        log_event(VU_EVENT_LONG, e, true);
    } else {
        if (!kept_alive && !failed) {
            VuCommandEvent reconnect = e;
            reconnect.type = EVENT_RECONNECT;
            reconnect.first_time = static_cast<uint32_t>(connect_start);
            reconnect.last_time = static_cast<uint32_t>(connect_end);
            log_event(VU_EVENT_TIMED, reconnect, false);
        }
        e.type = EVENT_REQUEST_REUSED;
        e.first_time = static_cast<uint32_t>(first_send);
        e.last_time = static_cast<uint32_t>(last_send);
        log_event(VU_EVENT_TIMED, e, true);
    }

    if (c->handle != -1) {
        c->request_directory = request_directory(mcommand);
        if (sent_bytes != reinterpret_cast<intptr_t>(bytes.data())) release_web_buffer(line, sent_bytes);
    }
    release_web_buffer(line, reference);
    release_string(request);
    if (proxy != nullptr) release_string(proxy);
    if (server != nullptr) release_string(server);
}
