// The built-ins of HTTP through the web driver (http_disconnect,
// http_header_info, set_cookie, expire_cookie), the cookie caches of a
// script, and the response http_find_values scans.
#include <string>

#include "platform/vusvc/vusvc.h"
#include "vuplayer/emulations/scanning/web_response_source.h"
#include "vuplayer/emulations/transport/line_settings.h"
#include "vuplayer/emulations/transport/transport_messages.h"
#include "vuplayer/emulations/web/web_commands.h"
#include "vuplayer/emulations/web/web_connections.h"
#include "vuplayer/emulations/web/web_driver_calls.h"
#include "vuplayer/emulations/web/web_receive.h"
#include "vuplayer/engine/builtins/builtin_arguments.h"
#include "vuplayer/engine/commands/command_bookkeeping.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/diagnostics/player_state.h"
#include "vuplayer/engine/loader/loaded_script.h"

namespace {

// Handlers check the current line, keep text arguments in local strings, put their addresses in a
// driver block and turn the web driver's outcome into a script word. Disconnecting and header
// lookup share the one parameter block behind web_params(), so its words are set just before the
// call and an answer is read just after it. Cookie calls pass an array of their own. The handlers
// are reached through the numbers that install_web_builtins registers.
constexpr int RUN_STATE_DISCONNECT = 27;
// http_disconnect has two numbers: 116 over the player's own transport
// (release 4) and 145 through the web driver.
constexpr int BUILTIN_HTTP_DISCONNECT = 145;
static_assert(builtin_number("http_header_info") == 151 && builtin_number("set_cookie") == 188 &&
              builtin_number("expire_cookie") == 189);

// Gives only the address, so the text must stay alive and unchanged until the driver call that
// uses it returns.
intptr_t word_of(const char *text) { return reinterpret_cast<intptr_t>(text); }

// The result is 1 once the record is gone, and 0 with a logged note for an id outside the range
// handed out. After two successful requests and one failed one that range is -1 to 2: id 3 gives
// 0, while id 0 or an id already disconnected finds no record and goes to user_error, which must
// not return because c is used next.
VuWord b_http_disconnect(VuBuiltinCall &call) {
    check_builtin_line("http_disconnect()", DEVICE_SERVER);
    int id = vu_int(call.arg(0));
    TSSRunStateSet(RUN_STATE_DISCONNECT);
    if (id < lowest_web_id() || id > highest_web_id()) {
        log_builtin_message("http_disconnect", transport_note(23, id));
        return vu_word(0);
    }
    WebConnection *c = find_web_connection(id);
    if (c == nullptr) user_error(155, "http_disconnect", id);
    // The block list has to go while the record still holds its pointer and line.
    release_web_data(*c);
    // A handle of -1 means there is no driver connection to close, so just the record is dropped.
    if (c->handle != -1) {
        web_params().p[WEB_P_HANDLE] = c->handle;
        call_web_driver(c->line, WEB_OP_DISCONNECT);
        c->handle = -1;
    }
    remove_web_connection(id);
    return vu_word(1);
}

// The connection comes from the line's server_connection setting, not from an argument. The script
// gets an empty string when no request was sent on it, when the driver reports an error, and when
// the header value comes back null.
VuWord b_http_header_info(VuBuiltinCall &call) {
    check_builtin_line("http_header_info()", DEVICE_SERVER);
    BuiltinArgs args(call);
    std::string name(args.text(0));
    int id = current_line_settings().server_connection;
    WebConnection *c = find_web_connection(id);
    if (c == nullptr || (c->flags & WEB_REQUEST_SENT) == 0) {
        log_builtin_message("http_header_info", transport_note(24, id));
        return vu_word_of(new_string_copy(""));
    }
    web_request_params &p = web_params();
    p.p[WEB_P_HANDLE] = c->handle;
    p.p[WEB_P_HEADER_NAME] = word_of(name.c_str());
    if (call_web_driver(c->line, WEB_OP_HEADER_INFO) != 0) {
        log_builtin_message("http_header_info", web_error_text());
        return vu_word_of(new_string_copy(""));
    }
    const char *value = reinterpret_cast<const char *>(p.p[WEB_P_HEADER_VALUE]);
    return vu_word_of(new_string_copy(value != nullptr ? value : ""));
}

VuWord b_set_cookie(VuBuiltinCall &call) {
    int line = check_builtin_line("set_cookie()", DEVICE_SERVER);
    // Must come before the copy loop, which has five slots to fill.
    if (call.count > 5) user_error(158, static_cast<int>(call.count));
    if (call.count == 5 && builtin_arg_type(call, 4) != ARG_STRING) user_error(32, "set_cookie", 5);
    BuiltinArgs args(call);
    std::string texts[5];
    for (uint32_t i = 0; i < call.count; ++i) texts[i] = std::string(args.text(i));
    web_cookie_array cookie{};
    for (int i = 0; i < 4; ++i) cookie.c[i] = word_of(texts[i].c_str());
    // Without a fifth argument the word is null, which keeps a left-out expiry distinct from an
    // empty text.
    cookie.c[WEB_COOKIE_EXPIRES] = call.count == 5 ? word_of(texts[4].c_str()) : 0;
    call_web_cookie(line, WEB_OP_SET_COOKIE, cookie, false);
    return vu_word(1);
}

VuWord b_expire_cookie(VuBuiltinCall &call) {
    int line = check_builtin_line("expire_cookie()", DEVICE_SERVER);
    BuiltinArgs args(call);
    std::string name(args.text(0)), domain(args.text(1)), path(args.text(2));
    web_cookie_array cookie{};
    cookie.c[WEB_COOKIE_NAME] = word_of(name.c_str());
    cookie.c[WEB_COOKIE_DOMAIN] = word_of(domain.c_str());
    cookie.c[WEB_COOKIE_PATH] = word_of(path.c_str());
    call_web_cookie(line, WEB_OP_EXPIRE_COOKIE, cookie, false);
    return vu_word(1);
}

// A cache's text: one Netscape cookie-file line per cookie (domain, tail
// match, path, secure, session expiry, name, value).
std::string cache_text(const VuCookieCache &cache) {
    std::string text;
    for (const VuCookie &cookie : cache.cookies) {
        const std::string &domain = cookie[2].text;
        bool tail = !domain.empty() && domain.front() == '.';
        std::string path = cookie[3].present && !cookie[3].text.empty() ? cookie[3].text : "/";
        // Secure depends on the presence of part 4, not on its text, and the expiry is fixed at 0.
        // Name a, value b and domain .d alone give the fields .d, TRUE, /, FALSE, 0, a and b,
        // separated by tabs.
        text += domain + "\t" + (tail ? "TRUE" : "FALSE") + "\t" + path + "\t" +
                (cookie[4].present ? "TRUE" : "FALSE") + "\t0\t" + cookie[0].text + "\t" + cookie[1].text + "\n";
    }
    return text;
}

// http_find_values reads the whole response received so far.
// A user without device lines has no connection, so nothing is outstanding.
void collect_response(const char *builtin_name, WebResponse &response) {
    if (player_state().lines.empty()) {
        response.state = WebResponse::NO_REQUEST;
        return;
    }
    check_builtin_line(builtin_name, DEVICE_SERVER);
    int id = current_line_settings().server_connection;
    response.connection_id = id;
    WebConnection *c = find_web_connection(id);
    if (c == nullptr || (c->flags & WEB_REQUEST_SENT) == 0) {
        response.state = WebResponse::NO_REQUEST;
        return;
    }
    // Header blocks are included, so a response with headers and no body yet still counts as DATA.
    // The script's read position does not move.
    response.bytes = web_received_bytes(*c);
    response.state = response.bytes.empty() ? WebResponse::NO_DATA : WebResponse::DATA;
    response.request_directory = c->request_directory;
}

}  // namespace

