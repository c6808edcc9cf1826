// The scanning and encoding built-ins as a script sees them: VU sources
// compiled by the staged vucomp and run by the staged vuplayer, each with
// the output or the error it must give.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/fixtures/http_server/http_fixture_server.h"
#include "tests/vuplayer/builtins/script_cases.h"

namespace {

// Runs small VU scripts from source to output and checks what the script's user sees: printed
// text, error codes, log content and exit status. Table-driven tests hand their rows to
// run_script_cases, while the others call the runner directly and look at its result. The encoding
// and argument cases need no connection. The last test starts a local HTTP server, writes its port
// into the script and scans three real responses in turn.
TEST(ScanningScripts, TextEncodings) {
    VuScriptRunner runner;
    // print puts a blank after each value, so expected outputs end in one and an empty result
    // shows up as a second blank. The bad-digit message counts from 1: in "`61g2`" the g is at
    // offset 3 and is reported as character 4.
    const VuScriptCase cases[] = {
        {"url encode", "{ print http_url_encode(\"a b&c=d/e\"), http_url_encode(\"\");\n}\n", "a+b%26c%3Dd%2Fe  ",
         nullptr},
        {"url encode toggles", "{ print http_url_encode(\"a b&c\", \" &\");\n}\n", "a%20b&c ", nullptr},
        {"url encode toggles must be a string", "{ print http_url_encode(\"a b\", 32);\n}\n", "", "VUP-36-032"},
        {"mixed to hex", "{ print mixed2hexstring(\"ab`0d0a`\"), mixed2hexstring(\"x`zz`\");\n}\n",
         "`61620d0a` `78607a7a60` ", nullptr},
        {"hex to mixed", "{ print hex2mixedstring(\"`6162000a63`\");\n}\n", "ab`000a`c ", nullptr},
        {"hex round trip", "{ print hex2mixedstring(mixed2hexstring(\"GET / HTTP/1.0\"));\n}\n", "GET / HTTP/1.0 ",
         nullptr},
        {"hex without a leading backquote", "{ print hex2mixedstring(\"6162`\");\n}\n", "", "VUP-36-156"},
        {"hex without a trailing backquote", "{ print hex2mixedstring(\"`6162\");\n}\n", "", "VUP-36-157"},
        {"hex with a bad digit", "{ print hex2mixedstring(\"`61g2`\");\n}\n", "",
         "VUP-36-146: hex2mixedstring: character 4, 'g'"},
    };
    run_script_cases(runner, cases, std::size(cases));
}

// Joins the content of every regular file below dir. The iteration order is unspecified, so the
// result is fit for searching for a text but not for comparing as a whole.
std::string folder_text(const std::string &dir) {
    std::string all;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        all += s.str();
    }
    return all;
}

// Without a request the call leaves the script running, which the printed "done" proves. Wrong
// argument types and an incomplete triple are errors instead, and are reported even though there
// is nothing to scan.
TEST(ScanningScripts, FindValuesWithoutARequest) {
    VuScriptRunner runner;
    const VuScriptCase cases[] = {
        {"no request outstanding",
         "{ string v[];\n  v = http_find_values(\"sid\", 1, 1, \"RedirectPrefix\", 256, 2);\n  print \"done\";\n}\n",
         "done ", nullptr},
        {"name must be a string", "{ string v[];\n  v = http_find_values(\"a\", 1, 1, 5, 1, 1);\n}\n", "",
         "VUP-36-032: http_find_values: argument 4 is not a string"},
        {"occurrence must be an integer", "{ string v[];\n  v = http_find_values(\"a\", 1, 1, \"b\", 2, \"x\");\n}\n",
         "", "VUP-36-031: http_find_values argument 6 must be an integer"},
        {"whole triples", "{ string v[];\n  v = http_find_values(\"a\", 1, 1, \"b\");\n}\n", "", "VUP-36-154"},
    };
    run_script_cases(runner, cases, std::size(cases));
}

// The missing request is only a log message, so the run still ends with status 0. All files in the
// runner's folder are searched, which spares the test from knowing the log's name.
TEST(ScanningScripts, FindValuesLogsTheMissingRequest) {
    VuScriptRunner runner;
    VuScriptRun r = runner.run("{ string v[];\n  v = http_find_values(\"sid\", 1, 1);\n}\n");
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(folder_text(runner.dir()).find("http_find_values: no request outstanding on connection 0"),
              std::string::npos);
}

