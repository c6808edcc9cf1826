// Socket and release-4 HTTP scripts compiled by the staged vucomp and run by
// the staged vuplayer on a SERVER line against a scripted loopback peer:
// the bytes the peer got, what the script saw, and the VU command events
// and texts written into the user's log (read back through evlog).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/command_events/command_events.h"
#include "tests/vuplayer/builtins/vu_script_runner.h"
#include "tests/fixtures/closed_port.h"
#include "vuplayer/emulations/sockets/tests/loopback_peer.h"
#ifdef ZR_HAVE_HTTP_FIXTURE
#include "tests/fixtures/http_server/http_fixture_server.h"
#endif

namespace {

// Player arguments that give the user a SERVER line. One test leaves them out on purpose to see a
// socket built-in refused.
const std::vector<std::string> SERVER_LINE = {"-l", "srv", "-D", "SERVER"};

using command_log::CommandEvent;
using command_log::messages_of;
using command_log::of_type;

// The command events and messages of the user's log, in order.
std::vector<CommandEvent> logged_events(const std::string &dir) {
    // Reads the whole user folder and keeps only the types the tests look at. An event type
    // missing from the condition below makes of_type return nothing for it, even when the log
    // holds it, so a test for a new command has to extend the list.
    std::vector<CommandEvent> out;
    for (const CommandEvent &e : command_log::read_user_folder(dir)) {
        const int t = e.type;
        // The socket commands are 47 (connect), 95 (sock_nrecv), 96 (sock_recv) and 97
        // (sock_send). The HTTP ones are 78 (http_connect), 81 (http_nrecv), 82 (http_recv), 85
        // (http_request) and 86 (http_send).
        if (t == 0 || t == 47 || t == 78 || t == 81 || t == 82 || t == 85 || t == 86 || (t >= 95 && t <= 97))
            out.push_back(e);
    }
    return out;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would be found at every position and
// the loop would not end.
std::string replace_all(std::string text, const std::string &from, const std::string &to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Declarations, then the body with PORT replaced.
std::string script(const std::string &body, int port) {
    return "int id, r, n, p;\nstring s;\n{\n" + replace_all(body, "PORT", std::to_string(port)) + "\n}\n";
}

// Connects id on the line and selects it.
const char *const CONNECT = "id = sock_connect(\"peer\", \"127.0.0.1:PORT\"); set Server_connection = id;\n";

// Runs one connection through its whole life: connect, send, receive up to a text, counted
// receive, look at the waiting input, and disconnect twice. The output and the log are then
// checked against the same byte counts.
TEST(SocketScripts, SendAndReceiveOnALoopbackPeer) {
    // The explicit length of 12 is the five letters, the byte 01, five more letters and the
    // newline. The last ten bytes go out in one send: four are taken by the counted receive and
    // six stay for sock_isinput.
    LoopbackPeer peer(
        {read_until("PING\r\n"), send_bytes(std::string("hello\x01world\n", 12)), send_bytes("tail-bytes")});
    ASSERT_TRUE(peer.listening());
    VuScriptRunner runner;
    VuScriptRun r = runner.run(
        script(std::string(CONNECT) + "printf(\"id=%d\\n\", id);\n"
                                      "r = sock_send [\"c1\"] \"PING`0d0a`\";\n"
                                      "printf(\"send=%d %d\\n\", r, _ncxmit);\n"
                                      "r = sock_recv [\"c2\"] \"world\\n\";\n"
                                      "printf(\"recv=%d %d [%s]\\n\", r, _ncrecv, _response);\n"
                                      "r = sock_nrecv [\"c3\"] 4;\n"
                                      "printf(\"nrecv=%d [%s] total=%d\\n\", r, _response, _total_nrecv);\n"
                                      "printf(\"isinput=%d\\n\", sock_isinput());\n"
                                      "printf(\"close=%d %d\\n\", sock_disconnect(id), sock_disconnect(id));\n",
               peer.port()),
        SERVER_LINE);
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The send counts 6 bytes because `0d0a` stands for two. The receives take 12 and 4 bytes,
    // hence the total of 16, and "-bytes" leaves 6 waiting. The second disconnect of the same id
    // returns 0 instead of stopping the script.
    EXPECT_EQ(r.out, "id=1\nsend=1 6\nrecv=1 12 [hello`01`world\n]\nnrecv=1 [tail] total=16\nisinput=6\nclose=1 0\n");
    EXPECT_EQ(peer.received(0), "PING\r\n");

    std::vector<CommandEvent> events = logged_events(r.dir);
    std::vector<CommandEvent> connects = of_type(events, 47);
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].status, 1);
    EXPECT_EQ(connects[0].group, 6);
    EXPECT_EQ(connects[0].stamp2, 1u);  // the connection id
    EXPECT_EQ(connects[0].text,
              "Connected to \"127.0.0.1:" + std::to_string(peer.port()) + "\" successfully after 1 attempt\n");
    std::vector<CommandEvent> sends = of_type(events, 97);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].status, 1);
    EXPECT_EQ(sends[0].group, 6);
    EXPECT_EQ(sends[0].count, 6u);
    EXPECT_EQ(sends[0].id, "c1");
    // The log shows the hex form, while the peer received the two real bytes. The newline at the
    // end belongs to the log text and is not counted in the 6 bytes.
    EXPECT_EQ(sends[0].text, "PING`0d0a`\n");
    std::vector<CommandEvent> recvs = of_type(events, 96);
    ASSERT_EQ(recvs.size(), 1u);
    EXPECT_EQ(recvs[0].status, 1);
    EXPECT_EQ(recvs[0].count, 12u);
    // In the log the received newline appears as a backslash and an n, followed by the closing
    // newline of the text. In _response, as printed above, it is a real newline.
    EXPECT_EQ(recvs[0].text, "hello`01`world\\n\n");
    EXPECT_LE(recvs[0].stamp1, recvs[0].stamp2);
    std::vector<CommandEvent> nrecvs = of_type(events, 95);
    ASSERT_EQ(nrecvs.size(), 1u);
    EXPECT_EQ(nrecvs[0].count, 4u);
    EXPECT_EQ(nrecvs[0].id, "c3");
    // The second sock_disconnect leaves its trace as a message in the log, not on the error
    // output, which was checked to be empty.
    EXPECT_NE(messages_of(events).find("sock_disconnect: connection 1 is not open"), std::string::npos);
}

