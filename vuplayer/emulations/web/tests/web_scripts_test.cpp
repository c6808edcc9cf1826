// HTTP scripts through the web driver, compiled by the staged vucomp and run
// by the staged vuplayer on a SERVER line against the loopback fixture
// server: what the script saw (_response, results, ids), what the server
// got, and the VU command events with their texts, read back from the
// user's log through evlog.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "tests/fixtures/command_events/command_events.h"
#include "tests/fixtures/http_server/http_fixture_server.h"
#include "tests/vuplayer/builtins/vu_script_runner.h"
#include "formats/vu/vu_opcodes.h"
#include "vuplayer/emulations/sockets/tests/old_release_image.h"

namespace {

// Runs small VU scripts on a SERVER line against a loopback server and compares three views of the
// same traffic: what the script printed, the raw requests the server recorded and the events in
// the user's log. The routes are set and the server started first, because its port is written
// into the script text before compiling. The compile status is asserted before any output is
// judged, and the log is read from the run's directory afterwards. The last test builds a program
// image by hand instead, to reach operand layouts of an old release.
const std::vector<std::string> SERVER_LINE = {"-l", "srv", "-D", "SERVER", "-A", "http"};

using command_log::CommandEvent;

// The web command events (types 79 to 85) of the user's log, in order.
std::vector<CommandEvent> web_events(const std::string &dir) {
    // The filter lets tests compare positions and whole type lists without counting events of
    // other commands.
    std::vector<CommandEvent> out;
    for (const CommandEvent &e : command_log::read_user_folder(dir))
        if (e.type >= 79 && e.type <= 85) out.push_back(e);
    return out;
}

std::string replace_all(std::string text, const std::string &from, const std::string &to) {
    // The search resumes behind the inserted text, so a replacement that contains the pattern is
    // not replaced again. The pattern must not be empty, as an empty one matches at every
    // position.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string script(const std::string &body, int port) {
    return "int id, id2, r;\nstring s;\n{\n" + replace_all(body, "PORT", std::to_string(port)) + "\n}\n";
}

// The pages of the script tests: a Content-Length body, a chunked one, a
// redirect, and a body that stops after 4 of its 100 bytes.
void serve_pages(HttpFixtureServer &server) {
    // The body is 13 bytes long, which the first test reads in pieces of 5, 7 and 1.
    server.route("/page", FixtureResponse::text("hello, world!", "text/plain"));
    FixtureResponse chunked = FixtureResponse::text("abc");
    chunked.headers.clear();
    chunked.framing = FixtureResponse::CHUNKED;
    server.route("/chunked", chunked);
    FixtureResponse moved = FixtureResponse::redirect(302, "/x");
    // This is the phrase the status table holds for 302.
    moved.reason = "Moved Temporarily";
    server.route("/moved", moved);
    FixtureResponse hang;
    // A read of up to 4 body bytes can be met from this response; a read of 50 waits for 46 more
    // that never come and ends by Timeout_val.
    hang.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsome";
    hang.stall = true;
    server.route("/hang", hang);
    // A fatal assertion needs a function returning void, and a failure here leaves this helper,
    // not the test that called it.
    ASSERT_NE(server.start(), 0);
}

// The quotes belong to the VU source, and the doubled backslashes leave the \r\n escapes for
// vucomp to translate.
const char *const REQUEST = "\"GET /page HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\n\\r\\n\"";

TEST(WebScripts, RequestHeaderAndBodyThroughTheDriver) {
    HttpFixtureServer server;
    serve_pages(server);
    VuScriptRunner runner;
    // Server_connection is set after each request because the receives work on the connection it
    // names. The text is not a format string, so "100 %%" reaches the script with both signs; it
    // takes whatever is left of the response.
    std::string body =
        std::string("id = http_request [\"r1\"] \"127.0.0.1:PORT\", ") + REQUEST +
        ";\n"
        "set Server_connection = id;\n"
        "r = http_header_recv [\"h1\"] 200;\n"
        "printf(\"id=%d hdr=%d len=%d\\n\", id, r, _nrecv);\n"
        "printf(\"type=[%s]\\n\", http_header_info(\"content-type\"));\n"
        "r = http_nrecv [\"n1\"] 5;\n"
        "printf(\"nrecv=%d [%s]\\n\", r, _response);\n"
        "r = http_recv [\"v1\"] \"world\";\n"
        "printf(\"recv=%d [%s]\\n\", r, _response);\n"
        "r = http_nrecv [\"n2\"] 100 %%;\n"
        "printf(\"rest=%d [%s]\\n\", r, _response);\n"
        "id2 = http_request [\"r2\"] \"127.0.0.1:PORT\", \"GET /chunked HTTP/1.1\\r\\nHost: h\\r\\n\\r\\n\";\n"
        "set Server_connection = id2;\n"
        "r = http_header_recv [\"h2\"] \"ok\";\n"
        "r = http_nrecv [\"n3\"] 100 %%;\n"
        "printf(\"id2=%d chunked=%d [%s]\\n\", id2, r, _response);\n"
        "printf(\"disc=%d %d\\n\", http_disconnect(id), http_disconnect(7));\n";
    VuScriptRun r = runner.run(script(body, server.port()), SERVER_LINE);
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    // The header length of 65 is 17 bytes of status line, 26 of Content-Type, 20 of Content-Length
    // and 2 for the blank line. http_recv returns everything up to and including its match, hence
    // ", world". The chunked body arrives with its framing: the size line in hex escapes, the
    // data, then the closing zero chunk. Disconnecting 7 yields 0 because no connection has that
    // id.
    EXPECT_EQ(r.out,
              "id=1 hdr=1 len=65\n"
              "type=[text/plain]\n"
              "nrecv=1 [hello]\n"
              "recv=1 [, world]\n"
              "rest=1 [!]\n"
              "id2=2 chunked=1 [`330d0a`abc\r\n0\r\n\r\n]\n"
              "disc=1 0\n");
    ASSERT_GE(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].raw, "GET /page HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // The second request names a server and so gets the new id 2, yet the driver carries it over
    // the TCP connection already open.
    EXPECT_EQ(server.connections_accepted(), 1) << "the second request reuses the kept-alive connection";

    std::vector<CommandEvent> events = web_events(r.dir);
    // In order: request, header, http_nrecv, http_recv, http_nrecv, then request, header and
    // http_nrecv of the second page. The second request is 85 and not 84 because the script named
    // a server, even though the driver kept the connection alive.
    EXPECT_EQ(command_log::types_of(events), (std::vector<int>{85, 79, 81, 82, 81, 85, 79, 81}))
        << "one event per command";
    // The expectation above does not stop the test, so this guards the indexing below.
    ASSERT_EQ(events.size(), 8u);
    const CommandEvent &request = events[0];
    EXPECT_EQ(request.status, 1);
    EXPECT_EQ(request.group, 4);
    EXPECT_EQ(request.connection, 1u);
    EXPECT_EQ(request.count, 39u);  // the request's length
    std::string target = "127.0.0.1:" + std::to_string(server.port());
    // rfind from position 0 can match nowhere but at the start, so a result of 0 means the text
    // begins with this line. The same idiom is used in the checks below.
    EXPECT_EQ(request.text.rfind("Connected to \"" + target + "\" successfully after 1 attempt\n", 0), 0u)
        << request.text;
    EXPECT_NE(request.text.find("GET /page HTTP/1.1"), std::string::npos) << request.text;
    EXPECT_EQ(events[5].text.rfind("Using keep-alive connection to \"" + target + "\"\n", 0), 0u) << events[5].text;
    // The header event counts the same 65 bytes that the script saw in _nrecv.
    EXPECT_EQ(events[1].count, 65u);
    EXPECT_EQ(events[1].text.rfind("HTTP/1.1 200 OK", 0), 0u) << events[1].text;
    EXPECT_EQ(events[2].count, 5u);
    EXPECT_EQ(events[2].text, "hello\n");
    EXPECT_LE(events[2].stamp1, events[2].stamp2);
    EXPECT_EQ(events[3].text, ", world\n");
}

TEST(WebScripts, FailuresAndTheirTexts) {
    HttpFixtureServer server;
    serve_pages(server);
    // Starting and stopping a second server yields a port number that was just free and now has no
    // listener, so connecting to it is refused.
    HttpFixtureServer gone;
    int closed_port = gone.start();
    ASSERT_NE(closed_port, 0);
    gone.stop();
    VuScriptRunner runner;
    // The steps build on each other. The early read comes before any header read; the 302 page is
    // then tried with and without bit 8 of Http_control, which is set after the request and still
    // counts for the header read. Timeout_val is shortened just before the stalled page, and the
    // disconnect of 0 comes last because it ends the run.
    std::string body = std::string(
        "id = http_request [\"bad\"] \"127.0.0.1:CLOSED\", \"GET / HTTP/1.1\\r\\n\\r\\n\";\n"
        "printf(\"failed=%d\\n\", id);\n"
        "id = http_request [\"r\"] \"127.0.0.1:PORT\", \"GET /moved HTTP/1.1\\r\\nHost: h\\r\\n\\r\\n\";\n"
        "set Server_connection = id;\n"
        "r = http_nrecv [\"early\"] 1;\n"
        "printf(\"id=%d early=%d\\n\", id, r);\n"
        "r = http_header_recv [\"h\"] 200;\n"
        "printf(\"302 as 200=%d\\n\", r);\n"
        "id = http_request [\"r\"] \"127.0.0.1:PORT\", \"GET /moved HTTP/1.1\\r\\nHost: h\\r\\n\\r\\n\";\n"
        "set Server_connection = id;\n"
        "set Http_control = 8;\n"
        "r = http_header_recv [\"h\"] 200;\n"
        "printf(\"with bit 8=%d\\n\", r);\n"
        "id = http_request [\"r\"] \"127.0.0.1:PORT\", \"GET /hang HTTP/1.1\\r\\nHost: h\\r\\n\\r\\n\";\n"
        "set Server_connection = id;\n"
        "set Timeout_val = 1000;\n"
        "r = http_header_recv [\"h\"] 200;\n"
        "r = http_nrecv [\"slow\"] 50;\n"
        "printf(\"hang=%d [%s] %d\\n\", r, _response, _nrecv);\n"
        "printf(\"disc0\\n\");\n"
        "http_disconnect(0);\n");
    // script() fills in PORT alone, so the closed port has its own placeholder.
    body = replace_all(body, "CLOSED", std::to_string(closed_port));
    VuScriptRun r = runner.run(script(body, server.port()), SERVER_LINE);
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    // The failed request returns -1 and uses up no id, as the next one gets 1. After the time-out
    // the result is 0, but the 4 bytes that did arrive stay in _response and _nrecv.
    EXPECT_EQ(r.out, "failed=-1\nid=1 early=0\n302 as 200=0\nwith bit 8=1\nhang=0 [some] 4\ndisc0\n");
    EXPECT_NE(r.status, 0);
    // The error comes from http_disconnect(0); "disc0" in the output shows that the script got
    // that far.
    EXPECT_NE(r.err.find("VUP-36-155"), std::string::npos) << r.err;

    std::vector<CommandEvent> events = web_events(r.dir);
    ASSERT_GE(events.size(), 1u);
    EXPECT_EQ(events[0].type, 85);
    EXPECT_EQ(events[0].status, 0);
    // The check stops at the colon, since the driver's own error text follows. One attempt is
    // written without the plural s.
    EXPECT_EQ(events[0].text.rfind(
                  "Failed to connect to \"127.0.0.1:" + std::to_string(closed_port) + "\" after 1 attempt: ", 0),
              0u)
        << events[0].text;
    EXPECT_NE(events[0].text.find("No request sent."), std::string::npos) << events[0].text;
    // The early read and the slow read both log type 81, so they are told apart by their texts and
    // not by position.
    bool saw_missing_header = false, saw_timeout = false;
    for (const CommandEvent &e : events) {
        if (e.type == 81 && e.text.find("Missing http_header_recv") != std::string::npos) saw_missing_header = true;
        if (e.type == 81 && e.text.find("<<<Timeout>>>") != std::string::npos) saw_timeout = true;
    }
    EXPECT_TRUE(saw_missing_header) << "a read before the header fails with code -7";
    EXPECT_TRUE(saw_timeout);
}

}  // namespace