std::string with_port(std::string text, uint16_t port) {
    const std::string mark = "PORT";
    // Searching goes on from the replaced spot; the digits put there cannot form the mark again,
    // so the loop ends.
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
        text.replace(at, mark.size(), std::to_string(port));
    return text;
}

// Through the web emulation on a SERVER line against the fixture server:
// cookies, Location parameters and redirect prefixes of a 302, then the
// INPUT fields and links of a page whose body holds a NUL byte.
TEST(ScanningScripts, FindValuesInARealResponse) {
    HttpFixtureServer server;
    FixtureResponse login = FixtureResponse::redirect(302, "http://127.0.0.1/app/one/two/home.html?sid=77&x=y");
    login.headers.push_back({"Set-Cookie", "SID=abc123; path=/"});
    server.route("/app/one/login", login);
    server.route("/app/one/next", FixtureResponse::redirect(302, "../other/page.html"));
    std::string form = "<html>bin";
    // Added as a char so that the NUL really enters the body; the token, link and form that follow
    // it show that scanning goes on past it.
    form += '\0';
    form +=
        "ary<form action=\"/app/post?step=2\"><input type=hidden name=token value=\"t-9\">"
        "<a href=\"/list?item=42&amp;mode=edit\">x</a></form></html>";
    server.route("/app/one/form", FixtureResponse::text(form));
    // The server has to be running before the script text is built, since the text needs its port.
    ASSERT_NE(server.start(), 0);

    // After each request the script sets Server_connection to the new id, so that the receive and
    // the scan that follow work on that connection and not on an earlier one.
    const std::string source = with_port(
        "int id, r;\nstring v[];\n{\n"
        "id = http_request [\"r1\"] \"127.0.0.1:PORT\", \"GET /app/one/login HTTP/1.1\\r\\nHost: h\\r\\n\\r\\n\";\n"
        "set Server_connection = id;\n"
        "r = http_header_recv [\"h1\"] 302;\n"
        "v = http_find_values(\"SID\", 4, 1, \"sid\", 8, 1, \"RedirectPrefix\", 256, 1, \"RedirectPrefix\", 256, 3);\n"
        "printf(\"%d [%s] [%s] [%s] [%s]\\n\", r, v[0], v[1], v[2], v[3]);\n"
        "id = http_request [\"r2\"] \"127.0.0.1:PORT\", \"GET /app/one/next HTTP/1.1\\r\\nHost: h\\r\\n\\r\\n\";\n"
        "set Server_connection = id;\n"
        "r = http_header_recv [\"h2\"] 302;\n"
        "v = http_find_values(\"RedirectPrefix\", 256, 5);\n"
        "printf(\"[%s]\\n\", v[0]);\n"
        "id = http_request [\"r3\"] \"127.0.0.1:PORT\", \"GET /app/one/form HTTP/1.1\\r\\nHost: h\\r\\n\\r\\n\";\n"
        "set Server_connection = id;\n"
        "r = http_header_recv [\"h3\"] 200;\n"
        "v = http_find_values(\"token\", 1, 1, \"mode\", 2, 1, \"step\", 2, 1);\n"
        "printf(\"[%s] [%s] [%s]\\n\", v[0], v[1], v[2]);\n"
        "}\n",
        server.port());
    VuScriptRunner runner;
    VuScriptRun r = runner.run(source, {"-l", "srv", "-D", "SERVER", "-A", "http"});
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    // Depths 1 and 3 of "/app/one/two/home.html" give "/app/" and "/app/one/two/". For the second
    // response "../other/" is applied to the request directory "/app/one", giving "/app/other/";
    // its occurrence of 5 plays no part.
    EXPECT_EQ(r.out, "1 [abc123] [77] [/app/] [/app/one/two/]\n[/app/other/]\n[t-9] [edit] [2]\n");
    // Three requests for three http_request commands: neither 302 was followed.
    EXPECT_EQ(server.requests().size(), 3u);
}

}  // namespace