// One row is one peer script, one sock_recv and its outcome, checked both in what the script
// prints and in the logged event.
struct ReceiveCase {
    const char *name;
    std::vector<PeerStep> steps;
    const char *expected;  // the sock_recv text, as VU source
    int timeout_ms;
    const char *out;       // "r ncrecv [response]"
    const char *log_part;  // a part of the logged text
};

// Covers the three ways a receive can end: the text matched, the peer closed, or the time ran out.
// In the failing rows the script still gets what had arrived, for example "0 3 [abd]".
TEST(SocketScripts, ReceiveModesAndHowAReceiveEnds) {
    // With "^hel" only the three matched bytes of "hello" are consumed. With "abc$" the first
    // "xabc" is no match yet, since more data may follow; the receive goes on until the close and
    // takes all 8 bytes. The four backslashes before the plain caret are two in the VU source. In
    // the time-out row the peer has no close step, so the connection stays open and the log says
    // Timeout instead of End of Connection.
    const ReceiveCase cases[] = {
        {"unanchored text after other data",
         {send_bytes("noise...abc")},
         "abc",
         3000,
         "1 11 [noise...abc]",
         "noise...abc"},
        {"unanchored text over two sends",
         {send_bytes("ab"), pause_ms(200), send_bytes("c")},
         "abc",
         3000,
         "1 3 [abc]",
         "abc"},
        // The peer closing ends the receive with "End of Connection" (-5),
        // not with a time-out.
        {"peer closes before the text",
         {send_bytes("abd"), close_now()},
         "xyz",
         5000,
         "0 3 [abd]",
         "EXPECT=xyz\nACTUAL=abd<<<End of Connection>>>"},
        {"anchored text at the start", {send_bytes("hello")}, "^hel", 3000, "1 3 [hel]", "hel"},
        {"anchored text not at the start",
         {send_bytes("hello"), close_now()},
         "^ell",
         3000,
         "0 5 [hello]",
         "EXPECT=^ell\nACTUAL=hello<<<End of Connection>>>"},
        {"a plain caret", {send_bytes("a^b")}, "\\\\^b", 3000, "1 3 [a^b]", "a^b"},
        {"text at the end of the data waits for the close",
         {send_bytes("xabc"), pause_ms(400), send_bytes("yabc"), close_now()},
         "abc$",
         3000,
         "1 8 [xabcyabc]",
         "xabcyabc"},
        {"end of the data does not end with the text",
         {send_bytes("abcd"), close_now()},
         "abc$",
         3000,
         "0 4 [abcd]",
         "EXPECT=abc$"},
        {"hex escapes in the expected text",
         {send_bytes(std::string("ok\r\n", 4))},
         "ok`0d0a`",
         3000,
         "1 4 [ok\r\n]",
         "ok"},
        {"time-out", {send_bytes("zzz")}, "abc", 300, "0 3 [zzz]", "ACTUAL=zzz<<<Timeout>>>"},
    };
    for (const ReceiveCase &c : cases) {
        // A new peer for each row, because the steps differ and a peer plays them on a single
        // connection by default.
        LoopbackPeer peer(c.steps);
        ASSERT_TRUE(peer.listening());
        VuScriptRunner runner;
        // Timeout_val is set after the connect, so the short 300 of the time-out row applies to
        // the receive and not to connecting.
        std::string body = std::string(CONNECT) + "set Timeout_val = " + std::to_string(c.timeout_ms) +
                           ";\nr = sock_recv [\"rx\"] \"" + c.expected +
                           "\";\nprintf(\"%d %d [%s]\\n\", r, _ncrecv, _response);\n";
        VuScriptRun r = runner.run(script(body, peer.port()), SERVER_LINE);
        ASSERT_EQ(r.compile_status, 0) << c.name << "\n" << r.compile_err;
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out, std::string(c.out) + "\n") << c.name;
        std::vector<CommandEvent> recvs = of_type(logged_events(r.dir), 96);
        ASSERT_EQ(recvs.size(), 1u) << c.name;
        // The script prints r first, so the first character of the output tells which status the
        // event must have. The output was compared with the row just before, so it is not empty
        // here.
        EXPECT_EQ(recvs[0].status, r.out[0] == '1' ? 1 : 0) << c.name;
        EXPECT_NE(recvs[0].text.find(c.log_part), std::string::npos) << c.name << "\n" << recvs[0].text;
    }
}