namespace {

std::string header_of(const std::string &request, const std::string &name) {
    std::size_t at = request.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "<none>";
    at += name.size() + 4;
    return request.substr(at, request.find("\r\n", at) - at);
}

// The cookie caches of a script go to the driver when the script starts,
// before and apart from its commands: those of a first script without any
// web command reach the server with the second script's first request, and
// once expired no later command sends a cache again. (The driver matches
// cookies against the request's Host header.)
// A termination signal while a receive waits for a server that does not
// answer cancels the wait: the user ends at once with the signal's number,
// and the statements after the receive do not run.
HttpFixtureServer *silent_server = nullptr;

// Waiting for the server to record the request means the signal arrives after the send, with the
// script going on to its receive. Being a plain function it can capture nothing, so it finds the
// server through silent_server. If no request comes in time, no signal is sent.
void interrupt_once_requested(pid_t pid) {
    if (silent_server->wait_for_requests(1, 30000)) kill(pid, SIGINT);
}

TEST(WebScripts, TerminationSignalCancelsAWaitingReceive) {
    HttpFixtureServer server;
    server.route("/silent", FixtureResponse::hanging());
    ASSERT_NE(server.start(), 0);
    // Must be set before the run, whose callback reads it, and is cleared afterwards because the
    // server is local to this test.
    silent_server = &server;
    VuScriptRunner runner;
    VuScriptRun r = runner.run(script("set Timeout_val = 8000;\n"
                                      "id = http_request [\"r\"] \"127.0.0.1:PORT\", \"GET /silent HTTP/1.1\\r\\n"
                                      "Host: h\\r\\n\\r\\n\";\n"
                                      "set Server_connection = id;\n"
                                      "r = http_header_recv [\"h\"] 200;\n"
                                      "print 1;\n",
                                      server.port()),
                               SERVER_LINE, {}, interrupt_once_requested);
    silent_server = nullptr;
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, SIGINT) << r.err;
    // A time-out would have let the script go on and print 1, so the empty output tells a
    // cancelled wait from an expired one.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST(WebScripts, CookieCachesGoToTheDriverAtScriptStart) {
    HttpFixtureServer server;
    serve_pages(server);
    VuScriptRunner runner;
    // This script has a cookie cache and an empty body, so it sends no request of its own; its
    // object is run again below together with the second script.
    VuScriptRun first =
        runner.run("COOKIE_CACHE {\n    \"cached\" = \"yes\", \"127.0.0.1\", \"/\";\n}\n{\n}\n", SERVER_LINE);
    ASSERT_EQ(first.compile_status, 0) << first.compile_err;
    ASSERT_EQ(first.status, 0) << first.err;
    std::string first_object = runner.dir() + "/script1.vux";

