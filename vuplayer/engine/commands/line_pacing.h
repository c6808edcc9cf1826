// Terminal line speed and typing pacing: the baud table that gives each
// line its per-character time, and the paced write of a send's characters
// at the line's typing delay, spread evenly up to a deadline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

struct BaudRate {
    int baud;
    int speed_code;
    int char_time_ms;  // negative: that many characters per millisecond
};
// The row of a baud rate, or null when the table has none.
const BaudRate *find_baud(int baud);

// NPI lines: the line's Baud must be in the table (program error 251 with
// the baud and the 1-based line); returns the per-character time.
int apply_line_speed(int line_index);

// What a paced write uses: the clock, a wait, and the write itself (returns
// the bytes written; fewer is a short write).
struct TypingIo {
    std::function<uint32_t()> now;
    std::function<void(uint32_t)> wait_ms;
    std::function<long(const char *, std::size_t)> write;
};

// Writes n characters with d milliseconds per character (see the .cpp for
// the chunk rules). release2: the deadline counts n gaps instead of n - 1.
// Returns false on a short write.
bool paced_write(const char *text, std::size_t n, int d, bool release2, bool no_delay, const TypingIo &io);

// The send of _mcommand (_nkxmit characters) on the line at its typing
// delay: run state 7, _fcs_ts and _lcs_ts, system error 30 on a short
// write; with "-q" nothing is written.
void typing_send(int line_index);