// The first two receives split the 11 bytes of "hello world" into 5 and 6. The third asks for 10
// but only the 3 bytes of "abc" come, so it runs into the time-out. The fourth finds nothing,
// which shows that the failed receive consumed its 3 bytes.
TEST(SocketScripts, CountedReceives) {
    // The peer does not close after "abc". With a close step the third receive would end with End
    // of Connection, and the logged text expected below would be different.
    LoopbackPeer peer({send_bytes("hello world"), pause_ms(100), send_bytes("abc")});
    VuScriptRunner runner;
    VuScriptRun r = runner.run(
        script(std::string(CONNECT) + "set Timeout_val = 500;\n"
                                      "r = sock_nrecv [\"a\"] 5; printf(\"%d [%s]\\n\", r, _response);\n"
                                      "r = sock_nrecv [\"b\"] 6; printf(\"%d [%s]\\n\", r, _response);\n"
                                      "set Max_nrecv_saved = 2;\n"
                                      "r = sock_nrecv [\"c\"] 10; printf(\"%d %d [%s]\\n\", r, _ncrecv, _response);\n"
                                      "r = sock_nrecv [\"d\"] 1; printf(\"%d %d [%s]\\n\", r, _ncrecv, _response);\n",
               peer.port()),
        SERVER_LINE);
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    // Max_nrecv_saved keeps only the first bytes in _response.
    EXPECT_EQ(r.out, "1 [hello]\n1 [ world]\n0 3 [ab]\n0 0 []\n");
    std::vector<CommandEvent> nrecvs = of_type(logged_events(r.dir), 95);
    ASSERT_EQ(nrecvs.size(), 4u);
    EXPECT_EQ(nrecvs[1].text, " world\n");
    EXPECT_EQ(nrecvs[2].status, 0);
    // RECEIVED gives the full count of 3, while ACTUAL is cut to the 2 bytes that Max_nrecv_saved
    // allows.
    EXPECT_EQ(nrecvs[2].text, "EXPECTED 10 bytes, RECEIVED 3\nACTUAL=ab<<<Timeout>>>\n");
}

