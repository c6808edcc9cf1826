// The web driver's entry, "_VuwEntry": one request block per call, its
// operation in word 0 and the parameter block (or cookie array) in word 1.
// Connection handles are small indexes into the driver's connection table.
// Texts and lists the driver hands out are malloc'd and remembered, so that
// the release operation frees only what the driver gave (and each once).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "cookie_jar.h"
#include "web_transfer.h"

namespace {

// The handle table holds this record by unique_ptr, so it keeps its address when the table grows.
// That matters because the player is given raw pointers into it: the URL, the header value and the
// received blocks.
struct DriverConnection {
    DriverConnection(std::string host, std::string proxy, CURLSH *share, CURLM *multi)
        : transfer(std::move(host), std::move(proxy), share, multi) {}
    WebTransfer transfer;
    std::string header_value;  // the last looked-up value (valid until the next call)
};

struct DriverState {
    DriverState() : multi(curl_multi_init()) {}
    // Connections go first: destroying a WebTransfer takes its easy handle off the multi handle,
    // which therefore must still exist.
    ~DriverState() {
        connections.clear();
        curl_multi_cleanup(multi);
    }
    CURLM *multi;
    CookieJar jar;
    std::vector<std::unique_ptr<DriverConnection>> connections;
    // Addresses made by hand_out and not yet released. Pointers into a connection record are not
    // entered here, so do_release ignores them.
    std::unordered_set<void *> handed_out;
};

struct GlobalInit {
    GlobalInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// Built on first use. GlobalInit stands first because curl_global_init has to run before the
// curl_multi_init in DriverState's constructor.
DriverState &state() {
    static GlobalInit once;
    static DriverState driver;
    return driver;
}

void set_error(web_driver_req *req, const char *format, ...) __attribute__((format(printf, 2, 3)));
void set_error(web_driver_req *req, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(req->error_text, sizeof req->error_text, format, args);
    va_end(args);
}

const char *text_at(intptr_t word) { return reinterpret_cast<const char *>(word); }

// Copies data into a malloc'd buffer that do_release will accept. An empty input still asks for at
// least one byte, so null can only mean that memory ran out: an empty block list takes 1 byte, a
// terminated text of 5 characters takes 6.
void *hand_out(const void *data, std::size_t size, bool terminate) {
    void *copy = std::malloc(size + (terminate ? 1 : 0) + (size == 0 ? 1 : 0));
    if (copy == nullptr) return nullptr;
    if (size > 0) std::memcpy(copy, data, size);
    if (terminate) static_cast<char *>(copy)[size] = '\0';
    state().handed_out.insert(copy);
    return copy;
}

// Gives null for a negative handle, one past the table's end, or a slot emptied by
// drop_connection. This is why -1 can be written back as "no connection".
DriverConnection *connection_of(intptr_t handle) {
    std::vector<std::unique_ptr<DriverConnection>> &table = state().connections;
    if (handle < 0 || static_cast<std::size_t>(handle) >= table.size()) return nullptr;
    return table[static_cast<std::size_t>(handle)].get();
}

// Takes the first empty slot before growing the table, so a dropped handle's number comes back
// into use: with slots 0 to 2 and 1 dropped, the new connection is 1; with none dropped it is 3.
// The host must not be null; a null proxy becomes "", which WebTransfer takes as no proxy.
intptr_t add_connection(const char *host, const char *proxy) {
    std::vector<std::unique_ptr<DriverConnection>> &table = state().connections;
    auto made =
        std::make_unique<DriverConnection>(host, proxy != nullptr ? proxy : "", state().jar.share(), state().multi);
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i] == nullptr) {
            table[i] = std::move(made);
            return static_cast<intptr_t>(i);
        }
    }
    table.push_back(std::move(made));
    return static_cast<intptr_t>(table.size() - 1);
}

// Empties the slot without erasing it, because erasing would shift the later indexes that callers
// hold as handles.
void drop_connection(intptr_t handle) {
    if (connection_of(handle) != nullptr) state().connections[static_cast<std::size_t>(handle)].reset();
}

// The local address: the request's word (first octet lowest), else the
// player's ZR_HTTP_IPAddress unless it is 0.0.0.0.
std::string local_address(intptr_t word) {
    uint32_t address = static_cast<uint32_t>(word);
    if (address != 0) {
        char text[16];
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", address & 0xff, (address >> 8) & 0xff, (address >> 16) & 0xff,
                      (address >> 24) & 0xff);
        return text;
    }
    const char *environment = std::getenv("ZR_HTTP_IPAddress");
    if (environment == nullptr || std::strcmp(environment, "0.0.0.0") == 0) return "";
    return environment;
}

