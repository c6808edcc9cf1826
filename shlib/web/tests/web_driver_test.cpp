// The web driver library as the player loads it, over the loopback fixture
// server:
// raw request bytes out, raw response bytes in, keep-alive reuse and
// reconnects, cookies and cookie caches, connect retries, time-out and cancel.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "tests/fixtures/http_server/http_fixture_server.h"
#include "formats/drivers/driver_abi.h"

namespace {

// Drives the web driver through its C entry point and checks both ends of the exchange: what the
// fixture server received and what the driver handed back. WebDriver packs arguments into
// parameter words, calls the entry, copies results out and releases the driver's buffers. A usual
// exchange is request, then header, then body on the handle that request left in p, and disconnect
// at the end. Cookies outlast a WebDriver object, so tests that set them affect later ones in the
// same process.
class WebDriver {
public:
    WebDriver() {
        // Opening a library that is already loaded gives the same copy, so a second WebDriver
        // meets the driver state left by the first.
        library_ = dlopen(WEB_DRIVER_PATH, RTLD_LAZY | RTLD_GLOBAL);
        if (library_ != nullptr) entry_ = reinterpret_cast<vu_driver_entry>(dlsym(library_, VU_WEB_ENTRY));
    }
    bool loaded() const { return entry_ != nullptr; }

