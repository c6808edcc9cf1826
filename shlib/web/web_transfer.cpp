// A web driver connection over libcurl's multi interface. libcurl parses
// the response only as far as it must to find its end: transfer and content
// decoding are off, so the blocks hold the bytes exactly as the server sent
// them. Every wait polls in short steps and checks the cancel flag and the
// request's time-out between them.
#include "web_transfer.h"

#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "platform/vusvc/vusvc.h"
#include "request_text.h"

volatile std::sig_atomic_t web_cancel_requested = 0;

namespace {

constexpr int POLL_STEP_MS = 50;

enum : int { STATUS_FAILED = 1, STATUS_CANCELLED = 2, STATUS_TIMED_OUT = 3 };

bool connect_failure(CURLcode code) {
    return code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY ||
           code == CURLE_OPERATION_TIMEDOUT;
}

// libcurl drops a header whose value is empty; "Name;" sends it empty.
std::string curl_header_line(const std::string &line) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) return line;
    std::size_t rest = line.find_first_not_of(" \t", colon + 1);
    if (rest != std::string::npos) return line;
    return line.substr(0, colon) + ";";
}

bool absolute_url(const std::string &target) {
    return strncasecmp(target.c_str(), "http://", 7) == 0 || strncasecmp(target.c_str(), "https://", 8) == 0;
}

// Finished connections stay in the multi handle's pool, where any record's
// next request to the same server may reuse them. This remembers which
// record finished a transfer on each pooled socket last; libcurl's close
// callback forgets a socket as it closes it, so a number here is always a
// socket libcurl still holds.
std::unordered_map<curl_socket_t, const WebTransfer *> &socket_last_users() {
    static std::unordered_map<curl_socket_t, const WebTransfer *> users;
    return users;
}

long stamp_after(uint32_t start, curl_off_t microseconds) {
    return static_cast<long>(static_cast<uint32_t>(start + static_cast<uint32_t>(microseconds / 1000)));
}

}  // namespace

uint32_t web_clock() { return TSSGetTime(); }

WebTransfer::WebTransfer(std::string host, std::string proxy, CURLSH *share, CURLM *multi)
    : host_(std::move(host)), proxy_(std::move(proxy)), share_(share), multi_(multi) {
    easy_ = curl_easy_init();
    base_url_ = host_.find("://") != std::string::npos ? host_ : "http://" + host_;
    if (base_url_.empty() || base_url_.back() != '/') base_url_ += '/';
}

WebTransfer::~WebTransfer() {
    stop_transfer();
    auto user = socket_last_users().find(last_socket_);
    if (user != socket_last_users().end() && user->second == this) socket_last_users().erase(user);
    if (easy_ != nullptr) curl_easy_cleanup(easy_);
    curl_slist_free_all(header_list_);
}

void WebTransfer::reset_response() {
    header_blocks_.clear();
    body_blocks_.clear();
    header_bytes_ = body_bytes_ = 0;
    status_code_ = 0;
    header_complete_ = false;
    interim_ = false;
    finished_ = false;
    result_ = CURLE_OK;
    error_buffer_[0] = '\0';
    sent_.clear();
    body_sent_ = 0;
    header_sent_ = false;
    last_send_stamp_ = 0;
}

void WebTransfer::stop_transfer() {
    if (!running_) return;
    // A transfer that ended well leaves its connection in the pool (an
    // unfinished one is closed by the removal).
    if (finished_ && result_ == CURLE_OK) {
        curl_socket_t socket = CURL_SOCKET_BAD;
        if (curl_easy_getinfo(easy_, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK && socket != CURL_SOCKET_BAD) {
            last_socket_ = socket;
            socket_last_users()[socket] = this;
        }
    }
    curl_multi_remove_handle(multi_, easy_);
    running_ = false;
}

// The socket is shut down rather than closed: libcurl still owns the
// descriptor, finds the connection dead when it next looks at its pool,
// and closes it itself.
void WebTransfer::close_kept_connection() {
    stop_transfer();
    auto user = socket_last_users().find(last_socket_);
    if (user != socket_last_users().end() && user->second == this) {
        ::shutdown(last_socket_, SHUT_RDWR);
        socket_last_users().erase(user);
    }
    last_socket_ = CURL_SOCKET_BAD;
}

int WebTransfer::on_close_socket(void *, curl_socket_t socket) {
    socket_last_users().erase(socket);
    return ::close(socket);
}

void WebTransfer::collect_finished() {
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        WebTransfer *owner = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
        if (owner == nullptr) continue;
        owner->finished_ = true;
        owner->result_ = message->data.result;
        owner->stop_transfer();
    }
}

