// Send and receive on the own TCP transport.
//
// A send that meets a full socket buffer waits for the socket to take more,
// but never past the command's time-out: a peer that stops reading ends the
// send with error -1 instead of holding the user for ever.
//
// The unanchored receive compares the end of the received bytes with the
// expected text after each new byte; it stops when the text matched, the
// peer closed, a receive error came or the time-out passed, so a closed
// connection fails at once with -5 rather than waiting out the time-out.
#include "vuplayer/emulations/sockets/tcp_transfer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/vusvc/vusvc.h"
#include "vuplayer/emulations/transport/line_settings.h"
#include "vuplayer/emulations/transport/printable_bytes.h"
#include "vuplayer/emulations/transport/tcp_readonly.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/timers/timer_thread.h"

namespace {

constexpr int RUN_STATE_RECEIVE = 8;
constexpr int RUN_STATE_SEND = 34;
constexpr int USER_ERROR_EMPTY_EXPECTED = 147;
constexpr int SEND_SLICE_MS = 50;

void set_now(int first, int last) {
    uint32_t now = TSSGetTime();
    tss_ivset_int(first, static_cast<int>(now));
    tss_ivset_int(last, static_cast<int>(now));
}

// Waits until the socket takes more data; false when the deadline passed.
bool wait_until_writable(int fd, uint32_t deadline) {
    for (;;) {
        int32_t left = static_cast<int32_t>(deadline - TSSGetTime());
        if (left <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        int n = poll(&p, 1, std::min<int32_t>(left, SEND_SLICE_MS));
        // A poll error counts as ready too: the next send then meets the real error and reports
        // it.
        if (n != 0) return true;
        check_termination();
    }
}

// Step 2 of both receives: the connection when it can receive, else null
// with the receive error and the variables set.
TcpConnection *receiving_connection() {
    TcpTransport &t = tcp_transport();
    int id = current_line_settings().server_connection;
    t.last_connection = id;
    TcpConnection *c = tcp_connection(id);
    // TCP_END_OF_DATA doesn't bar a receive, as bytes that arrived before the peer closed may
    // still be held.
    if (c != nullptr && (c->state & TCP_CONNECTED) != 0 && (c->state & TCP_RECV_ERROR) == 0) return c;
    if (c == nullptr) {
        t.recv_error = TCP_ERR_NO_SUCH_ID;
    } else {
        // The socket's own errno takes precedence; a connection that was closed normally has none
        // and reports TCP_ERR_NOT_CONNECTED.
        t.recv_error = c->recv_errno != 0 ? c->recv_errno : TCP_ERR_NOT_CONNECTED;
        if ((c->state & TCP_HTTP) != 0) tss_ivset_str(tcpiv::total_response, nullptr);
    }
    set_now(tcpiv::fcr_ts, tcpiv::lcr_ts);
    tss_ivset_str(tcpiv::alltext, nullptr);
    tss_ivset_str(iv::response, nullptr);
    tss_ivset_int(tcpiv::total_nrecv, 0);
    return nullptr;
}

void no_bytes_received() {
    set_now(tcpiv::fcr_ts, tcpiv::lcr_ts);
    tss_ivset_str(iv::response, nullptr);
}

// Steps 6 and 7: hand the bytes over and update the totals.
void end_receive(TcpConnection &c, bool got_bytes) {
    clear_tcp_deadline();
    // Without bytes this is skipped, and _ncrecv keeps the 0 that both receives set at their
    // start, so the totals below add nothing.
    if (got_bytes) finish_tcp_receive(c, current_line_settings().max_nrecv_saved);
    // Copies the response, so it must follow finish_tcp_receive, which sets it.
    tss_ivset_str(tcpiv::alltext, tss_ivget_str(iv::response));
    if ((c.state & TCP_HTTP) != 0) tss_ivset_str(tcpiv::total_response, c.total_response.c_str());
    // Adds the full number of bytes received, even where max_nrecv_saved shortened the saved text.
    c.total_received += tss_ivget_int(iv::ncrecv);
    tss_ivset_int(tcpiv::total_nrecv, static_cast<int>(c.total_received));
    // A receive error of the socket reaches the log text as its errno.
    if ((c.state & TCP_RECV_ERROR) != 0 && tcp_transport().recv_error == 0)
        tcp_transport().recv_error = c.recv_errno != 0 ? c.recv_errno : TCP_ERR_NOT_CONNECTED;
}

bool tail_matches(const std::string &w, const std::string &text) {
    // The size test must come first, since the backward comparison runs over the whole of `text`
    // and would leave a shorter window.
    return w.size() >= text.size() && std::equal(text.rbegin(), text.rend(), w.rbegin());
}

}  // namespace

void clear_error_variables() {
    tss_ivset_int(iv::error, 0);
    tss_ivset_int(iv::error_type, 0);
    tss_ivset_str(iv::error_text, nullptr);
}

// Returns the number of decoded bytes that went out, which may be fewer than asked. The failure
// itself is only in send_error, which this function sets but doesn't clear; send_on_line clears it
// beforehand.
long tcp_send(int id, const std::string &text) {
    TcpTransport &t = tcp_transport();
    TcpConnection *c = tcp_connection(id);
    if (c == nullptr || (c->state & TCP_CONNECTED) == 0 || (c->state & TCP_SEND_BROKEN) != 0) {
        t.send_error = c == nullptr ? TCP_ERR_NO_SUCH_ID : TCP_ERR_NOT_CONNECTED;
        set_now(iv::fcs_ts, iv::lcs_ts);
        return 0;
    }
    std::string bytes = decode_hex_escapes(text);
    uint32_t start = TSSGetTime();
    tss_ivset_int(iv::fcs_ts, static_cast<int>(start));
    // Fixed for the whole send: progress doesn't extend it, so a peer that reads slowly can still
    // run into the time-out.
    uint32_t deadline = start + command_timeout_ms();
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a broken connection return EPIPE instead of raising SIGPIPE, which
        // would end the process by default.
        ssize_t n = send(c->fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        // A descriptor adopted by sock_fdopen may be a pipe or a file, which send() refuses with
        // ENOTSOCK.
        if (n < 0 && errno == ENOTSOCK) n = write(c->fd, bytes.data() + sent, bytes.size() - sent);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            if (wait_until_writable(c->fd, deadline)) continue;
            t.send_error = TCP_ERR_TIMEOUT;
        } else {
            // Later sends on this connection are turned away at the top with
            // TCP_ERR_NOT_CONNECTED. TCP_CONNECTED stays set, so data from the peer can still be
            // received.
            if (errno == EPIPE) c->state |= TCP_SEND_BROKEN;
            t.send_error = errno;
        }
        tss_ivset_int(iv::lcs_ts, static_cast<int>(TSSGetTime()));
        return static_cast<long>(sent);
    }
    tss_ivset_int(iv::lcs_ts, static_cast<int>(TSSGetTime()));
    return static_cast<long>(sent);
}