    int32_t call(int op, void *words) {
        req_.w[WEB_W_OP] = op;
        req_.w[WEB_W_PARAMS] = reinterpret_cast<intptr_t>(words);
        req_.w[WEB_W_SCRIPT] = reinterpret_cast<intptr_t>("test.s");
        req_.w[WEB_W_LINE] = 1;
        int32_t status = entry_(&req_);
        // Releases are left out because request() makes them after the real operation; copying
        // their text would replace the error a test is about to print.
        if (op != WEB_OP_RELEASE) last_error_ = req_.error_text;
        return status;
    }
    // Operation 1; p keeps the outputs.
    int32_t request(const std::string &host, const std::string &text, intptr_t handle, int timeout_ms = 5000,
                    int retries = 0) {
        // Cleared so that no output of the request before can pass for one of this call.
        p = {};
        p.p[WEB_P_HOST] = reinterpret_cast<intptr_t>(host.c_str());
        p.p[WEB_P_RETRIES] = retries;
        p.p[WEB_P_RETRY_INTERVAL] = 10;
        p.p[WEB_P_TIMEOUT] = timeout_ms;
        p.p[WEB_P_REQUEST] = reinterpret_cast<intptr_t>(text.data());
        p.p[WEB_P_REQUEST_LENGTH] = static_cast<intptr_t>(text.size());
        p.p[WEB_P_REQUEST_HANDLE] = handle;
        int32_t status = call(WEB_OP_REQUEST, &p);
        sent.clear();
        // On success the request words are outputs as well: they give the bytes that were sent,
        // which differ from the text when an absolute URL is cut to its path. They are copied
        // before the buffer is released.
        if (status == 0) sent.assign(reinterpret_cast<const char *>(p.p[WEB_P_REQUEST]), p.p[WEB_P_REQUEST_LENGTH]);
        // The driver may leave the pointer at the caller's own text. That memory belongs to the
        // std::string, so only a different pointer is given back for release.
        if (status == 0 && p.p[WEB_P_REQUEST] != reinterpret_cast<intptr_t>(text.data())) release(p.p[WEB_P_REQUEST]);
        release(p.p[WEB_P_REFERENCE_URI]);
        return status;
    }
    int32_t header(intptr_t handle, long *code) {
        web_request_params h{};
        h.p[WEB_P_HANDLE] = handle;
        // The status word is both input and output: it goes in as 200 and is read again after the
        // call, where the redirect test finds 302.
        h.p[WEB_P_STATUS] = 200;
        int32_t status = call(WEB_OP_HEADER, &h);
        *code = static_cast<long>(h.p[WEB_P_STATUS]);
        return status;
    }
    // Operation 4: the body bytes (header blocks skipped) and the status.
    int32_t body(intptr_t handle, long wanted, std::string *bytes, std::string *header_text = nullptr) {
        web_request_params r{};
        r.p[WEB_P_HANDLE] = handle;
        // The tests pass -1 for the whole body, or a count such as 4 to return once that many
        // bytes are there.
        r.p[WEB_P_WANTED] = wanted;
        int32_t status = call(WEB_OP_RECEIVE, &r);
        auto **list = reinterpret_cast<web_data_block **>(r.p[WEB_P_BLOCKS]);
        bytes->clear();
        // WEB_P_LAST_BLOCK is an index, not a count, hence the <=. With a last block of 2 and one
        // header block, block 0 is header text and blocks 1 and 2 are body.
        for (intptr_t i = 0; i <= r.p[WEB_P_LAST_BLOCK]; ++i) {
            auto *buffer = reinterpret_cast<web_data_buffer *>(list[i]->buffer);
            std::string piece(reinterpret_cast<const char *>(buffer->w[WEB_BUFFER_BYTES]), buffer->w[WEB_BUFFER_COUNT]);
            if (i >= r.p[WEB_P_HEADER_BLOCKS])
                *bytes += piece;
            else if (header_text != nullptr)
                *header_text += piece;
        }
        // The wanted word comes back as the number of body bytes delivered, without the header
        // bytes: asking for -1 on "hello" must return 5.
        EXPECT_EQ(r.p[WEB_P_WANTED], static_cast<intptr_t>(bytes->size()));
        // The pieces were copied into strings above, so nothing points into the blocks once they
        // are released.
        release(r.p[WEB_P_BLOCKS]);
        return status;
    }
    std::string header_info(intptr_t handle, const char *name) {
        web_request_params h{};
        h.p[WEB_P_HANDLE] = handle;
        h.p[WEB_P_HEADER_NAME] = reinterpret_cast<intptr_t>(name);
        if (call(WEB_OP_HEADER_INFO, &h) != 0) return "<failed>";
        // A header with an empty value gives an empty string and an absent one gives "<missing>",
        // so a test can tell the two apart, and both from a failed call.
        return h.p[WEB_P_HEADER_VALUE] != 0 ? reinterpret_cast<const char *>(h.p[WEB_P_HEADER_VALUE]) : "<missing>";
    }
    void release(intptr_t buffer) {
        web_request_params r{};
        r.p[WEB_P_RELEASE] = buffer;
        call(WEB_OP_RELEASE, &r);
    }
    void disconnect(intptr_t handle) {
        web_request_params r{};
        r.p[WEB_P_HANDLE] = handle;
        call(WEB_OP_DISCONNECT, &r);
    }
    // The pointers go through as they are. Expiring passes a null value, and a cache text travels
    // in the name slot with the other three null.
    void cookie(int op, const char *name, const char *value, const char *domain, const char *path) {
        web_cookie_array c{};
        c.c[WEB_COOKIE_NAME] = reinterpret_cast<intptr_t>(name);
        c.c[WEB_COOKIE_VALUE] = reinterpret_cast<intptr_t>(value);
        c.c[WEB_COOKIE_DOMAIN] = reinterpret_cast<intptr_t>(domain);
        c.c[WEB_COOKIE_PATH] = reinterpret_cast<intptr_t>(path);
        call(op, &c);
    }
    const char *error_text() const { return last_error_.c_str(); }
    // Called from a second thread while the first is blocked inside call(), so it has a request
    // block of its own and leaves req_ and last_error_ alone.
    int32_t cancel() {
        static web_driver_req block;
        static web_cancel_pair pair;
        pair.w[WEB_CANCEL_HANDLE] = 0;
        pair.w[WEB_CANCEL_OP] = WEB_OP_HEADER;
        block.w[WEB_W_OP] = WEB_OP_CANCEL;
        block.w[WEB_W_PARAMS] = reinterpret_cast<intptr_t>(&pair);
        return entry_(&block);
    }

