// File access for event logs: the writer's exclusive lock that tells readers
// a log is still being written (EVLOG_BUSY), whole-file loads and full writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace evlog {

// Opens (creating when asked) a log for writing and takes its exclusive lock.
// Status: 0, EVLOG_BUSY when another writer holds it, EVLOG_CANNOT_OPEN.
unsigned short open_for_writing(const char *path, bool create, int &fd);

// Tells whether a writer holds the log: 0 free, EVLOG_BUSY, EVLOG_CANNOT_OPEN.
unsigned short probe_log(const char *path);

// Reads a whole log no writer holds (at most 0xFFFFFFFE bytes) into bytes.
unsigned short load_log_file(const char *path, std::vector<uint8_t> &bytes);

// Reads exactly size bytes at offset; EVLOG_IO_ERROR when fewer are there.
unsigned short read_exactly(int fd, uint64_t offset, uint32_t size, std::vector<uint8_t> &bytes);

unsigned short write_all(int fd, const uint8_t *data, size_t size);
unsigned short write_all_at(int fd, uint64_t offset, const uint8_t *data, size_t size);

}  // namespace evlog
