// Raw HTTP/1.1 to a real nginx over the player's own TCP transport: the
// socket commands (sock_connect, sock_send, sock_recv, sock_nrecv) and the
// release-4 HTTP commands (compiled with the vocabulary of release 5.0),
// run by the staged vuplayer on a SERVER line. What the script received,
// one VU command event per command with its texts, and nginx's own count
// of requests and connections.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/http/nginx_script_support.h"

namespace {

using namespace nginx_scripts;

class TransportAgainstNginx : public NginxScriptTest {
protected:
    TransportAgainstNginx() : NginxScriptTest(TRANSPORT_SERVER_LINE) {}
};

// The request texts in the printable form the commands take.
std::string get(const std::string &path, const std::string &extra = "") {
    return "\"GET " + path + " HTTP/1.1`0d0a`Host: localhost`0d0a`" + extra + "`0d0a`\"";
}

// Two requests on one socket: the header up to its blank line, a body by
// count, then a request with "Connection: close" whose 404 page is read to
// the end of the data.
TEST_F(TransportAgainstNginx, SocketCommandsSpeakHttpToNginx) {
    const long accepted_before = accepted_connections(nginx_);
    VuScriptRun r =
        run("id = sock_connect(\"nginx\", \"ADDRESS\");\n"
            "set Server_connection = id;\n"
            "r = sock_send [\"s1\"] " +
            get("/hello.txt") + ";\n" +
            "printf(\"id=%d send=%d %d\\n\", id, r, _ncxmit);\n"
            "r = sock_recv [\"h1\"] \"`0d0a0d0a`\";\n"
            "printf(\"head=%d [%s]\\n\", r, substr(_response, 1, 15));\n"
            "r = sock_nrecv [\"b1\"] 17;\n"
            "printf(\"body=%d [%s] total=%d\\n\", r, _response, _total_nrecv > 17);\n"
            "r = sock_send [\"s2\"] " +
            get("/missing.txt", "Connection: close`0d0a`") + ";\n" +
            "r = sock_recv [\"h2\"] \"^HTTP/1.1 404\";\n"
            "printf(\"404=%d [%s]\\n\", r, _response);\n"
            "r = sock_recv [\"b2\"] \"</html>`0d0a`$\";\n"
            "printf(\"end=%d\\n\", r);\n"
            "printf(\"close=%d\\n\", sock_disconnect(id));\n");
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "id=1 send=1 44\nhead=1 [HTTP/1.1 200 OK]\nbody=1 [hello from nginx\n] total=1\n404=1 [HTTP/1.1 "
              "404]\nend=1\nclose=1\n");
    EXPECT_EQ(access_log_requests(nginx_), 2);
    EXPECT_EQ(accepted_connections(nginx_) - accepted_before, 2);  // the script's and the counters'

    std::vector<CommandEvent> events = command_events(r.dir);
    ASSERT_EQ(names_of(events), (std::vector<std::string>{"server_connect", "sock_send", "sock_recv", "sock_nrecv",
                                                          "sock_send", "sock_recv", "sock_recv"}));
    EXPECT_EQ(events[0].status, 1);
    EXPECT_EQ(events[0].group, 6);
    EXPECT_EQ(events[0].stamp2, 1u);  // the connection id
    EXPECT_EQ(events[0].text, "Connected to \"" + target_ + "\" successfully after 1 attempt\n");
    EXPECT_EQ(events[1].id, "s1");
    EXPECT_EQ(events[1].count, 44u);
    EXPECT_EQ(events[1].text, "GET /hello.txt HTTP/1.1`0d0a`Host: localhost`0d0a``0d0a`\n");
    // Received bytes are logged in their escaped form.
    EXPECT_EQ(events[2].text.rfind("HTTP/1.1 200 OK\\r\\nServer: nginx/", 0), 0u) << events[2].text;
    EXPECT_EQ(events[2].text.substr(events[2].text.size() - 9), "\\r\\n\\r\\n\n") << events[2].text;
    EXPECT_EQ(events[3].id, "b1");
    EXPECT_EQ(events[3].count, 17u);
    EXPECT_EQ(events[3].text, "hello from nginx\\n\n");
    EXPECT_EQ(events[5].text, "HTTP/1.1 404\n");
    for (const CommandEvent &e : events) {
        EXPECT_EQ(e.group, 6) << e.name;
        EXPECT_EQ(e.status, 1) << e.name << " " << e.id << "\n" << e.text;
    }
}

