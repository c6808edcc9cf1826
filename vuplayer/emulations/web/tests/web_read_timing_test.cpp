// Body reads against a response that stops part-way: reads of bytes that
// came with the header return them at once, a read of bytes that never come
// runs into Timeout_val (and only that one logs a time-out), and the next
// request's reads pass again.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/fixtures/command_events/command_events.h"
#include "tests/fixtures/http_server/http_fixture_server.h"
#include "tests/vuplayer/builtins/vu_script_runner.h"

namespace {

const std::vector<std::string> SERVER_LINE = {"-l", "srv", "-D", "SERVER", "-A", "http"};

TEST(WebReadTiming, HeldBytesComeAtOnceAndMissingOnesTimeOut) {
    HttpFixtureServer server;
    FixtureResponse hang;
    hang.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nsome";
    hang.stall = true;
    server.route("/hang", hang);
    ASSERT_NE(server.start(), 0);
    const std::string request = "\"GET /hang HTTP/1.1\\r\\nHost: h\\r\\n\\r\\n\"";
    const std::string address = "\"127.0.0.1:" + std::to_string(server.port()) + "\"";
    const std::string source =
        "int id, r;\n{\n"
        "set Timeout_val = 1000;\n"
        "id = http_request [\"r1\"] " +
        address + ", " + request +
        ";\n"
        "set Server_connection = id;\n"
        "r = http_header_recv [\"h1\"] 200;\n"
        "r = http_nrecv [\"a\"] 2;\n"
        "printf(\"a=%d [%s]\\n\", r, _response);\n"
        "r = http_nrecv [\"b\"] 2;\n"
        "printf(\"b=%d [%s]\\n\", r, _response);\n"
        "r = http_nrecv [\"c\"] 1;\n"
        "printf(\"c=%d [%s]\\n\", r, _response);\n"
        "id = http_request [\"r2\"] " +
        address + ", " + request +
        ";\n"
        "set Server_connection = id;\n"
        "r = http_header_recv [\"h2\"] 200;\n"
        "r = http_nrecv [\"d\"] 4;\n"
        "printf(\"d=%d [%s]\\n\", r, _response);\n"
        "}\n";
    VuScriptRunner runner;
    auto start = std::chrono::steady_clock::now();
    VuScriptRun r = runner.run(source, SERVER_LINE);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.out, "a=1 [so]\nb=1 [me]\nc=0 []\nd=1 [some]\n") << r.err;
    EXPECT_LT(took, std::chrono::seconds(20));

    // Only the read of the missing byte logs the time-out.
    std::vector<std::string> timed_out;
    for (const command_log::CommandEvent &e : command_log::read_user_folder(r.dir))
        if (e.type == 81 && e.text.find("<<<Timeout>>>") != std::string::npos) timed_out.push_back(e.text);
    EXPECT_EQ(timed_out.size(), 1u);
}

}  // namespace
