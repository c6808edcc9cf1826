// The block list of operation 4 holds the header blocks first and then the
// body blocks; the player keeps the count of body bytes it has handed to the
// script and copies from there on.
#include "vuplayer/emulations/web/web_receive.h"

#include <string_view>

#include "platform/vusvc/vusvc.h"
#include "formats/vu/vocabulary.h"
#include "vuplayer/emulations/transport/tcp_readonly.h"
#include "vuplayer/emulations/web/web_driver_calls.h"
#include "vuplayer/engine/commands/command_bookkeeping.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/diagnostics/player_state.h"

namespace {

// Fetches the driver's block list into a connection and copies out of it, with fetch_blocks as the
// common path. web_receive leaves the list on the connection, so a later call can be served from
// it without the driver, and advances total_read. The header and whole-response readers fetch
// afresh, release the list and leave total_read alone. The control bits come from the environment
// cells instead, at an index looked up by name at compile time.
constexpr int env_number(std::string_view name) {
    for (const EnvironmentEntry &entry : ENVIRONMENT_TABLE)
        if (name == entry.name) return env_services_number(entry.number);
    return -1;
}
constexpr int HTTP_CONTROL = env_number("Http_control");
// An unknown name gives -1, which would address a cell outside the line's own row.
static_assert(HTTP_CONTROL >= 0);

// The view points into driver memory and is valid until the list is released. For an empty block
// the stamp is left untouched.
std::string_view block_bytes(const web_data_block *entry, uint32_t *stamp) {
    if (entry == nullptr || entry->buffer == 0) return {};
    auto *buffer = reinterpret_cast<const web_data_buffer *>(entry->buffer);
    const char *bytes = reinterpret_cast<const char *>(buffer->w[WEB_BUFFER_BYTES]);
    if (bytes == nullptr || buffer->w[WEB_BUFFER_COUNT] <= 0) return {};
    *stamp = static_cast<uint32_t>(entry->stamp);
    return {bytes, static_cast<std::size_t>(buffer->w[WEB_BUFFER_COUNT])};
}

enum class Wait { NONE, TIMED, HELD };

// Operation 4 for `total` body bytes in all (-1 every byte).
int32_t fetch_blocks(WebConnection &c, long total, Wait wait) {
    // The old list must be released first, since its pointer is overwritten below.
    release_web_data(c);
    web_request_params &p = web_params();
    p.p[WEB_P_HANDLE] = c.handle;
    // This word goes both ways: the total wanted on the way in, the total available on the way
    // out.
    p.p[WEB_P_WANTED] = total;
    int32_t status = wait == Wait::HELD ? call_web_driver_held(c.line, WEB_OP_RECEIVE)
                                        : call_web_driver(c.line, WEB_OP_RECEIVE, wait == Wait::TIMED, c.handle);
    c.available = static_cast<long>(p.p[WEB_P_WANTED]);
    c.data = reinterpret_cast<web_data_block **>(p.p[WEB_P_BLOCKS]);
    c.last_block = c.data != nullptr ? static_cast<long>(p.p[WEB_P_LAST_BLOCK]) : -1;
    c.header_blocks = static_cast<long>(p.p[WEB_P_HEADER_BLOCKS]);
    return status;
}

void set_now(int number) { tss_ivset_int(number, static_cast<int>(TSSGetTime())); }

}  // namespace

// Clearing the pointer makes a second release harmless. The available count stays, and web_receive
// uses it to tell whether a fetch can wait.
void release_web_data(WebConnection &c) {
    if (c.data != nullptr) release_web_buffer(c.line, reinterpret_cast<intptr_t>(c.data));
    c.data = nullptr;
    c.last_block = -1;
}

// A negative wanted takes every byte. On a driver error the result is -6 with the error text, yet
// bytes that did arrive are still appended. With 100 bytes read, 50 wanted and 120 available, it
// fetches for a total of 150; if 120 is still the count, the script gets 20.
int web_receive(WebConnection &c, long wanted, std::string *bytes, std::string *driver_text, bool timed) {
    int result = 0;
    bool all = wanted < 0;
    if (c.data == nullptr || all || c.total_read + wanted > c.available) {
        // Bytes the driver reported at the last fetch (the header's, say)
        // come back at once: that receive cannot wait, so it arms no alarm.
        bool held = !all && c.available >= 0 && c.total_read + wanted <= c.available;
        Wait wait = !timed ? Wait::NONE : held ? Wait::HELD : Wait::TIMED;
        int32_t status = fetch_blocks(c, all ? -1 : c.total_read + wanted, wait);
        if (status != 0) {
            result = -6;
            *driver_text = web_error_text();
        }
        if (c.available < c.total_read) program_error(164, current_command_name(), c.available, c.total_read);
    }
    // With no block to take a stamp from, both times become the current time.
    if (c.available <= c.total_read || c.data == nullptr) {
        set_now(tcpiv::fcr_ts);
        set_now(tcpiv::lcr_ts);
        return result;
    }
    long want = all ? c.available - c.total_read : std::min(wanted, c.available - c.total_read);
    long offset = 0;  // body bytes before the current block
    bool first = true;
    for (long i = c.header_blocks; i <= c.last_block && want > 0; ++i) {
        uint32_t stamp = 0;
        std::string_view piece = block_bytes(c.data[i], &stamp);
        long end = offset + static_cast<long>(piece.size());
        if (end > c.total_read) {
            // With 100 bytes already read and body blocks of 80 and 60, the first block is skipped
            // and the second is copied from its byte 20. The next block then starts exactly at
            // total_read.
            long from = c.total_read - offset;
            long take = std::min<long>(want, static_cast<long>(piece.size()) - from);
            bytes->append(piece.data() + from, static_cast<std::size_t>(take));
            c.total_read += take;
            want -= take;
            if (first) tss_ivset_int(tcpiv::fcr_ts, static_cast<int>(stamp));
            first = false;
            tss_ivset_int(tcpiv::lcr_ts, static_cast<int>(stamp));
        }
        offset = end;
    }
    return result;
}

// Asking for the total already read requests no further body bytes. A failed fetch gives an empty
// text.
std::string web_header_text(WebConnection &c) {
    std::string text;
    text.reserve(1024);
    if (fetch_blocks(c, c.total_read, Wait::NONE) == 0 && c.data != nullptr) {
        for (long i = 0; i < c.header_blocks && i <= c.last_block; ++i) {
            uint32_t stamp = 0;
            std::string_view piece = block_bytes(c.data[i], &stamp);
            text.append(piece.data(), piece.size());
        }
    }
    release_web_data(c);
    return text;
}

std::string web_received_bytes(WebConnection &c) {
    std::string text;
    if (fetch_blocks(c, c.total_read, Wait::NONE) == 0 && c.data != nullptr) {
        for (long i = 0; i <= c.last_block; ++i) {
            uint32_t stamp = 0;
            std::string_view piece = block_bytes(c.data[i], &stamp);
            text.append(piece.data(), piece.size());
        }
    }
    release_web_data(c);
    return text;
}

int http_control_bits() {
    const tss_tee_record *tee = tee_data();
    int line = player_state().current_line - 1;
    if (line < 0 || line >= TSS_MAX_LINES || tee->env_int_cells == nullptr) return 0;
    return tee->env_int_cells[line * TSS_ENV_COUNT + HTTP_CONTROL];
}