// A receive begins with the wait: its transfer is past sending and waits
// for the server, so a first perform would only find the socket empty
// (libcurl returns at once when it has something to do).
template <typename Done>
int WebTransfer::pump(Done done, int limit_ms, Start start, std::string *error) {
    bool wait_first = start == Start::WAIT;
    for (;;) {
        if (done()) return 0;
        if (finished_) {
            if (result_ == CURLE_OK) return 0;
            *error = error_buffer_[0] != '\0' ? error_buffer_ : curl_easy_strerror(result_);
            return STATUS_FAILED;
        }
        if (!running_) {
            *error = "no request is in progress";
            return STATUS_FAILED;
        }
        if (web_cancel_requested) {
            stop_transfer();
            *error = "the operation was cancelled";
            return STATUS_CANCELLED;
        }
        uint32_t elapsed = web_clock() - started_;
        int wait = POLL_STEP_MS;
        if (limit_ms > 0) {
            if (elapsed >= static_cast<uint32_t>(limit_ms)) {
                stop_transfer();
                *error = "timed out after " + std::to_string(limit_ms) + " ms";
                return STATUS_TIMED_OUT;
            }
            wait = std::min<int>(wait, static_cast<int>(limit_ms - elapsed));
        }
        if (wait_first) {
            wait_first = false;
            curl_multi_poll(multi_, nullptr, 0, wait, nullptr);
            continue;
        }
        int still_running = 0;
        curl_multi_perform(multi_, &still_running);
        collect_finished();
        if (done() || finished_) continue;
        curl_multi_poll(multi_, nullptr, 0, wait, nullptr);
    }
}

// The options every request of this record shares: set once, and again
// only after a reset.
void WebTransfer::set_fixed_options() {
    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy_, CURLOPT_HTTP_TRANSFER_DECODING, 0L);
    curl_easy_setopt(easy_, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy_, CURLOPT_SHARE, share_);
    curl_easy_setopt(easy_, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer_);
    curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETFUNCTION, on_close_socket);
    curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETDATA, nullptr);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_DEBUGFUNCTION, on_debug);
    curl_easy_setopt(easy_, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(easy_, CURLOPT_VERBOSE, 1L);
    if (!proxy_.empty()) curl_easy_setopt(easy_, CURLOPT_PROXY, proxy_.c_str());
}