// Each failing call returns 0 and the script runs on to its end with status 0. The reasons are
// then looked up in the log: as messages, or in the text of the command's own event.
TEST(SocketScripts, ConnectionFailuresAreMessagesNotErrors) {
    const ClosedPort closed;
    const int closed_port = closed.port();
    ASSERT_NE(closed_port, 0);
    VuScriptRunner runner;
    // Connection 7 was not opened by this script, so the send and the receive fail on the id
    // alone. The name under .invalid is reserved and does not resolve. The failed calls use up no
    // ids: the adopted stdin still gets id 1.
    VuScriptRun r = runner.run(script("printf(\"%d\\n\", sock_connect(\"a\", \"127.0.0.1\"));\n"
                                      "set Connect_retries = 2; set Connect_retry_interval = 100;\n"
                                      "printf(\"%d\\n\", sock_connect(\"b\", \"127.0.0.1:PORT\"));\n"
                                      "printf(\"%d\\n\", sock_connect(\"c\", \"no-such-host.invalid:80\"));\n"
                                      "printf(\"%d\\n\", sock_isinput());\n"
                                      "set Server_connection = 7;\n"
                                      "r = sock_send [\"s\"] \"x\"; printf(\"%d %d\\n\", r, _ncxmit);\n"
                                      "r = sock_recv [\"t\"] \"x\"; printf(\"%d\\n\", r);\n"
                                      "printf(\"%d\\n\", sock_create(\"no_such_service_zz\"));\n"
                                      "printf(\"[%s]\\n\", _error_text);\n"
                                      "printf(\"%d\\n\", sock_fdopen(\"bad\", 987));\n"
                                      "n = sock_fdopen(\"stdin\", 0); set Server_connection = n;\n"
                                      "r = sock_nrecv [\"z\"] 1; printf(\"%d %d\\n\", n, r);\n",
                                      closed_port),
                               SERVER_LINE);
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "0\n0\n0\n0\n0 0\n0\n0\n[sock_create: there is no service named no_such_service_zz]\n"
              // An adopted descriptor: the user's stdin is /dev/null, whose data ends at once.
              "0\n1 0\n");
    std::vector<CommandEvent> events = logged_events(r.dir);
    std::string notes = messages_of(events);
    EXPECT_NE(notes.find("a: the address 127.0.0.1 names no port"), std::string::npos) << notes;
    // Connect_retries counts only the repeats, so 2 retries give 3 attempts. Errno 111 is
    // "connection refused" on Linux.
    EXPECT_NE(
        notes.find("b: failed to connect to 127.0.0.1:" + std::to_string(closed_port) + " after 3 attempts: errno 111"),
        std::string::npos)
        << notes;
    EXPECT_NE(notes.find("c: failed to connect to no-such-host.invalid:80 after 3 attempts: Host unknown"),
              std::string::npos)
        << notes;
    // Nothing has set Server_connection at this point of the script, and the message names
    // connection 0.
    EXPECT_NE(notes.find("sock_isinput: connection 0 is not open"), std::string::npos) << notes;
    std::vector<CommandEvent> connects = of_type(events, 47);
    // The four events come from the connects b and c and the two sock_fdopen calls, so the first
    // one below is b.
    ASSERT_EQ(connects.size(), 4u);  // none for the address without a port
    EXPECT_EQ(connects[0].status, 0);
    EXPECT_NE(connects[0].text.find("after 3 attempts: errno 111"), std::string::npos) << connects[0].text;
    std::vector<CommandEvent> sends = of_type(events, 97);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].text, "Failed to send data: Server connection is invalid\n");
    std::vector<CommandEvent> recvs = of_type(events, 96);
    ASSERT_EQ(recvs.size(), 1u);
    EXPECT_NE(recvs[0].text.find("<<<Server connection invalid>>>"), std::string::npos) << recvs[0].text;
    std::vector<CommandEvent> nrecvs = of_type(events, 95);
    ASSERT_EQ(nrecvs.size(), 1u);
    // No byte arrives, so nothing stands between ACTUAL= and the end marker. The marker is the one
    // for closed connections, not the one for a time-out.
    EXPECT_EQ(nrecvs[0].text, "EXPECTED 1 bytes, RECEIVED 0\nACTUAL=<<<End of Connection>>>\n");
}