    // Both cookies are expired between the two requests, by the same name, domain and path as
    // their caches. If a later command sent a cache again, the cookie would show up in the second
    // request. id2 keeps the first connection so that both can be closed at the end.
    std::string body = std::string(
        "id = http_request [\"a\"] \"127.0.0.1:PORT\", \"GET /page HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\n\\r\\n\";\n"
        "set Server_connection = id;\n"
        "r = http_header_recv [\"h\"] 200;\n"
        "r = http_nrecv [\"n\"] 100 %%;\n"
        "id2 = id;\n"
        "expire_cookie(\"cached\", \"127.0.0.1\", \"/\");\n"
        "expire_cookie(\"own\", \"127.0.0.1\", \"/\");\n"
        "id = http_request [\"b\"] \"127.0.0.1:PORT\", \"GET /page HTTP/1.1\\r\\nHost: 127.0.0.1\\r\\n\\r\\n\";\n"
        "set Server_connection = id;\n"
        "r = http_header_recv [\"h\"] 200;\n"
        "printf(\"%d\\n\", r);\n"
        "r = http_disconnect(id2) + http_disconnect(id);\n");
    std::string second =
        "COOKIE_CACHE {\n    \"own\" = \"two\", \"127.0.0.1\", \"/\";\n}\n" + script(body, server.port());
    std::vector<std::string> args = SERVER_LINE;
    args.push_back(first_object);
    VuScriptRun r = runner.run(second, args);
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\n");
    std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    std::string cookies = header_of(requests[0].raw, "Cookie");
    // "cached" comes from the first script and "own" from the second, so one request proves both
    // caches were delivered.
    EXPECT_NE(cookies.find("cached=yes"), std::string::npos) << requests[0].raw;
    EXPECT_NE(cookies.find("own=two"), std::string::npos) << requests[0].raw;
    // The header must be absent altogether; an empty Cookie header would fail here.
    EXPECT_EQ(header_of(requests[1].raw, "Cookie"), "<none>") << requests[1].raw;
}

