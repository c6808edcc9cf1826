// HTTP scripts through the web driver against a real nginx: VU scripts
// compiled by the staged vucomp and run by the staged vuplayer on a SERVER
// line (device argument "http"). What the script saw (status checks, bodies
// from nginx's document root, kept-alive connections, a redirect, chunked
// and gzip bodies handed over raw), one VU command event per command with
// its texts, and what nginx counted (requests in its access log,
// connections it accepted).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixtures/closed_port.h"
#include "tests/http/nginx_script_support.h"

namespace {

using namespace nginx_scripts;

class WebDriverAgainstNginx : public NginxScriptTest {
protected:
    WebDriverAgainstNginx() : NginxScriptTest(WEB_SERVER_LINE) {}
};

std::string get(const std::string &path, const std::string &extra_headers = "") {
    return "\"GET " + path + " HTTP/1.1\\r\\nHost: localhost\\r\\n" + extra_headers + "\\r\\n\"";
}

// One request, its header checked against an expected status, and the whole
// body: the outcome of the check as nginx answers each path.
TEST_F(WebDriverAgainstNginx, StatusChecksOfOneRequest) {
    struct Case {
        const char *name;
        const char *path;
        const char *expected;  // the operand of http_header_recv, as VU source
        int http_control;
        int passed;
        const char *status_line;
        int outcome_note;  // 1: the header event's text says "passed through an equivalence"
    } cases[] = {
        {"a file, by code", "/hello.txt", "200", 0, 1, "HTTP/1.1 200 OK", 0},
        {"a file, by phrase", "/hello.txt", "\"ok\"", 0, 1, "HTTP/1.1 200 OK", 0},
        {"a missing file expected as 200", "/missing.txt", "200", 0, 0, "HTTP/1.1 404 Not Found", 0},
        {"a missing file expected as 404", "/missing.txt", "404", 0, 1, "HTTP/1.1 404 Not Found", 0},
        {"a missing file by phrase", "/missing.txt", "\"Not Found\"", 0, 1, "HTTP/1.1 404 Not Found", 0},
        {"a redirect expected as 200", "/old", "200", 0, 0, "HTTP/1.1 302 Moved Temporarily", 0},
        {"a redirect as 200 with Http_control 8", "/old", "200", 8, 1, "HTTP/1.1 302 Moved Temporarily", 1},
        {"a redirect as 200 with another bit", "/old", "200", 4, 0, "HTTP/1.1 302 Moved Temporarily", 0},
        {"a redirect by code", "/old", "302", 0, 1, "HTTP/1.1 302 Moved Temporarily", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VuScriptRun r = run(std::string("id = http_request [\"q\"] \"ADDRESS\", ") + get(c.path) + ";\n" +
                            "set Server_connection = id;\n"
                            "set Http_control = " +
                            std::to_string(c.http_control) +
                            ";\n"
                            "r = http_header_recv [\"q_h\"] " +
                            c.expected +
                            ";\n"
                            "n = http_nrecv [\"q_b\"] 100 %%;\n"
                            "printf(\"%d %d %d\\n\", id, r, n);\n");
        ASSERT_EQ(r.compile_status, 0) << r.compile_err;
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "1 " + std::to_string(c.passed) + " 1\n");
        std::vector<CommandEvent> events = command_events(r.dir);
        ASSERT_EQ(names_of(events), (std::vector<std::string>{"http_request", "http_hdr_recv", "http_nrecv"}));
        EXPECT_EQ(events[0].status, 1);
        EXPECT_EQ(events[0].group, 4);
        EXPECT_EQ(events[0].id, "q");
        EXPECT_EQ(events[0].connection, 1u);
        EXPECT_EQ(events[0].text.rfind("Connected to \"" + target_ + "\" successfully after 1 attempt\n", 0), 0u)
            << events[0].text;
        EXPECT_NE(events[0].text.find(std::string("GET ") + c.path + " HTTP/1.1"), std::string::npos) << events[0].text;
        EXPECT_EQ(events[1].status, c.passed);
        EXPECT_EQ(events[1].id, "q_h");
        EXPECT_NE(events[1].text.find(c.status_line), std::string::npos) << events[1].text;
        // A status taken as 200 through Http_control: the given status and
        // what was accepted for it.
        if (c.outcome_note == 1)
            EXPECT_EQ(events[1].text.rfind(std::string("EXPECT=200\nACCEPT=") + c.status_line, 0), 0u)
                << events[1].text;
        else
            EXPECT_EQ(events[1].text.find("ACCEPT="), std::string::npos) << events[1].text;
        EXPECT_EQ(events[2].status, 1);
        EXPECT_EQ(events[2].id, "q_b");
    }
    EXPECT_EQ(access_log_requests(nginx_), static_cast<int>(std::size(cases)));
}

// Several requests on one kept-alive connection: bodies from the document
// root read by count, by pattern and whole; the values of a page found by
// http_find_values; nginx accepts a single connection for all of them.
TEST_F(WebDriverAgainstNginx, KeptAliveConnectionCarriesEveryRequest) {
    const long accepted_before = accepted_connections(nginx_);
    ASSERT_GE(accepted_before, 0);
    VuScriptRun r = run(std::string("id = http_request [\"hello\"] \"ADDRESS\", ") + get("/hello.txt") + ";\n" +
                        "set Server_connection = id;\n"
                        "r = http_header_recv [\"hello_h\"] 200;\n"
                        "printf(\"id=%d hdr=%d type=[%s] length=[%s]\\n\", id, r,\n"
                        "       http_header_info(\"Content-Type\"), http_header_info(\"content-length\"));\n"
                        "r = http_nrecv [\"hello_5\"] 5;\n"
                        "printf(\"nrecv=%d [%s]\\n\", r, _response);\n"
                        "r = http_recv [\"hello_to\"] \"from\";\n"
                        "printf(\"recv=%d [%s]\\n\", r, _response);\n"
                        "r = http_nrecv [\"hello_rest\"] 100 %%;\n"
                        "printf(\"rest=%d [%s]\\n\", r, _response);\n"
                        "id2 = http_request [\"index\"] " +
                        get("/index.html") + ";\n" +
                        "r = http_header_recv [\"index_h\"] 200;\n"
                        "v = http_find_values(\"token\", 1, 1, \"mode\", 2, 1, \"step\", 2, 1, \"lang\", 2, 1);\n"
                        "printf(\"id2=%d hdr=%d [%s] [%s] [%s] [%s]\\n\", id2, r, v[0], v[1], v[2], v[3]);\n"
                        "r = http_recv [\"index_end\"] \"</html>\\n$\";\n"
                        "printf(\"end=%d %d\\n\", r, _nrecv);\n"
                        "http_request [\"big\"] " +
                        get("/big.txt") + ";\n" +
                        "r = http_header_recv [\"big_h\"] 200;\n"
                        "set Max_nrecv_saved = 10;\n"
                        "r = http_nrecv [\"big_b\"] 100000;\n"
                        "printf(\"big=%d %d [%s]\\n\", r, _nrecv, _response);\n"
                        "printf(\"disc=%d\\n\", http_disconnect(id));\n");
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "id=1 hdr=1 type=[application/octet-stream] length=[17]\n"
              "nrecv=1 [hello]\n"
              "recv=1 [ from]\n"
              "rest=1 [ nginx\n]\n"
              "id2=1 hdr=1 [t-42] [plain] [2] [en]\n"
              "end=1 " +
                  std::to_string(std::string(INDEX_HTML).size()) +
                  "\n"
                  "big=1 100000 [line 0 of ]\n"
                  "disc=1\n");
    // One connection for the three requests (and one for the counters).
    EXPECT_EQ(accepted_connections(nginx_) - accepted_before, 2);
    EXPECT_EQ(access_log_requests(nginx_), 3);