// Here the script is the listening side. It accepts one real client, then asks for a port it did
// not create, and last waits on a port that nobody connects to.
TEST(SocketScripts, ListenAcceptAndTimeOuts) {
    int port = unused_port();
    // A client that connects once the script listens, and says hi.
    std::thread client([port] {
        // The client starts before the script is even compiled, so its first connects are refused.
        // A hundred tries, 50 ms apart, give the script about five seconds to start listening.
        // After that the thread ends by itself, so the join below does not hang on a script that
        // failed early.
        for (int i = 0; i < 100; ++i) {
            // Each try takes a new socket, because the state of a socket after a failed connect is
            // not specified.
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(port));
            if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
                send(fd, "hi\n", 3, MSG_NOSIGNAL);
                char buffer[16];
                // Stays connected until the script's side closes, so the script's receive does not
                // meet an early end of the data.
                while (read(fd, buffer, sizeof buffer) > 0) {}
                close(fd);
                return;
            }
            close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    VuScriptRunner runner;
    // sock_create returns the port, which is compared with the requested one. Without arguments it
    // chooses a port itself, and nobody knows that number, so the last sock_open runs into its
    // time-out of 300.
    VuScriptRun r = runner.run(script("p = sock_create(PORT, 1, 4);\n"
                                      "printf(\"%d\\n\", p == PORT);\n"
                                      "id = sock_open(\"in\", p); set Server_connection = id;\n"
                                      "r = sock_recv [\"g\"] \"hi\\n\"; printf(\"%d %d\\n\", id, r);\n"
                                      "printf(\"%d\\n\", sock_open(\"none\", 1));\n"
                                      "n = sock_create(); set Timeout_val = 300;\n"
                                      "printf(\"%d\\n\", sock_open(\"late\", n));\n",
                                      port),
                               SERVER_LINE);
    // The join has to come before the first ASSERT: a failed ASSERT returns from the test, and
    // destroying a thread that is not joined ends the whole process.
    client.join();
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\n1 1\n0\n0\n");
    std::string notes = messages_of(logged_events(r.dir));
    EXPECT_NE(notes.find("none: no socket was created for port 1"), std::string::npos) << notes;
    // The port is left out of the expected text because the script let sock_create() choose it.
    EXPECT_NE(notes.find("late: timed out waiting for a connection on port"), std::string::npos) << notes;
}

// Unlike a failed connection, a wrong argument ends the user: status 255 and an error with its
// identity on the error output. The rows are a second argument of 2, a string as second or third
// argument, and a fourth argument.
TEST(SocketScripts, ArgumentErrorsOfSockCreateStopTheUser) {
    struct ErrorCase {
        const char *call;
        const char *identity;
    } cases[] = {
        {"sock_create(0, 2)", "VUP-36-148"},
        {"sock_create(0, \"x\")", "VUP-36-031"},
        {"sock_create(0, 1, \"x\")", "VUP-36-031"},
        {"sock_create(0, 1, 1, 1)", "VUP-36-149"},
    };
    VuScriptRunner runner;
    for (const ErrorCase &c : cases) {
        // The port is 0 because these bodies contain no PORT to replace.
        VuScriptRun r = runner.run(script(std::string("p = ") + c.call + ";\n", 0), SERVER_LINE);
        ASSERT_EQ(r.compile_status, 0) << c.call << "\n" << r.compile_err;
        EXPECT_EQ(r.status, 255) << c.call;
        EXPECT_NE(r.err.find(c.identity), std::string::npos) << c.call << "\n" << r.err;
    }
    // Socket built-ins need a SERVER line.
    VuScriptRun r = runner.run(script("p = sock_isinput();\n", 0));
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("VUP-36-116"), std::string::npos) << r.err;
}

// The receive fails here because the peer closes, not because time runs out, and Timeout_act
// "FATAL" still ends the user. The printf after it must not run, so the output is empty.
TEST(SocketScripts, AFailedReceiveUnderTimeoutActFatalIsASutError) {
    LoopbackPeer peer({send_bytes("nope"), close_now()});
    VuScriptRunner runner;
    VuScriptRun r =
        runner.run(script(std::string(CONNECT) + "set Timeout_act = \"FATAL\";\n"
                                                 "r = sock_recv [\"x\"] \"yes\";\nprintf(\"not reached\\n\");\n",
                          peer.port()),
                   SERVER_LINE);
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("VUP-37-001"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("sock_recv"), std::string::npos) << r.err;
    // The failed receive is logged even though it ends the user.
    EXPECT_EQ(of_type(logged_events(r.dir), 96).size(), 1u);
}

// The release-4 HTTP commands: compiled with the vocabulary of release 5.0.
class Release4Http : public ::testing::Test {
protected:
    // The variable is set in the test's own environment, from which the started programs inherit
    // it. It is removed again after each test so that the other tests in this process compile with
    // the default vocabulary.
    void SetUp() override { setenv("VU_symbols", "5.0", 1); }
    void TearDown() override { unsetenv("VU_symbols"); }
};

