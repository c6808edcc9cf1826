// The two current-file slots of the LogFile* calls: each holds nothing, a
// writer, or a loaded log for the copy calls. One lock guards them, since a
// user's signal thread may log while its main thread does.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/evlog/record_codec.h"

namespace evlog {

struct WriterState {
    int fd = -1;
    uint64_t end = 0;      // where the next record goes
    uint32_t inserts = 0;  // computer-log inserts written (the last VT number)
    bool has_suite_start = false;
    uint64_t suite_start_at = 0;  // offset of the suite-start record
    uint32_t child_total = 0;     // bytes of the inserts written after it
};

struct CopyState {
    std::vector<uint8_t> image;  // the file and one 0xFF byte after it
    uint32_t size = 0;           // the file's size
    bool ends_with_marker = false;
    ByteOrder order;
    bool has_current = false;
    uint32_t current_at = 0;
    uint32_t current_size = 0;
    RecordView current;
    bool first_swapped = false;
};

struct FileSlot {
    enum class Kind { None, Writer, Copy } kind = Kind::None;
    WriterState writer;
    CopyState copy;
};

std::mutex &slots_lock();
FileSlot &current_slot();  // call with slots_lock held

// Per-kind halves of LogFileOpen and LogFileClose (slots_lock held).
unsigned short writer_open(FileSlot &slot, const char *path, bool append);
unsigned short writer_close(FileSlot &slot);
unsigned short copy_load(FileSlot &slot, const char *path);
void copy_close(FileSlot &slot);

}  // namespace evlog
