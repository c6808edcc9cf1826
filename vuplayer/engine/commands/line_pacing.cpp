// Line speed and typing pacing of terminal sends.
//
// With a per-character delay d of at most 15 ms the characters go out in
// chunks: the first of max(1, m / (m d + 1)) characters (m = n - 1 gaps),
// then, 1 ms apart, each next chunk is everything left when at most 5 ms
// remain before the deadline (now + m d), else the characters left divided
// by the milliseconds left (at least 1); with "-z" the first size is kept.
// A slower typist (d above 15) sends one character at a time, each wait
// being the time left to the deadline divided by the characters left.
#include "vuplayer/engine/commands/line_pacing.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/vusvc/env_table.h"
#include "platform/vusvc/vusvc.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/diagnostics/player_state.h"
#include "vuplayer/engine/diagnostics/readonly_numbers.h"
#include "vuplayer/engine/timers/timer_thread.h"

namespace {

constexpr BaudRate baud_table[] = {
    {0, 0, 0},     {110, 3, 91},  {300, 7, 33},  {600, 8, 17},  {1200, 9, 8},    {1800, 10, 6},
    {2400, 11, 4}, {4800, 12, 2}, {7200, 21, 1}, {9600, 13, 1}, {19200, 14, -2}, {38400, 15, -4},
};
constexpr int RUN_STATE_SENDING = 7;
constexpr int CHUNKED_DELAY_LIMIT = 15;
constexpr uint32_t LAST_CHUNK_MS = 5;

int baud_variable() {
    for (int n = 0; n < TSS_ENV_COUNT; ++n) {
        const vusvc::EnvVarInfo *info = vusvc::env_var_info(n);
        if (info != nullptr && info->name != nullptr && std::string_view(info->name) == "Baud") return n;
    }
    return -1;
}

int32_t ms_until(uint32_t deadline, uint32_t now) { return static_cast<int32_t>(deadline - now); }

}  // namespace

const BaudRate *find_baud(int baud) {
    for (const BaudRate &row : baud_table)
        if (row.baud == baud) return &row;
    return nullptr;
}

int apply_line_speed(int line_index) {
    const tss_tee_record *tee = tee_data();
    static const int variable = baud_variable();
    int baud = tee->env_int_cells != nullptr && variable >= 0 && line_index >= 0 && line_index < TSS_MAX_LINES
                   ? tee->env_int_cells[line_index * TSS_ENV_COUNT + variable]
                   : 0;
    const BaudRate *row = find_baud(baud);
    if (row == nullptr) program_error(251, baud, line_index + 1);
    return row->char_time_ms;
}

bool paced_write(const char *text, std::size_t n, int d, bool release2, bool no_delay, const TypingIo &io) {
    auto put = [&](std::size_t from, std::size_t count) {
        return count == 0 || io.write(text + from, count) == static_cast<long>(count);
    };
    if (d <= 0 || n == 0) return put(0, n);
    std::size_t m = release2 ? n : n - 1;
    uint32_t deadline = io.now() + static_cast<uint32_t>(m * static_cast<std::size_t>(d));
    std::size_t sent = 0;
    if (d <= CHUNKED_DELAY_LIMIT) {
        std::size_t first = std::max<std::size_t>(1, m / (m * static_cast<std::size_t>(d) + 1));
        std::size_t chunk = first;
        while (sent < n) {
            std::size_t count = std::min(chunk, n - sent);
            if (!put(sent, count)) return false;
            sent += count;
            if (sent >= n) break;
            io.wait_ms(1);
            if (no_delay) continue;
            int32_t left = ms_until(deadline, io.now());
            std::size_t chars_left = n - sent;
            if (left <= static_cast<int32_t>(LAST_CHUNK_MS))
                chunk = chars_left;
            else
                chunk = std::max<std::size_t>(1, chars_left / static_cast<std::size_t>(left));
        }
        return true;
    }
    while (sent < n) {
        if (!put(sent, 1)) return false;
        ++sent;
        if (sent >= n) break;
        int32_t left = ms_until(deadline, io.now());
        int32_t wait = left > 0 ? left / static_cast<int32_t>(n - sent) : 0;
        if (wait >= 1) io.wait_ms(static_cast<uint32_t>(wait));
    }
    return true;
}

void typing_send(int line_index) {
    PlayerState &state = player_state();
    DeviceLine &line = state.lines.at(static_cast<std::size_t>(line_index));
    const char *text = tss_ivget_str(iv::mcommand);
    int n = tss_ivget_int(iv::nkxmit);
    std::size_t length = text != nullptr && n > 0 ? static_cast<std::size_t>(n) : 0;
    TSSRunStateSet(RUN_STATE_SENDING);
    int d = tss_typing_delay();
    tss_ivset_int(iv::fcs_ts, static_cast<int>(TSSGetTime()));
    TypingIo io;
    io.now = [] { return TSSGetTime(); };
    io.wait_ms = [](uint32_t ms) {
        tss_delaycall(ms);
        check_termination();  // a stop ends the user between two chunks
    };
    io.write = [&](const char *data, std::size_t count) -> long {
        if (state.no_device_io) return static_cast<long>(count);
        ssize_t written;
        do written = ::write(line.descriptor, data, count);
        while (written < 0 && errno == EINTR);
        return written;
    };
    if (!paced_write(text, length, d, (state.compat_flags & COMPAT_R2) != 0, state.no_delay, io))
        system_error(30, line_index + 1, line.name.c_str());
    line.chars_sent += static_cast<long>(length);
    tss_ivset_int(iv::lcs_ts, static_cast<int>(TSSGetTime()));
}
