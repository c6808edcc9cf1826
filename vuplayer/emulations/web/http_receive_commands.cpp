// The receive commands of HTTP through the web driver: http_header_recv
// (status as a phrase or a number), http_nrecv and http_precv (a count or a
// percentage of the body), and http_recv (until a pattern). Each reads the
// line's current connection, runs under the time-out and logs one event.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/vusvc/vusvc.h"
#include "vuplayer/emulations/transport/command_kit.h"
#include "vuplayer/emulations/transport/header_secrets.h"
#include "vuplayer/emulations/transport/line_settings.h"
#include "vuplayer/emulations/transport/printable_bytes.h"
#include "vuplayer/emulations/transport/tcp_readonly.h"
#include "vuplayer/emulations/web/http_status_table.h"
#include "vuplayer/emulations/web/web_commands.h"
#include "vuplayer/emulations/web/web_connections.h"
#include "vuplayer/emulations/web/web_driver_calls.h"
#include "vuplayer/emulations/web/web_receive.h"
#include "vuplayer/engine/commands/command_bookkeeping.h"
#include "vuplayer/engine/commands/command_event.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/diagnostics/readonly_numbers.h"
#include "vuplayer/engine/machine/opcode_support.h"

namespace {

// Carries out the receive opcodes of HTTP: each pops its operands and the command id, takes the
// think time, reads from the connection that the line's Server_connection setting names, and
// pushes 1 or 0 for the script. The connection's flags carry state between commands: the header
// read marks the header as received or the answer as cached, and the body reads check these marks
// before they call the driver. Results go into the read-only variables first, because the log text
// and the timed event are made from them. The fatal stop comes last, once the event is logged.
constexpr int RUN_STATE_RECEIVE = 8;
constexpr uint8_t EVENT_HEADER = 79, EVENT_NRECV_CACHE = 80, EVENT_NRECV = 81, EVENT_RECV = 82;
constexpr uint8_t GROUP_HTTP = 4;
// Scripts read `_nrecv` from the services' slot the runtime list names
// "_ncrecv" (compiler number 9); the runtime's own "_nrecv" slot is kept equal.
constexpr int NRECV_IV = iv::ncrecv;
constexpr int NRECV_RUNTIME_IV = readonly_number("_nrecv");
void set_nrecv(int value) {
    tss_ivset_int(NRECV_IV, value);
    tss_ivset_int(NRECV_RUNTIME_IV, value);
}
// Reasons handed to the log text as its end_reason; 0 stands for no failure.
constexpr int FAIL_TIMEOUT = -1, FAIL_NO_LENGTH = -2, FAIL_NO_REQUEST = -4, FAIL_NO_MATCH = -5, FAIL_DRIVER = -6,
              FAIL_NO_HEADER = -7;
constexpr const char CACHE_TEXT[] = "ZERO BYTES READ: response satisfied from cache";

// Http_control bits that make a code count as 200.
bool counts_as_ok(int code, int control) {
    // With control 10 (2 + 8), codes 304 and 302 count as 200, while 206 and 301 do not.
    switch (code) {
    case 200: return true;
    case 206: return (control & 1) != 0;
    case 304: return (control & 2) != 0;
    case 301: return (control & 4) != 0;
    case 302: return (control & 8) != 0;
    default: return false;
    }
}

// The setting is read anew on each call, so a script switches connections by changing
// Server_connection between commands. An id without a connection is reported as user error 155.
WebConnection *current_connection(const char *name) {
    int id = current_line_settings().server_connection;
    WebConnection *c = find_web_connection(id);
    if (c == nullptr) user_error(155, name, id);
    return c;
}

// The stamps come from _fcr_ts and _lcr_ts and the text from the shared event text, so both must
// be set before this call. The count keeps its low 16 bits: 70000 is logged as 4464.
void log_timed(uint8_t type, bool passed, long count) {
    VuCommandEvent e{};
    e.type = type;
    e.status = passed ? 1 : 0;
    e.group = GROUP_HTTP;
    e.count = static_cast<uint32_t>(count) & 0xffffu;
    e.first_time = static_cast<uint32_t>(tss_ivget_int(tcpiv::fcr_ts));
    e.last_time = static_cast<uint32_t>(tss_ivget_int(tcpiv::lcr_ts));
    LogText &text = event_text();
    log_vu_command(VU_EVENT_TIMED, e, text.size(), text.data(), nullptr);
}

// Used where no driver read supplies a stamp, so that the event does not carry the times of an
// earlier command.
void set_now(int number) { tss_ivset_int(number, static_cast<int>(TSSGetTime())); }

// Acts on any failed receive, whatever its reason, when the line's Timeout_act is FATAL. Callers
// log their event first, so the failure is already in the log.
void stop_if_fatal(bool failed, const char *name) {
    if (failed && current_line_settings().timeout_fatal) sut_error(1, name);
}

// _response (at most Max_nrecv_saved bytes), _alltext and _nrecv of a read.
void store_read(const std::string &bytes) {
    long keep = current_line_settings().max_nrecv_saved;
    // The limit counts raw bytes, before escaping: with a limit of 2, the bytes 01 02 03 give
    // "`0102`" in _response, while _nrecv is still 3. A negative limit keeps everything.
    std::size_t kept =
        keep >= 0 && static_cast<std::size_t>(keep) < bytes.size() ? static_cast<std::size_t>(keep) : bytes.size();
    // Escaping writes NUL bytes as hexadecimal, so they cannot cut the C string short.
    tss_ivset_str(iv::response, escape_bytes(bytes.data(), kept).c_str());
    tss_ivset_str(tcpiv::alltext, escape_bytes(bytes).c_str());
    set_nrecv(static_cast<int>(bytes.size()));
}

// Asks the driver for the response header and compares its status with the expected one. Every
// path goes on to push a result and log an event, so a header read without a request is logged as
// a failure too.
void header_recv(VuMachine &m, int expected, const std::string &expected_text) {
    WebConnection *c = current_connection("http_header_recv");
    int line = c->line;
    int failure = 0;
    bool passed = false, equivalent = false;
    std::string driver_text;
    if ((c->flags & WEB_REQUEST_SENT) == 0) {
        failure = FAIL_NO_REQUEST;
        set_now(tcpiv::fcr_ts);
        set_now(tcpiv::lcr_ts);
        tss_ivset_str(iv::response, "");
    } else {
        TSSRunStateSet(RUN_STATE_RECEIVE);
        web_request_params &p = web_params();
        p.p[WEB_P_HANDLE] = c->handle;
        // This slot works both ways: the expected status goes in, the received one is read from it
        // after the call.
        p.p[WEB_P_STATUS] = expected;
        p.p[WEB_P_PHRASE] = reinterpret_cast<intptr_t>(expected_text.c_str());
        int32_t status = call_web_driver(line, WEB_OP_HEADER, true, c->handle);
        driver_text = web_error_text();
        int actual = static_cast<int>(p.p[WEB_P_STATUS]);
        c->flags |= WEB_HEADER_RECEIVED;
        if (status != 0) {
            // With the request mark gone, a later body read on this connection fails with -4 until
            // the mark is set again.
            c->flags = (c->flags & ~WEB_REQUEST_SENT) | WEB_REQUEST_FAILED;
            failure = web_timed_out() ? FAIL_TIMEOUT : FAIL_DRIVER;
            set_now(tcpiv::fcr_ts);
            set_now(tcpiv::lcr_ts);
            set_nrecv(0);
            tss_ivset_str(iv::response, "");
        } else {
            // Lets the body reads that follow pass with zero bytes instead of calling the driver.
            if (actual == 304) c->flags |= WEB_FROM_CACHE;
            int control = http_control_bits();
            // Two different codes match only if both count as 200: expected 200 and received 304
            // pass with control bit 2, and the log text then uses form 5 instead of 2.
            passed = actual == expected || (counts_as_ok(actual, control) && counts_as_ok(expected, control));
            equivalent = passed && actual != expected;
            set_nrecv(static_cast<int>(p.p[WEB_P_HEADER_BYTES]));
            tss_ivset_int(tcpiv::fcr_ts, static_cast<int>(p.p[WEB_P_FIRST_RECEIVE]));
            tss_ivset_int(tcpiv::lcr_ts, static_cast<int>(p.p[WEB_P_LAST_RECEIVE]));
            std::string header = escape_bytes(web_header_text(*c));
            // The header is stored whole here; the Max_nrecv_saved limit applies to the body reads
            // in store_read.
            tss_ivset_str(iv::response, header.c_str());
            tss_ivset_str(tcpiv::alltext, header.c_str());
        }
    }
    push_int(m, passed ? 1 : 0);
    // The log shows the header with its cookie values masked.
    const char *response = tss_ivget_str(iv::response);
    const std::string logged = mask_printable_response_secrets(response != nullptr ? response : "");
    LogTextDetail detail;
    detail.end_reason = failure;
    detail.driver_text = driver_text.c_str();
    detail.received = logged.data();
    detail.received_length = logged.size();
    build_log_text("http_header_recv", passed ? (equivalent ? 5 : 2) : 0, logged.data(), logged.size(), -32,
                   expected_text.c_str(), detail);
    log_timed(EVENT_HEADER, passed, tss_ivget_int(NRECV_IV));
    stop_if_fatal(!passed, "http_header_recv");
}

// The checks every body read makes first: -4 without a request, -7 without
// a header.
int read_precondition(const WebConnection &c) {
    // The request is checked first because a failed header read clears its mark but leaves the
    // header mark set.
    if ((c.flags & WEB_REQUEST_SENT) == 0) return FAIL_NO_REQUEST;
    if ((c.flags & WEB_HEADER_RECEIVED) == 0) return FAIL_NO_HEADER;
    return 0;
}

// Reads `amount` bytes, or reads on until `amount` percent of the whole body has been received,
// counting what earlier reads took.
void nrecv(VuMachine &m, int kind, long amount, bool percentage) {
    const char *name = percentage ? "http_precv" : "http_nrecv";
    WebConnection *c = current_connection(name);
    int failure = read_precondition(*c);
    if (failure == 0 && (c->flags & WEB_FROM_CACHE) != 0) {
        set_now(tcpiv::fcr_ts);
        set_now(tcpiv::lcr_ts);
        store_read("");
        push_int(m, 1);
        build_log_text(name, 2, CACHE_TEXT, sizeof CACHE_TEXT - 1, -40, nullptr);
        log_timed(EVENT_NRECV_CACHE, true, 0);
        return;
    }
    long wanted = amount;
    // A full 100 percent needs no Content-Length: the read simply runs to the end of the response.
    bool all = percentage && amount == 100;
    std::string driver_text;
    if (failure == 0 && percentage && !all) {
        // A negative length means not known yet. A length found is kept on the connection, so the
        // driver is asked again only after a lookup that gave none.
        if (c->content_length < 0) {
            web_request_params &p = web_params();
            p.p[WEB_P_HANDLE] = c->handle;
            p.p[WEB_P_HEADER_NAME] = reinterpret_cast<intptr_t>("Content-Length");
            const char *value = nullptr;
            if (call_web_driver(c->line, WEB_OP_HEADER_INFO) == 0)
                value = reinterpret_cast<const char *>(p.p[WEB_P_HEADER_VALUE]);
            char *end = nullptr;
            long length = value != nullptr ? std::strtol(value, &end, 10) : -1;
            // If strtol stops where it began, the header held no number and the length stays
            // unknown.
            c->content_length = value != nullptr && end != value ? length : -1;
        }
        if (c->content_length < 0) {
            failure = FAIL_NO_LENGTH;
            std::string note = catalog_text(4, 22);
            set_event_note(note.c_str(), nullptr, 0);
        } else {
            // With a length of 1000 and 300 bytes read, 50 percent wants 500 - 300 = 200 more.
            // Asking for 25 percent gives 250 - 300 = -50, which becomes 0. Multiplying before
            // dividing keeps small lengths from rounding to nothing.
            wanted = amount * c->content_length / 100 - c->total_read;
            if (wanted < 0) wanted = 0;
        }
    }
    std::string bytes;
    if (failure == 0) {
        TSSRunStateSet(RUN_STATE_RECEIVE);
        // When nothing is wanted the driver is not called, and the command passes with zero bytes.
        if (all || wanted > 0)
            failure = web_receive(*c, all ? -1 : wanted, &bytes, &driver_text);
        else
            set_now(tcpiv::fcr_ts), set_now(tcpiv::lcr_ts);
        // The time-out is asked about only if this command made a read, and it replaces any other
        // reason.
        if (web_timed_out() && (all || wanted > 0)) failure = FAIL_TIMEOUT;
        // Fewer bytes than wanted is a failure, but a read to the end accepts any length.
        if (failure == 0 && !all && static_cast<long>(bytes.size()) != wanted) failure = FAIL_NO_MATCH;
    } else {
        set_now(tcpiv::fcr_ts);
        set_now(tcpiv::lcr_ts);
    }
    // Bytes of a failed read are stored as well, so the script can see what arrived.
    store_read(bytes);
    bool passed = failure == 0;
    push_int(m, passed ? 1 : 0);
    const char *response = tss_ivget_str(iv::response);
    LogTextDetail detail;
    // Here the shared "no match" code means a wrong byte count, which the log text knows as -3.
    detail.end_reason = failure == FAIL_NO_MATCH ? -3 : failure;
    detail.driver_text = driver_text.c_str();
    detail.expected_count = all ? static_cast<long>(bytes.size()) : wanted;
    detail.received_count = static_cast<long>(bytes.size());
    build_log_text(name, passed ? 2 : 0, response, std::strlen(response != nullptr ? response : ""),
                   passed ? -40 : (kind == CMD_http_precv || percentage ? -31 : -41), nullptr, detail);
    log_timed(EVENT_NRECV, passed, static_cast<long>(bytes.size()));
    stop_if_fatal(!passed, name);
}

// A leading "^" anchors at the start ("\^" is a literal one); a final "$"
// not after a backslash anchors at the end.
struct Pattern {
    bool at_start = false, at_end = false;
    std::string bytes;
};
// "^ab$" gives both anchors and the bytes "ab"; "\^ab" gives no anchor and the bytes "^ab".
Pattern parse_pattern(std::string text) {
    Pattern p;
    if (text.size() >= 2 && text[0] == '\\' && text[1] == '^') {
        text.erase(0, 1);
    } else if (!text.empty() && text[0] == '^') {
        p.at_start = true;
        text.erase(0, 1);
    }
    if (!text.empty() && text.back() == '$' && (text.size() < 2 || text[text.size() - 2] != '\\')) {
        p.at_end = true;
        text.pop_back();
    }
    // A lone "^" or "$" leaves nothing to search for and is a user error.
    if (text.empty()) user_error(152, "http_recv");
    // Decoding comes after the anchors are taken off, so a "$" written as "`24`" is an ordinary
    // byte.
    p.bytes = decode_hex_escapes(text);
    return p;
}

bool ends_with(const std::string &text, const std::string &tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// The phrase lies above the command id on the stack, so it is popped first. Its text is copied and
// also turned into the status code to expect.
void op_web_header_recv_text(VuMachine &m) {
    begin_command(CMD_http_header_recv);
    VuString *phrase = pop_string(m);
    pop_command_id(m);
    std::string text = string_text(phrase);
    show_command(text.c_str(), false);
    header_recv(m, http_status_code(text.c_str()), text);
    release_string(phrase);
}

// The code's decimal text, such as "200", serves both as the command shown and as the phrase given
// to the driver.
void op_web_header_recv_code(VuMachine &m) {
    begin_command(CMD_http_header_recv);
    int32_t code = pop_int(m);
    pop_command_id(m);
    std::string text = std::to_string(code);
    show_command(text.c_str(), false);
    header_recv(m, code, text);
}

void op_web_http_nrecv(VuMachine &m) {
    begin_command(CMD_http_nrecv);
    int32_t count = pop_int(m);
    pop_command_id(m);
    vu_think();
    // A negative count becomes 0, which reads nothing.
    nrecv(m, CMD_http_nrecv, count < 0 ? 0 : count, false);
}

void op_web_http_precv(VuMachine &m) {
    begin_command(CMD_http_nrecv);
    int32_t percentage = pop_int(m);
    pop_command_id(m);
    vu_think();
    // The flag makes nrecv treat the number as a percentage and log under the name http_precv.
    nrecv(m, CMD_http_precv, percentage < 0 ? 0 : percentage, true);
}

// Emitted after http_precv with its count; it is no command, so it only
// steps over its operands (the position first, in images that carry one).
void op_web_nop_200(VuMachine &m) {
    const char *file = nullptr;
    int line = 0;
    take_source_position(m, &file, &line);
    next_operand(m);
}

void op_web_http_recv(VuMachine &m) {
    begin_command(CMD_http_recv);
    VuString *pattern_value = pop_string(m);
    pop_command_id(m);
    std::string pattern_text = string_text(pattern_value);
    show_command(pattern_text.c_str(), false);
    Pattern pattern = parse_pattern(pattern_text);
    WebConnection *c = current_connection("http_recv");
    int failure = read_precondition(*c);
    std::string bytes, driver_text;
    if (failure == 0) {
        TSSRunStateSet(RUN_STATE_RECEIVE);
        if (pattern.at_end) {
            // Whether the data end with the pattern is known only once the response is over, so
            // everything is read.
            failure = web_receive(*c, -1, &bytes, &driver_text);
            if (failure == 0 && !web_timed_out() && !ends_with(bytes, pattern.bytes)) failure = FAIL_NO_MATCH;
        } else if (pattern.at_start) {
            // Only as many bytes as the pattern has are read, and the rest of the body stays for
            // later commands.
            failure = web_receive(*c, static_cast<long>(pattern.bytes.size()), &bytes, &driver_text);
            if (failure == 0 && !web_timed_out() && bytes != pattern.bytes) failure = FAIL_NO_MATCH;
        } else {
            // One byte at a time until the data end with the pattern; the end
            // of the response or a driver failure ends the search at once.
            uint32_t first_stamp = 0;
            bool first = true;
            // Single bytes keep the read from going past the match: "ab" in "xxabyy" takes four
            // reads and leaves "yy" for the next command.
            while (!ends_with(bytes, pattern.bytes)) {
                std::size_t before = bytes.size();
                failure = web_receive(*c, 1, &bytes, &driver_text);
                // Later reads can overwrite _fcr_ts, so the stamp of the first byte is kept here
                // and put back after the loop.
                if (first && bytes.size() > before) first_stamp = static_cast<uint32_t>(tss_ivget_int(tcpiv::fcr_ts));
                if (bytes.size() > before) first = false;
                if (failure != 0 || web_timed_out()) break;
                // A read that succeeds without adding a byte means the response has ended; without
                // this check the loop would not stop.
                if (bytes.size() == before) {
                    failure = FAIL_NO_MATCH;
                    break;
                }
            }
            if (!first) tss_ivset_int(tcpiv::fcr_ts, static_cast<int>(first_stamp));
        }
        // A time-out outranks the other reasons, as in nrecv.
        if (web_timed_out()) failure = FAIL_TIMEOUT;
    } else {
        set_now(tcpiv::fcr_ts);
        set_now(tcpiv::lcr_ts);
    }
    store_read(bytes);
    bool passed = failure == 0;
    push_int(m, passed ? 1 : 0);
    const char *response = tss_ivget_str(iv::response);
    LogTextDetail detail;
    detail.end_reason = failure;
    detail.driver_text = driver_text.c_str();
    // The log gets the pattern as the script wrote it, with its anchors and runs, not the decoded
    // bytes.
    build_log_text("http_recv", passed ? 2 : 0, response, std::strlen(response != nullptr ? response : ""), -40,
                   pattern_text.c_str(), detail);
    log_timed(EVENT_RECV, passed, static_cast<long>(bytes.size()));
    stop_if_fatal(!passed, "http_recv");
    release_string(pattern_value);
}
