// Whole reads and writes on a descriptor: short transfers are continued and
// interruptions (EINTR) retried, so a caller sees all bytes or a failure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zr {

// Writes every byte at the descriptor's position. False on a failure, with
// errno from the failing call (EIO when a write made no progress).
bool write_all(int fd, const void *data, std::size_t size);

// The same at a file offset (pwrite); the descriptor's position is untouched.
bool write_all_at(int fd, std::uint64_t offset, const void *data, std::size_t size);

// Reads exactly size bytes from a file offset (pread). False on a failure or
// when the file ends first (errno 0 then).
bool read_exactly_at(int fd, std::uint64_t offset, void *data, std::size_t size);

}  // namespace zr