// The easy handle keeps its options from one request to the next, so only
// what differs from the previous request is set again. A change of method
// (or of a body's presence) starts over from a reset handle: libcurl keeps
// the method in several options that influence one another, and a fresh
// handle is the one state whose result is certain. The URL, the target,
// the version, the header lines, the time-out and the local address are
// plain values that replace their predecessors.
bool WebTransfer::start_transfer(const RequestSettings &settings, std::string *error) {
    if (!parse_request_text(settings.request, &request_)) {
        *error = "the request has no method and target";
        return false;
    }
    const RequestText &request = request_;
    bool with_body = !request.body.empty() || request.method == "POST";
    if (!applied_.valid || applied_.method != request.method || applied_.with_body != with_body) {
        curl_easy_reset(easy_);
        applied_ = AppliedOptions{};
        set_fixed_options();
        if (request.method == "HEAD") {
            curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
        } else if (with_body) {
            if (request.method != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        } else if (request.method != "GET") {
            curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        applied_.valid = true;
        applied_.method = request.method;
        applied_.with_body = with_body;
    }
    method_ = request.method;
    body_ = request.body;
    if (with_body) {
        // POSTFIELDS keeps the pointer, which follows body_ from request to request.
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.data());
    }
    bool absolute = absolute_url(request.target);
    if (!applied_.target_set || applied_.target != request.target) {
        target_ = request.target;
        url_ = absolute ? target_ : base_url_;
        curl_easy_setopt(easy_, CURLOPT_REQUEST_TARGET, absolute ? nullptr : target_.c_str());
        curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
        applied_.target = request.target;
        applied_.target_set = true;
    }
    long version = request.version == "HTTP/1.1" ? CURL_HTTP_VERSION_1_1 : CURL_HTTP_VERSION_1_0;
    if (applied_.version != version) {
        curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, version);
        applied_.version = version;
    }
    bool empty_body = body_.empty();
    if (!applied_.headers_set || applied_.headers != request.headers || applied_.empty_body != empty_body) {
        // The request's own header lines, and nothing of libcurl's that the
        // script did not write (Content-Length of a body excepted).
        curl_slist *list = nullptr;
        for (const std::string &line : request.headers) list = curl_slist_append(list, curl_header_line(line).c_str());
        for (const char *name : {"Host", "Accept", "Expect", "Content-Type"}) {
            if (has_header(request, name)) continue;
            if (std::strcmp(name, "Content-Type") == 0 && empty_body) continue;
            list = curl_slist_append(list, (std::string(name) + ":").c_str());
        }
        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, list);
        curl_slist_free_all(header_list_);
        header_list_ = list;
        applied_.headers = request.headers;
        applied_.empty_body = empty_body;
        applied_.headers_set = true;
    }
    long connect_timeout = settings.timeout_ms > 0 ? static_cast<long>(settings.timeout_ms) : 0L;
    if (applied_.connect_timeout != connect_timeout) {
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout);
        applied_.connect_timeout = connect_timeout;
    }
    std::string interface = settings.local_address.empty() ? "" : "host!" + settings.local_address;
    if (applied_.interface != interface) {
        interface_ = interface;
        curl_easy_setopt(easy_, CURLOPT_INTERFACE, interface_.empty() ? nullptr : interface_.c_str());
        applied_.interface = interface;
    }
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
        *error = "the request could not be started";
        return false;
    }
    running_ = true;
    return true;
}