int send_on_line(const std::string &text) {
    TcpTransport &t = tcp_transport();
    t.send_error = 0;
    TSSRunStateSet(RUN_STATE_SEND);
    int id = current_line_settings().server_connection;
    t.last_connection = id;
    tss_ivset_int(iv::ncxmit, static_cast<int>(tcp_send(id, text)));
    // Success is judged by the error, not by the count: a send cut off half-way returns 0 though
    // _ncxmit shows the bytes that went, and an empty text succeeds with 0 bytes.
    return t.send_error == 0 ? 1 : 0;
}

// Parses the anchors, waits for data in one of three ways, hands the bytes over through
// end_receive and only then settles the result. The received text is therefore available to the
// script after a failed match too.
int tcp_recv(const std::string &expected_text) {
    TcpTransport &t = tcp_transport();
    TSSRunStateSet(RUN_STATE_RECEIVE);
    t.recv_error = 0;
    tss_ivset_int(iv::ncrecv, 0);
    TcpConnection *c = receiving_connection();
    if (c == nullptr) return 0;

    // "^" anchors at the start of the new data ("\^" is a plain "^"); a
    // final "$" (not "\$") anchors at the end of the data.
    std::string text = expected_text;
    bool anchored = false;
    // "^OK" becomes an anchored "OK", while "\^OK" becomes the plain text "^OK".
    if (!text.empty() && text[0] == '^') {
        anchored = true;
        text.erase(0, 1);
    } else if (text.size() >= 2 && text[0] == '\\' && text[1] == '^') {
        text.erase(0, 1);
    }
    // Tested before the "$" is taken off, so "^" alone is an error, but "$" alone passes and
    // matches any data that is followed by a close.
    if (text.empty()) user_error(USER_ERROR_EMPTY_EXPECTED);
    bool at_end = false;
    if (text.back() == '$' && !(text.size() > 1 && text[text.size() - 2] == '\\')) {
        at_end = true;
        text.pop_back();
    }
    std::string bytes = decode_hex_escapes(text);
    set_tcp_deadline(command_timeout_ms());

    bool matched = false;
    bool got_bytes = true;
    // The end of the data is known only when the peer closes, so this waits for the close, and a
    // connection that stays open runs into the time-out.
    if (at_end) {
        std::size_t length = wait_for_bytes(*c, -1);
        if (length == 0) {
            got_bytes = false;
            no_bytes_received();
        } else if (!t.timed_out) {
            matched = tail_matches(receive_window(), bytes);
        }
    } else {
        // Fewer bytes than the expected text has can't match, so the first wait asks for its whole
        // length.
        std::size_t length = wait_for_bytes(*c, static_cast<long>(bytes.size()));
        if (length == 0) {
            got_bytes = false;
            tss_ivset_str(iv::response, nullptr);
        } else if (!t.timed_out && (c->state & TCP_RECV_ERROR) == 0) {
            if (anchored) {
                const std::string &w = receive_window();
                matched = w.compare(0, bytes.size(), bytes) == 0 && w.size() >= bytes.size();
                // The match has already failed; reading on to the end of the data lets the saved
                // response show what came instead.
                if (!matched) wait_for_bytes(*c, -1);
            } else {
                // Expecting "OK" in "xOK", the first wait gives "xO", which doesn't match; one
                // more byte gives "xOK", which does. Going byte by byte leaves whatever follows
                // the match unread for the next receive.
                for (;;) {
                    const std::string &w = receive_window();
                    // The last byte is compared first, which spares the full comparison for most
                    // non-matching bytes.
                    if (!w.empty() && !bytes.empty() && w.back() == bytes.back() && tail_matches(w, bytes)) {
                        matched = true;
                        break;
                    }
                    if (t.timed_out || (c->state & (TCP_END_OF_DATA | TCP_RECV_ERROR)) != 0) break;
                    wait_for_bytes(*c, 1);
                }
            }
        }
    }
    end_receive(*c, got_bytes);
    // recv_error is looked at after end_receive because that call may fill it in from the
    // connection's state.
    if (matched && !t.timed_out && t.recv_error == 0) return 1;
    if (t.timed_out && !matched) {
        t.recv_error = TCP_ERR_TIMEOUT;
        return 0;
    }
    if (matched && t.timed_out) {
        t.recv_error = TCP_ERR_TIMEOUT;
        return 0;
    }
    // Only set when nothing more exact is known, so an errno from the socket or the poll isn't
    // overwritten.
    if (t.recv_error == 0 && (c->state & TCP_END_OF_DATA) != 0) t.recv_error = TCP_ERR_CLOSED_EARLY;
    return 0;
}