// One request and its answer, read in two parts: the header up to the blank line with http_recv,
// then the 5 body bytes with http_nrecv. The peer's steps wait for the complete request before
// they answer.
TEST_F(Release4Http, RequestReceiveAndDisconnect) {
    // The answer is cut after 20 bytes: the status line takes 17 with its line end, so the first
    // part stops after "Con" of "Content-Length". The receive has to join both parts before it can
    // find the blank line.
    const std::string response = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello";
    LoopbackPeer peer(
        {read_until("\r\n\r\n"), send_bytes(response.substr(0, 20)), pause_ms(100), send_bytes(response.substr(20))});
    VuScriptRunner runner;
    VuScriptRun r = runner.run(script("id = http_request [\"h1\"] \"127.0.0.1:PORT\", "
                                      "\"GET / HTTP/1.0`0d0a`Host: x`0d0a0d0a`\";\n"
                                      "printf(\"req=%d %d\\n\", id, _ncxmit);\n"
                                      "set Server_connection = id;\n"
                                      "r = http_recv [\"h2\"] \"`0d0a0d0a`\";\n"
                                      "r = r + http_nrecv [\"h3\"] 5;\n"
                                      "printf(\"recv=%d [%s]\\n\", r, _response);\n"
                                      "printf(\"[%s]\\n\", _total_response);\n"
                                      "printf(\"%d %d\\n\", http_disconnect(id), http_disconnect(id));\n",
                                      peer.port()),
                               SERVER_LINE);
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    // The request has 27 bytes: 14 for the request line, 2 for its end, 7 for "Host: x" and 4 for
    // the blank line. The 2 is the sum of two successful receives. _response holds only the last
    // receive, _total_response both.
    EXPECT_EQ(r.out, "req=1 27\nrecv=2 [hello]\n[HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello]\n1 0\n");
    EXPECT_EQ(peer.received(0), "GET / HTTP/1.0\r\nHost: x\r\n\r\n");
    std::vector<CommandEvent> events = logged_events(r.dir);
    std::vector<CommandEvent> requests = of_type(events, 85);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].status, 1);
    EXPECT_EQ(requests[0].group, 4);
    EXPECT_EQ(requests[0].count, 27u);
    EXPECT_EQ(requests[0].connection, 1u);
    EXPECT_EQ(requests[0].id, "h1");
    // One http_request event carries both the outcome of the connect and the request text;
    // sock_connect and sock_send log two separate events.
    EXPECT_EQ(requests[0].text, "Connected to \"127.0.0.1:" + std::to_string(peer.port()) +
                                    "\" successfully after 1 attempt\nGET / HTTP/1.0`0d0a`Host: x`0d0a0d0a`\n");
    ASSERT_EQ(of_type(events, 82).size(), 1u);
    EXPECT_EQ(of_type(events, 82)[0].group, 4);
    ASSERT_EQ(of_type(events, 81).size(), 1u);
    EXPECT_EQ(of_type(events, 81)[0].count, 5u);
    EXPECT_NE(messages_of(events).find("http_disconnect: connection 1 is not open"), std::string::npos);
}

// Checks http_connect and http_request against an open port, a closed port and a host that does
// not resolve. A failed http_request returns id 0 and sends nothing.
TEST_F(Release4Http, ConnectsAndFailedConnects) {
    // Without steps the peer just accepts the connection and reads until the client closes.
    LoopbackPeer peer({});
    const ClosedPort closed;
    const int closed_port = closed.port();
    ASSERT_NE(closed_port, 0);
    VuScriptRunner runner;
    // PORT stands for the peer's port here, so the closed port is put into the script text
    // directly.
    VuScriptRun r = runner.run(script("id = http_connect [\"c\"] \"127.0.0.1:PORT\"; printf(\"%d\\n\", id);\n"
                                      "set Connect_retries = 0;\n"
                                      "n = http_request [\"d\"] \"127.0.0.1:" +
                                          std::to_string(closed_port) +
                                          "\", \"GET / HTTP/1.0`0d0a0d0a`\";\n"
                                          "printf(\"%d %d\\n\", n, _ncxmit);\n"
                                          "set Connect_retries = 3;\n"
                                          "n = http_connect [\"e\"] \"x:y:" +
                                          std::to_string(closed_port) + "\"; printf(\"%d\\n\", n);\n",
                                      peer.port()),
                               SERVER_LINE);
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\n0 0\n0\n");
    std::vector<CommandEvent> events = logged_events(r.dir);
    std::vector<CommandEvent> connects = of_type(events, 78);
    // Only the two http_connect commands are logged as 78. The failed connect of http_request goes
    // into that command's own event, checked further down.
    ASSERT_EQ(connects.size(), 2u);
    EXPECT_EQ(connects[0].status, 1);
    EXPECT_EQ(connects[0].count, 1u);
    EXPECT_EQ(connects[0].connection, 1u);
    // "x:y:port": the text after the last colon is the port, "x:y" the host.
    EXPECT_EQ(connects[1].status, 0);
    // The count equals the Connect_retries of 3, while sock_connect reports 3 attempts with a
    // setting of 2. Keep the two expectations apart when changing how attempts are counted.
    EXPECT_EQ(connects[1].count, 3u);
    EXPECT_NE(connects[1].text.find("after 3 attempts: Host unknown"), std::string::npos) << connects[1].text;
    std::vector<CommandEvent> requests = of_type(events, 85);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].status, 0);
    EXPECT_EQ(requests[0].count, 0u);
    // With Connect_retries at 0 there is still one attempt, and the word in the text is singular.
    EXPECT_NE(requests[0].text.find("after 1 attempt: errno 111"), std::string::npos) << requests[0].text;
    EXPECT_NE(requests[0].text.find("No request sent.\n"), std::string::npos) << requests[0].text;
}