// Credentials in the request reach the server and stay in _mcommand; the
// logged text shows the header names with masked values.
TEST(WebScripts, CredentialHeadersAreMaskedInTheLog) {
    HttpFixtureServer server;
    serve_pages(server);
    VuScriptRunner runner;
    std::string body = std::string(
        "id = http_request [\"a\"] \"127.0.0.1:PORT\", \"GET /page HTTP/1.1\\r\\nHost: h\\r\\n"
        "Authorization: Bearer t0k3n\\r\\nCookie: sid=42\\r\\n\\r\\n\";\n"
        "printf(\"%d [%s]\\n\", id, _mcommand);\n");
    VuScriptRun r = runner.run(script(body, server.port()), SERVER_LINE);
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    // One string serves for both checks, because the printable form in _mcommand leaves these line
    // breaks and characters as they are.
    const std::string request =
        "GET /page HTTP/1.1\r\nHost: h\r\nAuthorization: Bearer t0k3n\r\nCookie: sid=42\r\n\r\n";
    EXPECT_EQ(r.out, "1 [" + request + "]\n");
    // The script ends without reading an answer: the server may still be
    // reading the request when the user exits.
    ASSERT_TRUE(server.wait_for_requests(1, 5000));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].raw, request);
    std::vector<CommandEvent> events = web_events(r.dir);
    ASSERT_EQ(events.size(), 1u);
    std::string target = "127.0.0.1:" + std::to_string(server.port());
    // The whole text is compared, so the Host line must stay readable. The mask is 8 stars
    // whatever the value's length, which keeps that length out of the log too.
    EXPECT_EQ(events[0].text,
              "Connected to \"" + target +
                  "\" successfully after 1 attempt\n"
                  "GET /page HTTP/1.1\r\nHost: h\r\nAuthorization: ********\r\nCookie: ********\r\n\r\n");
    // The count is the length of the real request. The masked text is 2 bytes shorter: 12
    // characters became 8 and 6 became 8.
    EXPECT_EQ(events[0].count, request.size());
}