// Receives by count instead of by text, along the same path as tcp_recv. If 100 bytes are asked
// for and the peer closes after 60, those 60 are handed over, _ncrecv is 60 and the result is 0
// with TCP_ERR_CLOSED_EARLY.
int tcp_nrecv(long count) {
    TcpTransport &t = tcp_transport();
    TSSRunStateSet(RUN_STATE_RECEIVE);
    t.recv_error = 0;
    tss_ivset_int(iv::ncrecv, 0);
    TcpConnection *c = receiving_connection();
    if (c == nullptr) return 0;
    set_tcp_deadline(command_timeout_ms());
    std::size_t length = wait_for_bytes(*c, count);
    if (length == 0) no_bytes_received();
    end_receive(*c, length != 0);
    // Tested first, so a time-out fails the receive even when some bytes were handed over.
    if (t.timed_out) {
        t.recv_error = TCP_ERR_TIMEOUT;
        return 0;
    }
    if (t.recv_error != 0) return 0;
    if (tss_ivget_int(iv::ncrecv) == count) return 1;
    // Fewer bytes than asked: the peer closed first.
    if ((c->state & TCP_END_OF_DATA) != 0) t.recv_error = TCP_ERR_CLOSED_EARLY;
    return 0;
}

// Publishes start..end of the connection and then frees the chunks that are used up. The text
// comes from the shared window, so no other wait_for_bytes may come between the wait for this
// connection and this call.
void finish_tcp_receive(TcpConnection &c, long max_saved) {
    std::size_t n = c.end - std::min(c.start, c.end);
    tss_ivset_int(iv::ncrecv, static_cast<int>(n));
    if (n == 0) {
        no_bytes_received();
        c.start = c.end;
        return;
    }
    // Taken before the loop below frees the head chunk, which holds the first byte handed over.
    uint32_t head_time = c.chunks.empty() ? TSSGetTime() : c.chunks.front().arrival;
    tss_ivset_int(tcpiv::fcr_ts, static_cast<int>(head_time));
    tss_ivset_int(tcpiv::lcr_ts, static_cast<int>(head_time));
    save_response_text(c, n, max_saved);
    uint32_t last_freed = head_time;
    // Only whole chunks are freed, and end moves down with each. With two chunks of 10 bytes and
    // end at 15 the first goes, end becomes 5, and the second stays with its first 5 bytes marked
    // as used.
    while (!c.chunks.empty() && c.chunks.front().data.size() <= c.end) {
        c.end -= c.chunks.front().data.size();
        last_freed = c.chunks.front().arrival;
        c.chunks.pop_front();
    }
    // The last byte's time is that of the chunk it lay in: the remaining head chunk when end
    // reaches into it, otherwise the last one freed.
    if (c.chunks.empty())
        tss_ivset_int(tcpiv::lcr_ts, static_cast<int>(last_freed));
    else if (c.end > 0)
        tss_ivset_int(tcpiv::lcr_ts, static_cast<int>(c.chunks.front().arrival));
    else
        tss_ivset_int(tcpiv::lcr_ts, static_cast<int>(last_freed));
    // Both positions now mark the first unread byte, where the next receive begins.
    c.start = c.end;
}

void save_response_text(TcpConnection &c, std::size_t n, long max_saved) {
    const std::string &w = receive_window();
    std::size_t keep = std::min(n, w.size());
    // A negative limit keeps everything. The limit counts raw bytes here, before escaping can make
    // the text longer.
    if (max_saved >= 0 && static_cast<std::size_t>(max_saved) < keep) keep = static_cast<std::size_t>(max_saved);
    std::string text = escape_bytes(w.data(), keep);
    tss_ivset_str(iv::response, text.empty() ? nullptr : text.c_str());
    if ((c.state & TCP_HTTP) == 0 || text.empty()) return;
    // Tested before the append and not after, so the total may pass the limit once: at 90 of 100
    // characters a text of 50 is still added whole.
    if (max_saved >= 0 && c.total_response.size() >= static_cast<std::size_t>(max_saved)) return;
    // Two runs that meet join into one.
    if (!c.total_response.empty() && c.total_response.back() == '`' && text.front() == '`') {
        // "ab`0d`" followed by "`0a`c" becomes "ab`0d0a`c": the closing and the opening backquote
        // both go.
        c.total_response.pop_back();
        c.total_response.append(text, 1, std::string::npos);
    } else {
        c.total_response += text;
    }
}
