// Shared pieces of the system tests against a real nginx: the site every
// test serves (static files, a redirect, a chunked and a gzip location,
// nginx's counters, an access log), the VU script text the tests run on a
// SERVER line (through VuScriptRunner), and the VU command events and
// messages of the user's log read back through evlog.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fixtures/command_events/command_events.h"
#include "tests/fixtures/nginx/nginx_fixture.h"
#include "tests/vuplayer/builtins/vu_script_runner.h"

namespace nginx_scripts {

// The files of the document root, by path.
extern const char *const HELLO_TEXT;  // /hello.txt (17 bytes)
extern const char *const INDEX_HTML;  // /index.html: a form with INPUT fields and links

// The site: the files above, a 100,000-byte /big.txt, /old redirecting
// (302) to /hello.txt, /sub/ answering chunked (sub_filter drops the
// length), /gz/ answering gzip to "Accept-Encoding: gzip", nginx's own
// counters at /status, and every request in logs/access.log under the
// prefix folder.
NginxOptions site_options(int worker_processes = 1);
std::string access_log(const NginxFixture &nginx);
// Requests in the access log, those for /status left out.
int access_log_requests(const NginxFixture &nginx);
// The connections nginx has accepted so far (its "accepts" counter; the
// request that asks for it is made on one more connection), -1 when the
// counters cannot be read.
long accepted_connections(const NginxFixture &nginx);

// The player's SERVER line for the web driver ("-A http"), and one for the
// player's own transport (no device argument).
extern const std::vector<std::string> WEB_SERVER_LINE;
extern const std::vector<std::string> TRANSPORT_SERVER_LINE;

// `body` inside "{ ... }" after the declarations
//   int id, id2, r, n; string s; string v[];
// with every ADDRESS replaced by "127.0.0.1:<port>" and PORT by the port.
std::string script(const std::string &body, uint16_t port);
std::string replace_all(std::string text, const std::string &from, const std::string &to);
std::size_t count_of(const std::string &text, const std::string &what);

using command_log::CommandEvent;
using command_log::messages_of;
using command_log::names_of;

// The command events of the HTTP and socket groups (and server_connect)
// in the log of the user folder, in order; messages (type 0) as well when
// `with_messages`.
std::vector<CommandEvent> command_events(const std::string &dir, bool with_messages = false);

// A test with its own nginx serving the site, skipped when nginx is not
// installed; run() plays a script (see script()) on the line the test
// class gives.
class NginxScriptTest : public ::testing::Test {
protected:
    explicit NginxScriptTest(const std::vector<std::string> &line) : line_(line) {}
    void SetUp() override;
    VuScriptRun run(const std::string &body) { return runner_.run(script(body, nginx_.port()), line_); }

    NginxFixture nginx_;
    VuScriptRunner runner_;
    std::string target_;  // "127.0.0.1:<port>"

private:
    std::vector<std::string> line_;
};

}  // namespace nginx_scripts