int WebTransfer::request(const RequestSettings &settings, RequestOutcome *outcome, std::string *error) {
    stop_transfer();
    timeout_ms_ = settings.timeout_ms;
    started_ = web_clock();
    int status = STATUS_FAILED;
    int attempts = 0;
    uint32_t transfer_start = 0;
    for (;;) {
        reset_response();
        ++attempts;
        transfer_start = web_clock();
        if (!start_transfer(settings, error)) break;
        status =
            pump([this] { return header_sent_ && body_sent_ >= body_.size(); }, timeout_ms_, Start::PERFORM, error);
        if (status == 0) break;
        bool retry = finished_ && connect_failure(result_) && !header_sent_ && attempts <= settings.retries;
        if (!retry) break;
        // Wait the retry interval in poll steps, so a cancel still ends it.
        uint32_t wait_start = web_clock();
        while (!web_cancel_requested && web_clock() - wait_start < static_cast<uint32_t>(settings.retry_interval_ms))
            curl_multi_poll(multi_, nullptr, 0, POLL_STEP_MS, nullptr);
        if (web_cancel_requested) break;
    }
    outcome->attempts = attempts;
    outcome->url = url_;
    outcome->sent = sent_;
    if (status != 0) return status;
    curl_off_t lookup = 0, connect = 0, secure = 0, pretransfer = 0;
    long connects = 0;
    curl_easy_getinfo(easy_, CURLINFO_NAMELOOKUP_TIME_T, &lookup);
    curl_easy_getinfo(easy_, CURLINFO_CONNECT_TIME_T, &connect);
    curl_easy_getinfo(easy_, CURLINFO_APPCONNECT_TIME_T, &secure);
    curl_easy_getinfo(easy_, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    curl_easy_getinfo(easy_, CURLINFO_NUM_CONNECTS, &connects);
    if (connects > 0) {
        outcome->connect_start = stamp_after(transfer_start, lookup);
        outcome->connect_end = stamp_after(transfer_start, std::max(connect, secure));
    }
    outcome->first_send = stamp_after(transfer_start, pretransfer);
    outcome->last_send = last_send_stamp_ != 0 ? static_cast<long>(last_send_stamp_) : outcome->first_send;
    return 0;
}

// Receives wait for the player's cancel; the request's time-out and a
// second more is only a backstop for a caller that sends none.
int WebTransfer::receive_limit_ms() const { return timeout_ms_ > 0 ? timeout_ms_ + 1000 : 0; }

int WebTransfer::receive_header(std::string *error) {
    started_ = web_clock();
    int status = pump([this] { return header_complete_; }, receive_limit_ms(), Start::WAIT, error);
    if (status == 0 && !header_complete_) {
        *error = "the connection ended before the response header";
        return STATUS_FAILED;
    }
    return status;
}

int WebTransfer::receive_body(long wanted, std::string *error) {
    started_ = web_clock();
    return pump([this, wanted] { return wanted >= 0 && body_bytes_ >= wanted; }, receive_limit_ms(), Start::WAIT,
                error);
}

bool WebTransfer::header_value(std::string_view name, std::string *value) const {
    for (std::size_t i = 0; i < header_blocks_.size(); ++i) {
        const std::string &line = header_blocks_[i].bytes;
        std::size_t colon = line.find(':');
        if (colon != name.size() || strncasecmp(line.data(), name.data(), name.size()) != 0) continue;
        std::size_t start = line.find_first_not_of(" \t", colon + 1);
        std::size_t end = line.find_last_not_of(" \t\r\n");
        *value = start == std::string::npos || end < start ? "" : line.substr(start, end - start + 1);
        return true;
    }
    return false;
}

namespace {

constexpr std::size_t KEPT_BLOCKS = 32;
constexpr std::size_t KEPT_BLOCK_BYTES = 16384;

}  // namespace

void ReceivedBlocks::clear() {
    if (storage_.size() > KEPT_BLOCKS) storage_.resize(KEPT_BLOCKS);
    for (ReceivedBlock &block : storage_)
        if (block.bytes.capacity() > KEPT_BLOCK_BYTES) std::string().swap(block.bytes);
    count_ = 0;
}

ReceivedBlock &ReceivedBlocks::add(const char *data, std::size_t n) {
    if (count_ == storage_.size()) storage_.emplace_back();
    ReceivedBlock &block = storage_[count_++];
    block.bytes.assign(data, n);
    block.buffer.w[WEB_BUFFER_COUNT] = static_cast<intptr_t>(block.bytes.size());
    block.buffer.w[WEB_BUFFER_BYTES] = reinterpret_cast<intptr_t>(block.bytes.data());
    block.entry.stamp = static_cast<intptr_t>(web_clock());
    block.entry.buffer = reinterpret_cast<intptr_t>(&block.buffer);
    return block;
}

size_t WebTransfer::on_header(char *data, size_t size, size_t count, void *self_address) {
    auto *self = static_cast<WebTransfer *>(self_address);
    std::size_t n = size * count;
    std::string_view line(data, n);
    if (line.substr(0, 5) == "HTTP/") {
        // A new status line: an interim (1xx) header before it is dropped.
        self->header_blocks_.clear();
        self->header_bytes_ = 0;
        self->header_complete_ = false;
        std::size_t space = line.find(' ');
        self->status_code_ =
            space != std::string_view::npos ? std::atol(std::string(line.substr(space + 1, 3)).c_str()) : 0;
        self->interim_ = self->status_code_ >= 100 && self->status_code_ < 200 && self->status_code_ != 101;
    }
    self->header_blocks_.add(data, n);
    self->header_bytes_ += static_cast<long>(n);
    if ((line == "\r\n" || line == "\n") && !self->interim_) self->header_complete_ = true;
    return n;
}

size_t WebTransfer::on_body(char *data, size_t size, size_t count, void *self_address) {
    auto *self = static_cast<WebTransfer *>(self_address);
    std::size_t n = size * count;
    if (n == 0) return 0;
    self->header_complete_ = true;
    self->body_blocks_.add(data, n);
    self->body_bytes_ += static_cast<long>(n);
    return n;
}

int WebTransfer::on_debug(CURL *, curl_infotype type, char *data, size_t size, void *self_address) {
    auto *self = static_cast<WebTransfer *>(self_address);
    if (type == CURLINFO_HEADER_OUT) {
        self->sent_.append(data, size);
        self->header_sent_ = true;
        self->last_send_stamp_ = web_clock();
    } else if (type == CURLINFO_DATA_OUT) {
        self->sent_.append(data, size);
        self->body_sent_ += size;
        self->last_send_stamp_ = web_clock();
    }
    return 0;
}