// The cookies a server sets reach the script in _response; the logged
// header text shows the Set-Cookie names with masked values, whether the
// status was expected or not.
TEST(WebScripts, SetCookieValuesAreMaskedInTheLog) {
    HttpFixtureServer server;
    FixtureResponse login = FixtureResponse::text("ok", "text/plain");
    login.headers.push_back({"Set-Cookie", "SID=abc123; path=/; HttpOnly"});
    // The lower-case name checks that masking ignores case and still logs the name as the server
    // wrote it.
    login.headers.push_back({"set-cookie", "theme=dark"});
    server.route("/login", login);
    ASSERT_NE(server.start(), 0);
    VuScriptRunner runner;
    // The second request names no server, so it goes out on the connection Server_connection still
    // holds, after the first body has been read to its end. Expecting 404 from a page that answers
    // 200 gives the failing header read.
    std::string body =
        "id = http_request [\"a\"] \"127.0.0.1:PORT\", \"GET /login HTTP/1.1\\r\\nHost: h\\r\\n\\r\\n\";\n"
        "set Server_connection = id;\n"
        "r = http_header_recv [\"b\"] 200;\n"
        "printf(\"%d [%s]\\n\", r, _response);\n"
        "r = http_nrecv [\"c\"] 100 %%;\n"
        "id = http_request [\"d\"] \"GET /login HTTP/1.1\\r\\nHost: h\\r\\n\\r\\n\";\n"
        "r = http_header_recv [\"e\"] 404;\n"
        "printf(\"%d\\n\", r);\n";
    VuScriptRun r = runner.run(script(body, server.port()), SERVER_LINE);
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("1 [HTTP/1.1 200 OK\r\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\r\nSet-Cookie: SID=abc123; path=/; HttpOnly\r\nset-cookie: theme=dark\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "0\n") << r.out;
    std::vector<CommandEvent> headers;
    for (const CommandEvent &e : web_events(r.dir))
        if (e.type == 79) headers.push_back(e);
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0].status, 1);
    EXPECT_EQ(headers[1].status, 0);
    for (const CommandEvent &e : headers) {
        // Content-Length directly after the cookies shows that masking stops at the end of each
        // line; 2 is the length of "ok".
        EXPECT_NE(e.text.find("\r\nSet-Cookie: ********\r\nset-cookie: ********\r\nContent-Length: 2\r\n"),
                  std::string::npos)
            << e.text;
        // These searches cover the whole text, including any message logged for the unexpected
        // status.
        EXPECT_EQ(e.text.find("abc123"), std::string::npos) << e.text;
        EXPECT_EQ(e.text.find("dark"), std::string::npos) << e.text;
    }
}

