// The state of the local merge and of the working directory, shared by the
// files of this module only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace logmerge {

// One of the two merge files ("d00" and "../agentlogfiles/u00").
struct MergeFile {
    uint32_t written = 0;         // bytes so far: the data file's running offset
    std::vector<uint32_t> sizes;  // the user-log file: each merged log's size
    int fd = -1;
    mode_t mode = 0660;
    std::string name;
    char letter;
};

struct MergeState {
    MergeFile data{0, {}, -1, 0660, "d00", 'd'};
    MergeFile log{0, {}, -1, 0660, "../agentlogfiles/u00", 'u'};
    bool opened = false;
    int waited_seconds = 0;  // waits for busy logs, all users together
    bool in_results_dir = false;
    bool in_local_results_dir = false;
    // The users' files whose content is merged: removed only once both
    // merge files are complete on disk.
    std::vector<std::string> merged_user_files;
};

MergeState &merge_state();

}  // namespace logmerge