// A counted receive beyond what nginx sends, and a receive of a text that
// never comes, end when nginx has closed the connection ("Connection:
// close"), well before the time-out.
TEST_F(TransportAgainstNginx, ReceiveEndsWhenNginxCloses) {
    VuScriptRun r =
        run("set Timeout_val = 60000;\n"
            "id = sock_connect(\"nginx\", \"ADDRESS\");\n"
            "set Server_connection = id;\n"
            "r = sock_send [\"s\"] " +
            get("/hello.txt", "Connection: close`0d0a`") + ";\n" +
            "n = time();\n"
            "r = sock_nrecv [\"all\"] 100000;\n"
            "printf(\"%d %d\\n\", r, _ncrecv > 17);\n"
            "r = sock_recv [\"more\"] \"x\";\n"
            "printf(\"%d %d\\n\", r, time() - n < 30000);\n");
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0 1\n0 1\n");
    std::vector<CommandEvent> events = command_events(r.dir);
    ASSERT_EQ(names_of(events), (std::vector<std::string>{"server_connect", "sock_send", "sock_nrecv", "sock_recv"}));
    EXPECT_NE(events[2].text.find("EXPECTED 100000 bytes, RECEIVED "), std::string::npos) << events[2].text;
    EXPECT_NE(events[2].text.find("<<<End of Connection>>>"), std::string::npos) << events[2].text;
}

// The release-4 HTTP commands: compiled with the vocabulary of release 5.0.
class Release4HttpAgainstNginx : public TransportAgainstNginx {
protected:
    void SetUp() override {
        setenv("VU_symbols", "5.0", 1);
        TransportAgainstNginx::SetUp();
    }
    void TearDown() override { unsetenv("VU_symbols"); }
};

TEST_F(Release4HttpAgainstNginx, RequestSendReceiveAndConnect) {
    const long accepted_before = accepted_connections(nginx_);
    VuScriptRun r = run("id = http_request [\"r1\"] \"ADDRESS\", " + get("/hello.txt") + ";\n" +
                        "printf(\"req=%d %d\\n\", id, _ncxmit);\n"
                        "set Server_connection = id;\n"
                        "r = http_recv [\"r2\"] \"`0d0a0d0a`\";\n"
                        "r = r + http_nrecv [\"r3\"] 17;\n"
                        "printf(\"recv=%d [%s]\\n\", r, _response);\n"
                        "r = http_send [\"r4\"] " +
                        get("/index.html") + ";\n" +
                        "r = r + http_recv [\"r5\"] \"</html>`0a`\";\n"
                        "printf(\"second=%d [%s]\\n\", r, substr(_total_response, 1, 15));\n"
                        "n = http_connect [\"c1\"] \"ADDRESS\";\n"
                        "printf(\"connect=%d\\n\", n);\n"
                        "printf(\"%d %d %d\\n\", http_disconnect(id), http_disconnect(id), http_disconnect(n));\n");
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "req=1 44\nrecv=2 [hello from nginx\n]\nsecond=2 [HTTP/1.1 200 OK]\nconnect=2\n1 0 1\n");
    EXPECT_EQ(access_log_requests(nginx_), 2);
    EXPECT_EQ(accepted_connections(nginx_) - accepted_before, 3);

    std::vector<CommandEvent> events = command_events(r.dir, true);
    EXPECT_NE(messages_of(events).find("http_disconnect: connection 1 is not open"), std::string::npos);
    std::vector<CommandEvent> commands;
    for (const CommandEvent &e : events)
        if (e.type != 0) commands.push_back(e);
    ASSERT_EQ(names_of(commands), (std::vector<std::string>{"http_request", "http_recv", "http_nrecv", "http_send",
                                                            "http_recv", "http_connect"}));
    const CommandEvent &request = commands[0];
    EXPECT_EQ(request.status, 1);
    EXPECT_EQ(request.group, 4);
    EXPECT_EQ(request.id, "r1");
    EXPECT_EQ(request.count, 44u);
    EXPECT_EQ(request.connection, 1u);
    EXPECT_LE(request.stamp3, request.stamp4);  // the send stamps
    EXPECT_EQ(request.text,
              "Connected to \"" + target_ +
                  "\" successfully after 1 attempt\nGET /hello.txt HTTP/1.1`0d0a`Host: localhost`0d0a``0d0a`\n");
    EXPECT_EQ(commands[2].count, 17u);
    EXPECT_EQ(commands[2].text, "hello from nginx\\n\n");
    EXPECT_EQ(commands[3].id, "r4");
    EXPECT_EQ(commands[3].text, "GET /index.html HTTP/1.1`0d0a`Host: localhost`0d0a``0d0a`\n");
    EXPECT_EQ(commands[5].count, 1u);  // connects tried
    EXPECT_EQ(commands[5].connection, 2u);
    for (const CommandEvent &e : commands) {
        EXPECT_EQ(e.group, 4) << e.name;
        EXPECT_EQ(e.status, 1) << e.name;
    }
}

}  // namespace