    web_request_params p{};
    std::string sent;

private:
    void *library_ = nullptr;
    vu_driver_entry entry_ = nullptr;
    web_driver_req req_{};
    std::string last_error_;
};

// extra must be whole header lines, each with its CRLF; the empty line that ends the header is
// added after it.
std::string get(const std::string &path, const std::string &extra = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

std::string address_of(const HttpFixtureServer &server) { return "127.0.0.1:" + std::to_string(server.port()); }

// The driver must return the body as it was on the wire: chunk sizes stay in and compressed bytes
// stay compressed.
TEST(WebDriverTest, BodiesComeBackAsTheServerSentThem) {
    WebDriver driver;
    ASSERT_TRUE(driver.loaded()) << dlerror();
    // The server is told to cut after 5 bytes, so the 11 bytes of "hello world" become chunks of 5
    // and 6, followed by the zero chunk.
    const std::string chunked = "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n";
    // The length is given because the bytes include zeros; without it the string would end after
    // the third byte.
    const std::string gzipped("\x1f\x8b\x08\x00\x00\x00", 6);
    HttpFixtureServer server;
    server.route("/length", FixtureResponse::text("hello"));
    FixtureResponse in_chunks = FixtureResponse::text("hello world");
    in_chunks.framing = FixtureResponse::CHUNKED;
    in_chunks.chunk_sizes = {5};
    server.route("/chunked", in_chunks);
    FixtureResponse compressed = FixtureResponse::text(gzipped, "application/octet-stream");
    compressed.headers.push_back({"Content-Encoding", "gzip"});
    server.route("/gzip", compressed);
    ASSERT_NE(server.start(), 0);
    struct Case {
        const char *path;
        std::string body;
    };
    for (const Case &c : {Case{"/length", "hello"}, Case{"/chunked", chunked}, Case{"/gzip", gzipped}}) {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(driver.request(address_of(server), get(c.path), -1), 0) << driver.error_text();
        intptr_t handle = driver.p.p[WEB_P_REQUEST_HANDLE];
        long code = 0;
        ASSERT_EQ(driver.header(handle, &code), 0) << driver.error_text();
        EXPECT_EQ(code, 200);
        std::string body, head;
        EXPECT_EQ(driver.body(handle, -1, &body, &head), 0) << driver.error_text();
        EXPECT_EQ(body, c.body);
        // 17 is the 15 characters of the status line plus its CRLF.
        EXPECT_EQ(head.substr(0, 17), "HTTP/1.1 200 OK\r\n");
        EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");
        driver.disconnect(handle);
    }
}

// Compares the request byte for byte on the server's side, then looks up response headers on the
// same handle.
TEST(WebDriverTest, TheRequestGoesOutAsWrittenAndHeadersAreFound) {
    WebDriver driver;
    ASSERT_TRUE(driver.loaded());
    HttpFixtureServer server;
    FixtureResponse moved = FixtureResponse::redirect(302, "/next");
    moved.reason = "Moved Temporarily";
    moved.headers.push_back({"X-Empty", ""});
    server.route("/form", moved);
    ASSERT_NE(server.start(), 0);
    // In a libcurl header list, a name with a colon and nothing after it means "leave this header
    // out", so the bare X-Empty line shows that the driver gets such a line through.
    const std::string text = "POST /form?a=1 HTTP/1.1\r\nHost: example\r\nX-Empty:\r\nContent-Length: 3\r\n\r\nx=y";
    ASSERT_EQ(driver.request(address_of(server), text, -1), 0) << driver.error_text();
    intptr_t handle = driver.p.p[WEB_P_REQUEST_HANDLE];
    long code = 0;
    ASSERT_EQ(driver.header(handle, &code), 0);
    EXPECT_EQ(code, 302);
    // One request at this point means the 302 was not followed to /next.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].raw, text);
    EXPECT_EQ(driver.sent, text);
    // The server sends Location; the lower-case name shows that the lookup ignores case.
    EXPECT_EQ(driver.header_info(handle, "location"), "/next");
    EXPECT_EQ(driver.header_info(handle, "X-Empty"), "");
    EXPECT_EQ(driver.header_info(handle, "Set-Cookie"), "<missing>");
    std::string body;
    EXPECT_EQ(driver.body(handle, -1, &body), 0);
    EXPECT_EQ(body, "");
    driver.disconnect(handle);
}

// One handle keeps its libcurl set-up from request to request: each request
// must still go out exactly as written when the method, the body, the
// target form, the header lines or the version change between them, and
// all of them share the one kept-alive connection.
TEST(WebDriverTest, OneHandleSendsEachRequestAsWrittenWhateverTheOneBeforeIt) {
    WebDriver driver;
    ASSERT_TRUE(driver.loaded());
    HttpFixtureServer server;
    server.route("/r", FixtureResponse::text("abc"));
    FixtureResponse login = FixtureResponse::text("");
    login.headers.push_back({"Set-Cookie", "session=s2; Path=/"});
    server.route("/login", login);
    ASSERT_NE(server.start(), 0);
    const std::string absolute = "http://" + address_of(server) + "/r";
    // An absolute URL names the server; libcurl sends its origin form.
    struct Case {
        std::string text;
        long code;
        const char *body;
        std::string sent = "";
    };
    const Case cases[] = {
        {"GET /r HTTP/1.1\r\nHost: h\r\nX-A: 1\r\n\r\n", 200, "abc"},
        {"GET /r?q=2 HTTP/1.1\r\nHost: h\r\nX-A: 1\r\n\r\n", 200, "abc"},
        {"HEAD /r HTTP/1.1\r\nHost: h\r\n\r\n", 200, ""},
        {"POST /r HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\na=1", 200, "abc"},
        {"POST /r HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nb=234", 200, "abc"},
        {"PUT /r HTTP/1.1\r\nHost: h\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\nxyz", 200, "abc"},
        {"DELETE /r HTTP/1.1\r\nHost: h\r\n\r\n", 200, "abc"},
        {"GET " + absolute + " HTTP/1.1\r\nHost: h\r\n\r\n", 200, "abc", "GET /r HTTP/1.1\r\nHost: h\r\n\r\n"},
        {"GET /r HTTP/1.1\r\nHost: h\r\n\r\n", 200, "abc"},
        {"GET /r HTTP/1.0\r\nHost: h\r\nConnection: keep-alive\r\n\r\n", 200, "abc"},
    };
    // The first case opens a handle with -1; the later ones pass the handle that came back.
    intptr_t handle = -1;
    std::size_t served = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(driver.request(address_of(server), c.text, handle), 0) << driver.error_text();
        handle = driver.p.p[WEB_P_REQUEST_HANDLE];
        const std::string &sent = c.sent.empty() ? c.text : c.sent;
        EXPECT_EQ(driver.sent, sent);
        long code = 0;
        ASSERT_EQ(driver.header(handle, &code), 0) << driver.error_text();
        EXPECT_EQ(code, c.code);
        std::string body;
        ASSERT_EQ(driver.body(handle, -1, &body), 0) << driver.error_text();
        EXPECT_EQ(body, c.body);
        // Each case must add exactly one request, so a silent resend would fail here even if the
        // reply were right.
        ASSERT_EQ(server.requests().size(), ++served);
        EXPECT_EQ(server.requests().back().raw, sent);
    }
    // Ten requests with changing methods, bodies and versions must have used a single connection.
    EXPECT_EQ(server.connections_accepted(), 1);
    // A cookie the server set goes back on the same handle's next request.
    for (const char *path : {"/login", "/r"}) {
        ASSERT_EQ(driver.request(address_of(server), get(path), handle), 0) << driver.error_text();
        long code = 0;
        std::string body;
        ASSERT_EQ(driver.header(handle, &code), 0);
        ASSERT_EQ(driver.body(handle, -1, &body), 0);
    }
    const std::string last = server.requests().back().raw;
    // The leading CRLF ties the match to the start of a header line, so the words can't be found
    // inside another value.
    std::size_t cookies = last.find("\r\nCookie: ");
    ASSERT_NE(cookies, std::string::npos) << last;
    // The search for the line's end starts 2 further on, past the CRLF that was matched; otherwise
    // it would find that one again and cut an empty text. The cookie is searched for, not compared
    // whole, so other cookies on the line do no harm.
    EXPECT_NE(last.substr(cookies, last.find("\r\n", cookies + 2) - cookies).find("session=s2"), std::string::npos)
        << server.requests().back().raw;
    driver.disconnect(handle);
    // The cookie store is the driver's, shared by the tests that follow.
    driver.cookie(WEB_OP_EXPIRE_COOKIE, "session", nullptr, "127.0.0.1", "/");
}

TEST(WebDriverTest, KeptAliveConnectionsAreReusedAndClosedOnesReopened) {
    WebDriver driver;
    ASSERT_TRUE(driver.loaded());
    HttpFixtureServer server;
    for (const char *path : {"/one", "/two", "/three", "/again", "/fresh", "/shared"})
        server.route(path, FixtureResponse::text("abc"));
    FixtureResponse closing = FixtureResponse::text("abc");
    // The server closes the connection after this reply, which forces the reconnect that the next
    // step expects.
    closing.close = true;
    server.route("/last", closing);
    ASSERT_NE(server.start(), 0);
    intptr_t handle = -1;
    // The same handle, then a new one to the same host: both reuse the
    // kept-alive connection until the server closes it. A disconnect
    // closes the connection its handle used last, so the next handle
    // connects again; a handle left alone leaves it to the others.
    struct Step {
        const char *path;
        bool same_handle;
        bool disconnect;
        bool new_connection;
        int connections;
    };
    // /last is still answered on connection 1, then the server closes it, so /again must open the
    // second. /fresh follows a disconnect and opens the third, which /shared reuses through a new
    // handle. The order of the steps matters, since each count builds on those before it.
    for (const Step &step : {Step{"/one", false, false, true, 1}, Step{"/two", true, false, false, 1},
                             Step{"/three", false, false, false, 1}, Step{"/last", true, false, false, 1},
                             Step{"/again", true, false, true, 2}, Step{"/fresh", false, true, true, 3},
                             Step{"/shared", false, false, false, 3}}) {
        SCOPED_TRACE(step.path);
        if (step.disconnect) driver.disconnect(handle);
        ASSERT_EQ(driver.request(address_of(server), get(step.path), step.same_handle ? handle : -1), 0)
            << driver.error_text();
        handle = driver.p.p[WEB_P_REQUEST_HANDLE];
        ASSERT_GE(handle, 0);
        if (step.new_connection) {
            // A start time other than -1 means this request made a connection; on a reused one the
            // driver reports -1.
            EXPECT_NE(driver.p.p[WEB_P_CONNECT_START], -1);
            EXPECT_LE(driver.p.p[WEB_P_CONNECT_START], driver.p.p[WEB_P_CONNECT_END]);
        } else {
            EXPECT_EQ(driver.p.p[WEB_P_CONNECT_START], -1);
        }
        EXPECT_LE(driver.p.p[WEB_P_FIRST_SEND], driver.p.p[WEB_P_LAST_SEND]);
        long code = 0;
        ASSERT_EQ(driver.header(handle, &code), 0);
        std::string body;
        ASSERT_EQ(driver.body(handle, -1, &body), 0);
        EXPECT_EQ(body, "abc");
        // The server's own count confirms what the driver's connect times claim.
        EXPECT_EQ(server.connections_accepted(), step.connections);
    }
    driver.disconnect(handle);
}

// Covers three sources of cookies: the script's calls, a cache text and a server's Set-Cookie. The
// steps build on one another, as the store keeps what earlier steps put in.
TEST(WebDriverTest, CookiesFromTheScriptTheCacheAndTheServerGoBack) {
    WebDriver driver;
    ASSERT_TRUE(driver.loaded());
    HttpFixtureServer server;
    for (const char *path : {"/a", "/b", "/c", "/d"}) server.route(path, FixtureResponse::text(""));
    FixtureResponse login = FixtureResponse::text("");
    login.headers.push_back({"Set-Cookie", "session=s1; Path=/"});
    server.route("/login", login);
    ASSERT_NE(server.start(), 0);
    // Each call uses a new handle and disconnects it, so a cookie that shows up in a later request
    // must have come from the shared store.
    auto cookie_header = [&](const char *path) {
        EXPECT_EQ(driver.request(address_of(server), get(path), -1), 0) << driver.error_text();
        intptr_t handle = driver.p.p[WEB_P_REQUEST_HANDLE];
        long code = 0;
        std::string body;
        driver.header(handle, &code);
        driver.body(handle, -1, &body);
        driver.disconnect(handle);
        std::string request = server.requests().back().raw;
        std::size_t at = request.find("Cookie: ");
        if (at == std::string::npos) return std::string("<none>");
        // "Cookie: " is 8 characters long. Found at 40 with the line's end at 56, it leaves 56 -
        // 40 - 8 = 8 characters, "user=ann".
        return request.substr(at + 8, request.find("\r\n", at) - at - 8);
    };
    driver.cookie(WEB_OP_SET_COOKIE, "user", "ann", "127.0.0.1", "/");
    // An exact match, so a cookie left in the store for this host by an earlier test would fail
    // it.
    EXPECT_EQ(cookie_header("/a"), "user=ann");
    driver.cookie(WEB_OP_EXPIRE_COOKIE, "user", nullptr, "127.0.0.1", "/");
    EXPECT_EQ(cookie_header("/b"), "<none>");
    // A cache: Netscape lines, one cookie each, in a one-text array.
    driver.cookie(WEB_OP_SET_COOKIE, "127.0.0.1\tFALSE\t/\tFALSE\t0\tcached\tyes", nullptr, nullptr, nullptr);
    EXPECT_EQ(cookie_header("/c"), "cached=yes");
    // Called for the Set-Cookie in the reply; the Cookie header it returns is of no interest here.
    cookie_header("/login");
    std::string both = cookie_header("/d");
    // Two separate searches, so the order in which the cookies are sent doesn't matter.
    EXPECT_NE(both.find("session=s1"), std::string::npos) << both;
    EXPECT_NE(both.find("cached=yes"), std::string::npos) << both;
}

TEST(WebDriverTest, AHangEndsAtTheTimeOutOrACancel) {
    WebDriver driver;
    ASSERT_TRUE(driver.loaded());
    HttpFixtureServer server;
    FixtureResponse slow;
    // The header promises 10 bytes and 4 follow; with the stall the connection stays open, so the
    // driver can't take a close for the end of the body.
    slow.raw = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf";
    slow.stall = true;
    server.route("/slow", slow);
    ASSERT_NE(server.start(), 0);
    // The header arrives; the body stops after 4 of 10 bytes.
    ASSERT_EQ(driver.request(address_of(server), get("/slow"), -1, 300), 0);
    intptr_t handle = driver.p.p[WEB_P_REQUEST_HANDLE];
    long code = 0;
    ASSERT_EQ(driver.header(handle, &code), 0);
    std::string body;
    // Asking for 4 bytes must succeed although the body is incomplete; a driver that waited for
    // all 10 would time out here.
    EXPECT_EQ(driver.body(handle, 4, &body), 0) << "the first bytes are there";
    EXPECT_EQ(body, "half");
    auto start = std::chrono::steady_clock::now();
    // -1 asks for the rest, which never comes, so the 300 ms time-out has to end the call.
    EXPECT_NE(driver.body(handle, -1, &body), 0);
    EXPECT_NE(std::strstr(driver.error_text(), "timed out"), nullptr) << driver.error_text();
    // body() empties the string first, so "half" here shows that a failed receive still hands over
    // the bytes that arrived, including those an earlier receive returned.
    EXPECT_EQ(body, "half");
    // Far above the 300 ms limit, to allow for a slow machine, yet short enough to catch a
    // time-out that isn't applied.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

    // A long time-out, ended by the cancel operation.
    ASSERT_EQ(driver.request(address_of(server), get("/slow"), handle, 60000), 0);
    handle = driver.p.p[WEB_P_REQUEST_HANDLE];
    ASSERT_EQ(driver.header(handle, &code), 0);
    // The receive below blocks this thread, so the cancel has to come from another. The 200 ms
    // pause gives the receive time to start waiting.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        driver.cancel();
    });
    start = std::chrono::steady_clock::now();
    EXPECT_NE(driver.body(handle, -1, &body), 0);
    // The check before it doesn't leave the test on failure, so the join is always reached;
    // destroying a thread that is still joinable would end the process.
    canceller.join();
    EXPECT_NE(std::strstr(driver.error_text(), "cancelled"), nullptr) << driver.error_text();
    // Well under the 60 second time-out, so returning in time means that the cancel ended the
    // wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    driver.disconnect(handle);
}

