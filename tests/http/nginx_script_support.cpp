// The shared site, script text and event reading of the nginx system tests
// (see nginx_script_support.h).
#include "tests/http/nginx_script_support.h"

#include <cstdlib>
#include <sstream>

#include "platform/evlog/evlog.h"
#include "tests/fixtures/file_text.h"

namespace nginx_scripts {

// Supplies what the nginx tests share: a site to serve, the text of a runnable VU script, and
// readers for what nginx and the player recorded. A test's SetUp starts nginx on the site, and
// script() then puts the port nginx got into the test's body. After the run, a test compares the
// script's output with the access log, the accept counter and the filtered command events. The
// counter is read by a request to /status, which is why the log count leaves those lines out.
const char *const HELLO_TEXT = "hello from nginx\n";
const char *const INDEX_HTML =
    "<html><body><form action=\"/login?step=2\">"
    "<input type=hidden name=token value=\"t-42\"><input type=text name=user value=\"\">"
    "</form><a href=\"/hello.txt?lang=en&amp;mode=plain\">hello</a></body></html>\n";

const std::vector<std::string> WEB_SERVER_LINE = {"-l", "srv", "-D", "SERVER", "-A", "http"};
const std::vector<std::string> TRANSPORT_SERVER_LINE = {"-l", "srv", "-D", "SERVER"};

void NginxScriptTest::SetUp() {
    // Skipping or a failed assertion returns from SetUp at once, and gtest then does not run the
    // test body. The port is read only after a successful start.
    if (NginxFixture::program().empty()) GTEST_SKIP() << "nginx is not installed";
    ASSERT_TRUE(nginx_.start(site_options())) << nginx_.error();
    target_ = "127.0.0.1:" + std::to_string(nginx_.port());
}

NginxOptions site_options(int worker_processes) {
    NginxOptions options;
    options.worker_processes = worker_processes;
    std::string big;
    // Each line is 23 bytes, so the loop stops after 4348 lines at 100004 bytes, and the resize
    // cuts the last 4 to give exactly 100000.
    for (int i = 0; big.size() < 100000; ++i) big += "line " + std::to_string(i % 10) + " of the big file\n";
    big.resize(100000);
    std::string words;
    for (int i = 0; i < 200; ++i) words += "compressible words ";
    options.files = {{"hello.txt", HELLO_TEXT},
                     {"index.html", INDEX_HTML},
                     {"big.txt", big},
                     {"sub/page.txt", "served by nginx, chunked\n"},
                     {"gz/words.txt", words}};
    // Relative paths are the prefix folder's.
    options.server_directives =
        "    access_log logs/access.log;\n"
        "    location = /old { return 302 /hello.txt; }\n"
        "    location /sub/ { sub_filter 'nginx' 'NGINX'; sub_filter_types *; }\n"
        "    location /gz/ { gzip on; gzip_types *; gzip_min_length 1; }\n"
        "    location = /status { stub_status; }\n";
    return options;
}

std::string access_log(const NginxFixture &nginx) { return file_text(nginx.prefix() + "/logs/access.log"); }

int access_log_requests(const NginxFixture &nginx) {
    std::istringstream lines(access_log(nginx));
    int n = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.find("\"GET /status ") == std::string::npos) ++n;
    return n;
}

long accepted_connections(const NginxFixture &nginx) {
    const std::string answer = nginx.fetch("/status");
    // "server accepts handled requests\n A H R"
    const std::string mark = "server accepts handled requests\n";
    std::size_t at = answer.find(mark);
    if (at == std::string::npos) return -1;
    // strtol skips the leading space and stops at the next one, so " 7 7 12" gives 7, the accepts
    // column.
    return std::strtol(answer.c_str() + at + mark.size(), nullptr, 10);
}

std::string replace_all(std::string text, const std::string &from, const std::string &to) {
    // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
    // again. `from` must not be empty.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::size_t count_of(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    // Matches do not overlap: "aa" is found once in "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

std::string script(const std::string &body, uint16_t port) {
    std::string text = replace_all(body, "ADDRESS", "127.0.0.1:" + std::to_string(port));
    // This is a plain, case-sensitive text match, so PORT inside a longer word of the body is
    // replaced too.
    text = replace_all(text, "PORT", std::to_string(port));
    return "int id, id2, r, n;\nstring s;\nstring v[];\n{\n" + text + "\n}\n";
}

std::vector<CommandEvent> command_events(const std::string &dir, bool with_messages) {
    std::vector<CommandEvent> out;
    for (const CommandEvent &e : command_log::read_user_folder(dir)) {
        const int group = EvlogEventTypeGroup(static_cast<unsigned>(e.type));
        // Group 4 holds the HTTP commands and group 6 the socket ones; type 47 is let in whatever
        // group it maps to.
        const bool command = e.type == 47 || group == 4 || group == 6;
        if (command || (with_messages && e.type == 0)) out.push_back(e);
    }
    return out;
}

}  // namespace nginx_scripts