    std::vector<CommandEvent> events = command_events(r.dir);
    EXPECT_EQ(names_of(events), (std::vector<std::string>{"http_request", "http_hdr_recv", "http_nrecv", "http_recv",
                                                          "http_nrecv", "http_request2", "http_hdr_recv", "http_recv",
                                                          "http_request2", "http_hdr_recv", "http_nrecv"}));
    ASSERT_EQ(events.size(), 11u);
    EXPECT_EQ(events[0].text.rfind("Connected to \"" + target_ + "\" successfully after 1 attempt\n", 0), 0u)
        << events[0].text;
    EXPECT_EQ(events[0].count, 44u);  // the request's length
    // The reused connection: no connect event, the keep-alive note.
    for (int i : {5, 8}) {
        EXPECT_EQ(events[i].status, 1);
        EXPECT_EQ(events[i].group, 4);
        EXPECT_EQ(events[i].text.rfind("Using keep-alive connection to \"" + target_ + "\"\n", 0), 0u)
            << events[i].text;
    }
    EXPECT_EQ(events[5].id, "index");
    EXPECT_NE(events[5].text.find("GET /index.html HTTP/1.1"), std::string::npos) << events[5].text;
    EXPECT_EQ(events[1].text.rfind("HTTP/1.1 200 OK\r\nServer: nginx", 0), 0u) << events[1].text;
    EXPECT_EQ(events[2].count, 5u);
    EXPECT_EQ(events[2].text, "hello\n");
    EXPECT_EQ(events[3].id, "hello_to");
    EXPECT_EQ(events[3].text, " from\n");
    EXPECT_EQ(events[4].text, " nginx\n");
    EXPECT_LE(events[4].stamp1, events[4].stamp2);
    EXPECT_EQ(events[10].count, 100000u % 65536u);  // event counts are kept modulo 65536
    EXPECT_EQ(events[10].status, 1);
}