// Covers a connect that can't succeed: the attempts are counted, no handle is left and an error
// text is set.
TEST(WebDriverTest, AFailedConnectIsRetriedAndLeavesNoHandle) {
    WebDriver driver;
    ASSERT_TRUE(driver.loaded());
    HttpFixtureServer gone;
    int port = gone.start();
    ASSERT_NE(port, 0);
    // Starting and stopping a server yields a port number that was just free, so a connect to it
    // should be refused at once.
    gone.stop();
    std::string host = "127.0.0.1:" + std::to_string(port);
    EXPECT_NE(driver.request(host, get("/"), -1, 2000, 2), 0);
    // The word goes in as the number of retries and comes back as the number of attempts: 2 in, 3
    // out.
    EXPECT_EQ(driver.p.p[WEB_P_RETRIES], 3) << "two retries make three attempts";
    EXPECT_EQ(driver.p.p[WEB_P_REQUEST_HANDLE], -1);
    EXPECT_STRNE(driver.error_text(), "");
    // Operations on a handle that does not exist fail with a text.
    long code = 0;
    // This test got no handle at all, so 99 can't belong to one of its connections.
    EXPECT_NE(driver.header(99, &code), 0);
    EXPECT_NE(std::strstr(driver.error_text(), "no connection"), nullptr);
}

}  // namespace