TEST_F(Release4Http, AnAddressWithoutAPortUsesPortEighty) {
    // The peer has to sit on port 80 itself, which often needs special rights or is taken, hence
    // the skip below. The close step matters: the expected text ends in "$", so the receive can
    // succeed only at the end of the data.
    LoopbackPeer peer({read_until("\r\n\r\n"), send_bytes("HTTP/1.0 204 No Content\r\n\r\n"), close_now()}, 1, 80);
    if (!peer.listening()) GTEST_SKIP() << "port 80 is not free for this test";
    VuScriptRunner runner;
    VuScriptRun r = runner.run(script("id = http_request [\"h\"] \"127.0.0.1\", \"GET / HTTP/1.0`0d0a0d0a`\";\n"
                                      "set Server_connection = id;\n"
                                      "r = http_recv [\"r\"] \"`0d0a0d0a`$\"; printf(\"%d %d\\n\", id, r);\n",
                                      0),
                               SERVER_LINE);
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1 1\n");
}

// Credentials in request texts go to the server and stay in _command and
// _mcommand; the logged texts of http_request and http_send show only the
// header names.
TEST_F(Release4Http, CredentialHeadersAreMaskedInTheLog) {
    // There is only one read step, but the peer goes on reading until the client closes, so
    // received(0) holds both requests one after the other.
    LoopbackPeer peer({read_until("\r\n\r\n")});
    VuScriptRunner runner;
    VuScriptRun r =
        runner.run(script("id = http_request [\"h1\"] \"127.0.0.1:PORT\", "
                          "\"GET /a HTTP/1.0`0d0a`Authorization: Basic dXNlcjpwdw==`0d0a`"
                          "cookie: sid=42`0d0a0d0a`\";\n"
                          "printf(\"[%s]\\n\", _mcommand);\n"
                          "set Server_connection = id;\n"
                          "r = http_send [\"h2\"] \"GET /b HTTP/1.0\\r\\nProxy-Authorization: tok\\r\\n\\r\\n\";\n"
                          "printf(\"%d [%s]\\n\", r, _command);\n",
                          peer.port()),
                   SERVER_LINE);
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    // _mcommand shows the first request with its hex runs as written in the script. The second was
    // written with \r\n escapes, and _command shows the real bytes.
    EXPECT_EQ(r.out,
              "[GET /a HTTP/1.0`0d0a`Authorization: Basic dXNlcjpwdw==`0d0a`cookie: sid=42`0d0a0d0a`]\n"
              "1 [GET /b HTTP/1.0\r\nProxy-Authorization: tok\r\n\r\n]\n");
    EXPECT_EQ(peer.received(0),
              "GET /a HTTP/1.0\r\nAuthorization: Basic dXNlcjpwdw==\r\ncookie: sid=42\r\n\r\n"
              "GET /b HTTP/1.0\r\nProxy-Authorization: tok\r\n\r\n");
    std::vector<CommandEvent> events = logged_events(r.dir);
    ASSERT_EQ(of_type(events, 85).size(), 1u);
    // The name "cookie" is matched in lower case too and logged as written. Only the value is
    // replaced, so the hex run that ends the header stays readable.
    EXPECT_EQ(of_type(events, 85)[0].text,
              "Connected to \"127.0.0.1:" + std::to_string(peer.port()) +
                  "\" successfully after 1 attempt\n"
                  "GET /a HTTP/1.0`0d0a`Authorization: ********`0d0a`cookie: ********`0d0a0d0a`\n");
    ASSERT_EQ(of_type(events, 86).size(), 1u);
    const std::string sent = of_type(events, 86)[0].text;
    EXPECT_NE(sent.find("Proxy-Authorization: ********"), std::string::npos) << sent;
    // Looks for the bare value in the whole logged text, so a copy of it outside the header would
    // be noticed as well.
    EXPECT_EQ(sent.find("tok"), std::string::npos) << sent;
}