// Reuses the connection the handle names, or makes one from the host and proxy, and returns once
// the request is sent; do_header and do_receive then collect the response. Any failed transfer
// drops the connection, even one that served earlier requests, so the next request has to name the
// host again.
int32_t do_request(web_driver_req *req, intptr_t *p) {
    intptr_t handle = p[WEB_P_REQUEST_HANDLE];
    bool made = false;
    if (connection_of(handle) == nullptr) {
        if (text_at(p[WEB_P_HOST]) == nullptr) {
            set_error(req, "no server is given for the request");
            p[WEB_P_REQUEST_HANDLE] = -1;
            return 1;
        }
        handle = add_connection(text_at(p[WEB_P_HOST]), text_at(p[WEB_P_PROXY]));
        made = true;
    }
    (void)made;
    DriverConnection *connection = connection_of(handle);
    RequestSettings settings;
    const char *bytes = text_at(p[WEB_P_REQUEST]);
    std::size_t length = p[WEB_P_REQUEST_LENGTH] > 0 ? static_cast<std::size_t>(p[WEB_P_REQUEST_LENGTH]) : 0;
    settings.request = std::string_view(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
    settings.retries = p[WEB_P_RETRIES] > 0 ? static_cast<int>(p[WEB_P_RETRIES]) : 0;
    settings.retry_interval_ms = p[WEB_P_RETRY_INTERVAL] > 0 ? static_cast<int>(p[WEB_P_RETRY_INTERVAL]) : 0;
    settings.timeout_ms = p[WEB_P_TIMEOUT] > 0 ? static_cast<int>(p[WEB_P_TIMEOUT]) : 0;
    settings.local_address = local_address(p[WEB_P_LOCAL_ADDRESS]);
    RequestOutcome outcome;
    std::string error;
    int status = connection->transfer.request(settings, &outcome, &error);
    // This word goes in as the retries allowed and comes out as the attempts made: 2 retries that
    // all fail to connect give 3. A caller that reuses its parameter block must set it afresh.
    p[WEB_P_RETRIES] = outcome.attempts;
    if (status != 0) {
        // The record goes away, so the URL goes out as a copy of its own.
        p[WEB_P_REFERENCE_URI] = reinterpret_cast<intptr_t>(hand_out(outcome.url.data(), outcome.url.size(), true));
        set_error(req, "%s", error.c_str());
        drop_connection(handle);
        p[WEB_P_REQUEST_HANDLE] = -1;
        return status;
    }
    // The URL stays in the connection record until its next request; the
    // release operation leaves alone what it did not hand out.
    p[WEB_P_REFERENCE_URI] = reinterpret_cast<intptr_t>(connection->transfer.url().c_str());
    // The bytes sent are the caller's own as long as libcurl sent them as
    // written; the request word then keeps pointing at them.
    if (!outcome.sent.empty() && outcome.sent != settings.request) {
        // Replaces the caller's pointer with a copy for the release operation; the length leaves
        // out the added terminator.
        p[WEB_P_REQUEST] = reinterpret_cast<intptr_t>(hand_out(outcome.sent.data(), outcome.sent.size(), true));
        p[WEB_P_REQUEST_LENGTH] = static_cast<intptr_t>(outcome.sent.size());
    }
    p[WEB_P_CONNECT_START] = outcome.connect_start;
    p[WEB_P_CONNECT_END] = outcome.connect_end;
    p[WEB_P_FIRST_SEND] = outcome.first_send;
    p[WEB_P_LAST_SEND] = outcome.last_send;
    p[WEB_P_REQUEST_HANDLE] = handle;
    return 0;
}

DriverConnection *required_connection(web_driver_req *req, intptr_t *p) {
    DriverConnection *connection = connection_of(p[WEB_P_HANDLE]);
    if (connection == nullptr) set_error(req, "there is no connection %ld", static_cast<long>(p[WEB_P_HANDLE]));
    return connection;
}

// Waits for the header and reports it. Unlike do_request, a failure here keeps the connection in
// the table and leaves the output words as they were.
int32_t do_header(web_driver_req *req, intptr_t *p) {
    DriverConnection *connection = required_connection(req, p);
    if (connection == nullptr) return 1;
    std::string error;
    WebTransfer &transfer = connection->transfer;
    int status = transfer.receive_header(&error);
    if (status != 0) {
        set_error(req, "%s", error.c_str());
        return status;
    }
    p[WEB_P_STATUS] = transfer.status_code();
    p[WEB_P_HEADER_BYTES] = transfer.header_bytes();
    const ReceivedBlocks &blocks = transfer.header_blocks();
    p[WEB_P_FIRST_RECEIVE] = blocks.empty() ? 0 : blocks.front().entry.stamp;
    p[WEB_P_LAST_RECEIVE] = blocks.empty() ? 0 : blocks.back().entry.stamp;
    return 0;
}

int32_t do_header_info(web_driver_req *req, intptr_t *p) {
    DriverConnection *connection = required_connection(req, p);
    if (connection == nullptr) return 1;
    // A lookup does not wait, so a header operation (or a receive that brought the header in) must
    // come first.
    if (!connection->transfer.header_complete()) {
        set_error(req, "no response header has been received");
        return 1;
    }
    const char *name = text_at(p[WEB_P_HEADER_NAME]);
    bool found = connection->transfer.header_value(name != nullptr ? name : "", &connection->header_value);
    // A missing header gives 0 with a successful status, while a header with an empty value gives
    // a pointer to "".
    p[WEB_P_HEADER_VALUE] = found ? reinterpret_cast<intptr_t>(connection->header_value.c_str()) : 0;
    return 0;
}

// Fills in the list even when the wait fails, so the player still gets the blocks that arrived
// before a time-out or cancel.
int32_t do_receive(web_driver_req *req, intptr_t *p) {
    DriverConnection *connection = required_connection(req, p);
    if (connection == nullptr) return 1;
    WebTransfer &transfer = connection->transfer;
    std::string error;
    // The count is measured from the start of the body, not from the previous call. Asking for
    // 1000 when blocks of 700 and 600 arrive reports 1300, and asking for 1000 again returns at
    // once.
    int status = transfer.receive_body(p[WEB_P_WANTED] < 0 ? -1 : static_cast<long>(p[WEB_P_WANTED]), &error);
    if (status != 0) set_error(req, "%s", error.c_str());
    const ReceivedBlocks &head = transfer.header_blocks();
    const ReceivedBlocks &body = transfer.body_blocks();
    std::vector<const web_data_block *> list;
    list.reserve(head.size() + body.size());
    for (std::size_t i = 0; i < head.size(); ++i) list.push_back(&head[i].entry);
    for (std::size_t i = 0; i < body.size(); ++i) list.push_back(&body[i].entry);
    p[WEB_P_WANTED] = transfer.body_bytes();
    // Only the array of pointers is the caller's to release. The blocks belong to the connection
    // and last until its next request or its removal.
    p[WEB_P_BLOCKS] = reinterpret_cast<intptr_t>(hand_out(list.data(), list.size() * sizeof list[0], false));
    // An index, not a count: 4 header blocks and 2 body blocks give 5, and an empty list gives -1.
    p[WEB_P_LAST_BLOCK] = static_cast<intptr_t>(list.size()) - 1;
    p[WEB_P_HEADER_BLOCKS] = static_cast<intptr_t>(head.size());
    return status;
}

int32_t do_release(intptr_t *p) {
    void *buffer = reinterpret_cast<void *>(p[WEB_P_RELEASE]);
    // Erasing from the set decides whether to free, so a second release of the same address does
    // nothing and still returns 0.
    if (buffer != nullptr && state().handed_out.erase(buffer) == 1) std::free(buffer);
    return 0;
}

int32_t do_cookie(int op, const intptr_t *c) {
    CookieJar &jar = state().jar;
    const char *name = text_at(c[WEB_COOKIE_NAME]);
    if (op == WEB_OP_EXPIRE_COOKIE) {
        jar.expire(name, text_at(c[WEB_COOKIE_DOMAIN]), text_at(c[WEB_COOKIE_PATH]));
    } else if (c[WEB_COOKIE_VALUE] == 0 && c[WEB_COOKIE_DOMAIN] == 0) {
        jar.add_cache(name);
    } else {
        jar.set(name, text_at(c[WEB_COOKIE_VALUE]), text_at(c[WEB_COOKIE_DOMAIN]), text_at(c[WEB_COOKIE_PATH]),
                text_at(c[WEB_COOKIE_EXPIRES]));
    }
    return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t _VuwEntry(void *block) {
    auto *req = static_cast<web_driver_req *>(block);
    intptr_t op = req->w[WEB_W_OP];
    // Comes before all else because a signal handler may not allocate, format text or trigger the
    // first construction of the driver state. It also leaves the error text of the interrupted
    // operation alone.
    if (op == WEB_OP_CANCEL) {
        // Runs in the player's alarm handler: only the flag.
        web_cancel_requested = 1;
        return 0;
    }
    req->error_text[0] = '\0';
    auto *p = reinterpret_cast<intptr_t *>(req->w[WEB_W_PARAMS]);
    if (p == nullptr) {
        set_error(req, "operation %ld has no parameters", static_cast<long>(op));
        return 1;
    }
    // Only the operations that wait clear the flag; otherwise a cancel that came after the
    // previous wait had ended would stop this one at once.
    if (op == WEB_OP_REQUEST || op == WEB_OP_HEADER || op == WEB_OP_RECEIVE) web_cancel_requested = 0;
    switch (op) {
    case WEB_OP_REQUEST: return do_request(req, p);
    case WEB_OP_HEADER: return do_header(req, p);
    case WEB_OP_HEADER_INFO: return do_header_info(req, p);
    case WEB_OP_RECEIVE: return do_receive(req, p);
    case WEB_OP_DISCONNECT:
        // Dropping the record alone would leave its idle connection in the shared pool for other
        // records to reuse, so the socket is shut down first. A handle without a connection is no
        // error here.
        if (DriverConnection *connection = connection_of(p[WEB_P_HANDLE])) connection->transfer.close_kept_connection();
        drop_connection(p[WEB_P_HANDLE]);
        return 0;
    case WEB_OP_RELEASE: return do_release(p);
    case WEB_OP_SET_COOKIE:
    case WEB_OP_EXPIRE_COOKIE: return do_cookie(static_cast<int>(op), p);
    default: set_error(req, "unknown operation %ld", static_cast<long>(op)); return 1;
    }
}