// In an image of an old release http_request begins with its source
// position and then reads its form word; the operand-only opcode 200 steps
// over its position too.
TEST(WebScripts, OldReleaseImagesCarrySourcePositions) {
    HttpFixtureServer gone;
    int closed_port = gone.start();
    ASSERT_NE(closed_port, 0);
    gone.stop();
    VuScriptRunner runner;
    VuObjectBuilder b;
    uint32_t file = b.add_string("old.s", vuobj::STRING_FILE_NAME);
    uint32_t bar = b.add_string("|");
    // The command id, server and request are pushed in this order because http_request pops them
    // in reverse: request, server, then id.
    b.emit(OP_push_symbol, {b.add_string("w1")});
    b.emit(OP_push_symbol, {b.add_string("127.0.0.1:" + std::to_string(closed_port))});
    b.emit(OP_push_symbol, {b.add_string("GET / HTTP/1.1\r\n\r\n")});
    // The file and line come before the form word and must be skipped, or the file index would be
    // read as the form. 11 is 8 + 2 + 1: bit 1 gives the server, bit 4 is clear so no option is
    // popped, and bit 2 names no proxy because bit 8 is set.
    b.emit(OP_http_request_2, {file, 50, 11});  // form 11: server and request
    b.emit(OP_print_int);
    b.emit(OP_nop_200, {file, 51, 0});
    b.emit(OP_push_symbol, {bar});
    b.emit(OP_print_string);
    b.emit(OP_push_int_readonly, {5});  // _lineno
    b.emit(OP_print_int);
    b.emit(OP_end);
    std::string image = runner.dir() + "/old.vux";
    write_release21_image(b, image);
    std::vector<std::string> args = SERVER_LINE;
    args.push_back(image);
    // The runner is given an empty script to compile, while the image under test goes in as an
    // argument.
    VuScriptRun r = runner.run("{\n}\n", args);
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    // The refused request prints -1. The line number is 50 and not 51, so opcode 200 passes over
    // its position without recording it.
    EXPECT_EQ(r.out, "-1 | 50 ");
}

}  // namespace