void send_cookie_caches(int line) {
    const LoadedScript *script = current_script();
    if (script == nullptr) return;
    for (const VuCookieCache &cache : script->cookie_caches) {
        // The whole cookie array, the cache text in word 0 and the rest null.
        std::string text = cache_text(cache);
        web_cookie_array block{};
        block.c[WEB_COOKIE_NAME] = word_of(text.c_str());
        call_web_cookie(line, WEB_OP_SET_COOKIE, block, true);
    }
}

void send_cookie_caches_of_script() {
    const PlayerState &state = player_state();
    if (state.current_line < 1 || static_cast<std::size_t>(state.current_line) > state.lines.size()) return;
    if (state.lines[static_cast<std::size_t>(state.current_line) - 1].type != DEVICE_SERVER) return;
    // Lines count from 1 in current_line and from 0 in the driver calls.
    send_cookie_caches(state.current_line - 1);
}

void install_web_builtins() {
    set_builtin_handler(BUILTIN_HTTP_DISCONNECT, b_http_disconnect);
    set_builtin_handler(builtin_number("http_header_info"), b_http_header_info);
    set_builtin_handler(builtin_number("set_cookie"), b_set_cookie);
    set_builtin_handler(builtin_number("expire_cookie"), b_expire_cookie);
    set_web_response_collector(collect_response);
}