// nginx's chunked answer (its sub_filter drops the length) and its gzip
// answer reach the script as the bytes on the wire: the chunk framing and
// the compressed data stay in the body.
TEST_F(WebDriverAgainstNginx, ChunkedAndGzipBodiesArriveRaw) {
    VuScriptRun r = run(std::string("id = http_request [\"sub\"] \"ADDRESS\", ") + get("/sub/page.txt") + ";\n" +
                        "set Server_connection = id;\n"
                        "r = http_header_recv [\"sub_h\"] 200;\n"
                        "printf(\"te=[%s] length=[%s]\\n\", http_header_info(\"Transfer-Encoding\"),\n"
                        "       http_header_info(\"Content-Length\"));\n"
                        "r = http_recv [\"sub_b\"] \"`0d0a`0`0d0a0d0a`$\";\n"
                        "printf(\"sub=%d [%s]\\n\", r, _response);\n"
                        "http_request [\"gz\"] " +
                        get("/gz/words.txt", "Accept-Encoding: gzip\\r\\n") + ";\n" +
                        "r = http_header_recv [\"gz_h\"] 200;\n"
                        "printf(\"ce=[%s]\\n\", http_header_info(\"Content-Encoding\"));\n"
                        "r = http_nrecv [\"gz_b\"] 100 %%;\n"
                        "printf(\"gz=%d %d\\n\", r, _nrecv);\n"
                        "printf(\"[%s]\\n\", _response);\n");
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string out = r.out;
    EXPECT_EQ(out.rfind("te=[chunked] length=[]\n"
                        "sub=1 [19\r\nserved by NGINX, chunked\n\r\n0\r\n\r\n]\n"
                        "ce=[gzip]\n"
                        "gz=1 ",
                        0),
              0u)
        << out;
    // The gzip body, chunked too: a chunk size line, then the gzip magic
    // bytes 1f 8b and method 08 in the printable form, and the last chunk.
    const std::size_t body = out.find("\n[");
    ASSERT_NE(body, std::string::npos) << out;
    EXPECT_NE(out.find("\r\n`1f8b08", body), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("0d0a300d0a0d0a`]\n")) << out;
    EXPECT_EQ(out.find("compressible", body), std::string::npos) << "the body is not decoded";
    std::vector<CommandEvent> events = command_events(r.dir);
    EXPECT_EQ(names_of(events), (std::vector<std::string>{"http_request", "http_hdr_recv", "http_recv", "http_request2",
                                                          "http_hdr_recv", "http_nrecv"}));
}

// A failed connect gives a negative id and its event; the next request that
// reaches nginx is connection 1. Both are disconnected; an id beyond any
// connection the script had gives 0.
TEST_F(WebDriverAgainstNginx, FailedConnectAndDisconnects) {
    const ClosedPort closed;
    const uint16_t closed_port = closed.port();
    ASSERT_NE(closed_port, 0);
    VuScriptRun r =
        run("set Connect_retries = 1; set Connect_retry_interval = 50;\n"
            "id = http_request [\"down\"] \"127.0.0.1:" +
            std::to_string(closed_port) + "\", " + get("/hello.txt") + ";\n" +
            "id2 = http_request [\"up\"] \"ADDRESS\", " + get("/hello.txt") + ";\n" +
            "set Server_connection = id2;\n"
            "r = http_header_recv [\"up_h\"] 200;\n"
            "printf(\"%d %d %d\\n\", id, id2, r);\n"
            "r = http_disconnect(id2); printf(\"%d\\n\", r);\n"
            "r = http_disconnect(id); printf(\"%d\\n\", r);\n"
            "r = http_disconnect(7); printf(\"%d\\n\", r);\n");
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "-1 1 1\n1\n1\n0\n");
    std::vector<CommandEvent> events = command_events(r.dir);
    ASSERT_EQ(names_of(events), (std::vector<std::string>{"http_request", "http_request", "http_hdr_recv"}));
    EXPECT_EQ(events[0].status, 0);
    EXPECT_EQ(events[0].text.rfind(
                  "Failed to connect to \"127.0.0.1:" + std::to_string(closed_port) + "\" after 2 attempts: ", 0),
              0u)
        << events[0].text;
    EXPECT_EQ(events[1].status, 1);
    EXPECT_EQ(access_log_requests(nginx_), 1);
}

}  // namespace