// Cookies in a response stay in _response; the logged texts of http_recv
// and http_nrecv show only the Set-Cookie names. A socket receive carries
// no HTTP text and logs what came.
TEST_F(Release4Http, SetCookieValuesAreMaskedInTheLog) {
    // The body is itself a Set-Cookie line of 18 bytes: 12 up to the blank and 6 for "t=body". It
    // is read by the http_nrecv alone, so the masking is tested on a receive that contains no
    // header block.
    const std::string response =
        "HTTP/1.0 200 OK\r\nSet-Cookie: SID=abc123; path=/\r\nContent-Length: 18\r\n\r\n"
        "Set-Cookie: t=body";
    LoopbackPeer peer({read_until("\r\n\r\n"), send_bytes(response)});
    VuScriptRunner runner;
    VuScriptRun r = runner.run(script("id = http_request [\"h1\"] \"127.0.0.1:PORT\", "
                                      "\"GET / HTTP/1.0`0d0a0d0a`\";\n"
                                      "set Server_connection = id;\n"
                                      "r = http_recv [\"h2\"] \"`0d0a0d0a`\";\n"
                                      "printf(\"%d [%s]\\n\", r, _response);\n"
                                      "r = http_nrecv [\"h3\"] 18;\n"
                                      "printf(\"%d [%s]\\n\", r, _response);\n",
                                      peer.port()),
                               SERVER_LINE);
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "1 [HTTP/1.0 200 OK\r\nSet-Cookie: SID=abc123; path=/\r\nContent-Length: 18\r\n\r\n]\n"
              "1 [Set-Cookie: t=body]\n");
    std::vector<CommandEvent> events = logged_events(r.dir);
    ASSERT_EQ(of_type(events, 82).size(), 1u);
    ASSERT_EQ(of_type(events, 81).size(), 1u);
    // Both events go through the same checks, although each of the two values can come only from
    // one of them: "abc123" from the header and "t=body" from the body.
    for (const CommandEvent &e : {of_type(events, 82)[0], of_type(events, 81)[0]}) {
        EXPECT_NE(e.text.find("Set-Cookie: ********"), std::string::npos) << e.text;
        EXPECT_EQ(e.text.find("abc123"), std::string::npos) << e.text;
        EXPECT_EQ(e.text.find("t=body"), std::string::npos) << e.text;
    }
    // Other headers stay readable, so the masking does not blank the whole answer.
    EXPECT_NE(of_type(events, 82)[0].text.find("Content-Length: 18"), std::string::npos);

    // The counterpart over a plain socket. The 17 bytes are 12 up to the blank, 3 for "x=1" and 2
    // for the line end, and the log must show the value.
    LoopbackPeer socket_peer({send_bytes("Set-Cookie: x=1\r\n")});
    r = runner.run(script(std::string(CONNECT) + "r = sock_nrecv [\"s\"] 17;\n", socket_peer.port()), SERVER_LINE);
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<CommandEvent> received = of_type(logged_events(r.dir), 95);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_NE(received[0].text.find("Set-Cookie: x=1"), std::string::npos) << received[0].text;
}

#ifdef ZR_HAVE_HTTP_FIXTURE
// A kept-alive connection to the HTTP fixture: a chunked answer, a second
// request on the same connection, a close-delimited answer; every receive
// adds to _total_response.
TEST_F(Release4Http, KeepAliveRequestsAgainstTheFixtureServer) {
    HttpFixtureServer server;
    FixtureResponse chunked = FixtureResponse::text("hello world");
    chunked.framing = FixtureResponse::CHUNKED;
    chunked.chunk_sizes = {5};
    FixtureResponse last = FixtureResponse::text("bye");
    // This answer ends with the close of the connection, which the "bye$" in the script needs in
    // order to match.
    last.framing = FixtureResponse::CLOSE_DELIMITED;
    last.close = true;
    server.route("/chunked", chunked);
    server.route("/last", last);
    int port = server.start();
    ASSERT_NE(port, 0);
    VuScriptRunner runner;
    VuScriptRun r = runner.run(script("id = http_request [\"a\"] \"127.0.0.1:PORT\", "
                                      "\"GET /chunked HTTP/1.1`0d0a`Host: t`0d0a0d0a`\";\n"
                                      "set Server_connection = id;\n"
                                      "r = http_recv [\"b\"] \"`0d0a`0`0d0a0d0a`\";\n"
                                      "r = r + http_send [\"c\"] \"GET /last HTTP/1.1`0d0a`Host: t`0d0a0d0a`\";\n"
                                      "r = r + http_recv [\"d\"] \"bye$\";\n"
                                      "printf(\"%d %d\\n\", r, _total_nrecv);\n"
                                      "printf(\"[%s]\\n\", _total_response);\n",
                                      port),
                               SERVER_LINE);
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    // The expected bytes come from the fixture's own encoding of both answers, chunk framing
    // included. So _total_response must hold the raw stream, and _total_nrecv must equal its
    // length. The 3 is one for each of the two receives and the send.
    std::string answers = response_bytes(chunked, "GET") + response_bytes(last, "GET");
    EXPECT_EQ(r.out, "3 " + std::to_string(answers.size()) + "\n[" + answers + "]\n");
    ASSERT_TRUE(server.wait_for_requests(2, 2000));
    std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/chunked");
    EXPECT_EQ(requests[1].path, "/last");
    // The second request came in on connection 1, so http_send used the connection that
    // http_request had opened.
    EXPECT_EQ(requests[1].connection, 1);
    std::vector<CommandEvent> events = logged_events(r.dir);
    ASSERT_EQ(of_type(events, 86).size(), 1u);
    EXPECT_EQ(of_type(events, 86)[0].group, 4);
    EXPECT_EQ(of_type(events, 82).size(), 2u);
}
#endif

}  // namespace
