// The inside of the VU file table, shared by the file built-ins of this
// module: the entries, the per-user file names and the free-entry search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Entries 0 to 6 are reserved; open searches from entry 7 on.
constexpr std::size_t VU_FILE_RESERVED = 7;

struct VuFileEntry {
    std::FILE *stream = nullptr;
    uint16_t mode = 0;     // VU_FILE_* bits, 0 when free
    char *path = nullptr;  // owned
};

// The table (empty before init_vu_files).
std::vector<VuFileEntry> &vu_file_entries();
bool vu_files_ready();
// The user directory followed by "/" + letter + the three-digit user id.
std::string per_user_file_path(char letter);
// The first free entry from 7 on; the table grows by 12 when there is none.
std::size_t take_free_entry();
// Frees the entry and closes its stream; the result of fclose.
int close_vu_file_entry(std::size_t index);
