// Services numbers of the read-only variables the player reads and sets,
// looked up by name in the compiler's shared numbering table.
#pragma once

#include <string_view>

#include "formats/vu/vu_numberings.h"

// Looks variable names up in the shared name table while compiling, so the constants of namespace
// iv are plain integers at run time and follow the table when its order changes. The linear search
// returns the first index whose name matches exactly, leading underscore included. A name the
// table lacks gives -1 and still compiles.
constexpr int readonly_number(std::string_view name) {
    for (int i = 0; i < READONLY_RUNTIME_COUNT; ++i)
        if (name == READONLY_RUNTIME_NAMES[i]) return i;
    return -1;
}

namespace iv {
inline constexpr int fcs_ts = readonly_number("_fcs_ts");
inline constexpr int lcs_ts = readonly_number("_lcs_ts");
inline constexpr int lineno = readonly_number("_lineno");
inline constexpr int cmdcnt = readonly_number("_cmdcnt");
inline constexpr int uid = readonly_number("_uid");
inline constexpr int ncxmit = readonly_number("_ncxmit");
inline constexpr int ncrecv = readonly_number("_ncrecv");
inline constexpr int nusers = readonly_number("_nusers");
inline constexpr int nkxmit = readonly_number("_nkxmit");
inline constexpr int error = readonly_number("_error");
inline constexpr int total_rows = readonly_number("_total_rows");
inline constexpr int error_type = readonly_number("_error_type");
inline constexpr int command = readonly_number("_command");
inline constexpr int response = readonly_number("_response");
inline constexpr int source_file = readonly_number("_source_file");
inline constexpr int task_file = readonly_number("_task_file");
inline constexpr int mcommand = readonly_number("_mcommand");
inline constexpr int error_text = readonly_number("_error_text");
inline constexpr int column_headers = readonly_number("_column_headers");
inline constexpr int version = readonly_number("_version");
inline constexpr int user_group = readonly_number("_user_group");
inline constexpr int host = readonly_number("_host");
// Four entries are pinned to their expected numbers: a name inserted ahead of _task_file would
// move it from 49 to 50 and stop the build. Code that passes such a number as a literal relies on
// this.
static_assert(task_file == 49 && error == 36 && error_text == 53 && host == 59);
}  // namespace iv
