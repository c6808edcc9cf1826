// One connection of the web driver: an easy handle reused for every request
// on the driver's one multi handle, whose connection cache is the driver's
// pool (a new connection to a host with an idle kept-alive connection takes
// that one), and the raw bytes of the current response kept as received
// blocks with their arrival times.
#pragma once

#include <curl/curl.h>

#include <csignal>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "request_text.h"

#include "formats/drivers/driver_abi.h"

// Set by the cancel operation (in a signal handler), read by every wait.
extern volatile std::sig_atomic_t web_cancel_requested;

struct ReceivedBlock {
    std::string bytes;
    web_data_buffer buffer{};
    web_data_block entry{};
};

// The blocks of one part of a response. Clearing keeps the blocks (and
// their byte buffers) for the next response, so a connection that repeats
// its requests allocates nothing per block; what a large response left
// beyond a few small blocks is let go. Blocks never move while they are
// in use: the lists handed to the player point at their entries.
class ReceivedBlocks {
public:
    void clear();
    // A new last block holding these bytes.
    ReceivedBlock &add(const char *data, std::size_t n);
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const ReceivedBlock &operator[](std::size_t i) const { return storage_[i]; }
    const ReceivedBlock &front() const { return storage_.front(); }
    const ReceivedBlock &back() const { return storage_[count_ - 1]; }

private:
    std::deque<ReceivedBlock> storage_;
    std::size_t count_ = 0;
};

// What a request hands back to the player.
struct RequestOutcome {
    int attempts = 0;
    long connect_start = -1;  // run clock ms, -1 when a kept-alive connection served
    long connect_end = -1;
    long first_send = 0;
    long last_send = 0;
    std::string sent;  // the bytes that went out, header and body
    std::string url;
};

struct RequestSettings {
    std::string_view request;  // raw request bytes
    int retries = 0;
    int retry_interval_ms = 0;
    int timeout_ms = 0;
    std::string local_address;  // dotted IPv4, "" for any
};

class WebTransfer {
public:
    WebTransfer(std::string host, std::string proxy, CURLSH *share, CURLM *multi);
    ~WebTransfer();
    WebTransfer(const WebTransfer &) = delete;
    WebTransfer &operator=(const WebTransfer &) = delete;

    // Sends a request (connecting when needed) and returns once it is sent.
    // Non-zero status with the reason in *error on failure.
    int request(const RequestSettings &settings, RequestOutcome *outcome, std::string *error);
    // Waits for the whole response header.
    int receive_header(std::string *error);
    // Waits until `wanted` body bytes are in (-1: the whole body).
    int receive_body(long wanted, std::string *error);

    long status_code() const { return status_code_; }
    // The URL of the last request (valid until the next one).
    const std::string &url() const { return url_; }
    const ReceivedBlocks &header_blocks() const { return header_blocks_; }
    const ReceivedBlocks &body_blocks() const { return body_blocks_; }
    long header_bytes() const { return header_bytes_; }
    long body_bytes() const { return body_bytes_; }
    bool header_complete() const { return header_complete_; }
    // The value of a header of the final response, or false when missing.
    bool header_value(std::string_view name, std::string *value) const;
    // Ends the transfer and closes the kept-alive connection this record
    // used last, unless another record has used it since.
    void close_kept_connection();

private:
    void reset_response();
    void stop_transfer();
    bool start_transfer(const RequestSettings &settings, std::string *error);
    void set_fixed_options();
    // Drives the transfer until done() holds, it ends, the deadline passes
    // or a cancel arrives. 0 when done() holds or the transfer ended well.
    // A request starts by driving libcurl; a receive by waiting for the socket.
    enum class Start { PERFORM, WAIT };
    template <typename Done>
    int pump(Done done, int limit_ms, Start start, std::string *error);
    int receive_limit_ms() const;
    // Marks the transfers of the multi handle that ended (any connection's).
    void collect_finished();

    static size_t on_header(char *data, size_t size, size_t count, void *self);
    static size_t on_body(char *data, size_t size, size_t count, void *self);
    static int on_debug(CURL *, curl_infotype type, char *data, size_t size, void *self);
    static int on_close_socket(void *, curl_socket_t socket);

    std::string host_, proxy_;
    CURLSH *share_ = nullptr;
    CURLM *multi_ = nullptr;
    CURL *easy_ = nullptr;
    curl_socket_t last_socket_ = CURL_SOCKET_BAD;  // the connection of the last finished transfer
    curl_slist *header_list_ = nullptr;
    std::string base_url_;  // the host as a URL ending in "/"
    std::string url_, target_, method_, body_, interface_;
    RequestText request_;  // the current request, split (its buffers kept for the next)

    // What the easy handle was last set to; a value that matches is not set again.
    struct AppliedOptions {
        bool valid = false;  // false: the handle needs a reset and every option
        std::string method;
        bool with_body = false;
        bool target_set = false;
        std::string target;
        long version = -1;
        bool headers_set = false;
        std::vector<std::string> headers;
        bool empty_body = true;
        long connect_timeout = 0;
        std::string interface;
    } applied_;
    bool running_ = false;
    bool finished_ = false;
    CURLcode result_ = CURLE_OK;
    char error_buffer_[CURL_ERROR_SIZE] = {0};
    int timeout_ms_ = 0;
    uint32_t started_ = 0;  // run clock of the current operation's start

    // The request being sent.
    std::string sent_;
    std::size_t body_sent_ = 0;
    bool header_sent_ = false;
    uint32_t last_send_stamp_ = 0;

    // The response.
    ReceivedBlocks header_blocks_, body_blocks_;
    long header_bytes_ = 0, body_bytes_ = 0;
    long status_code_ = 0;
    bool header_complete_ = false;
    bool interim_ = false;
};

// The run clock (ms) the events use.
uint32_t web_clock();
