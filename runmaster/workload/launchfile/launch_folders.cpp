// Values derived from the launch settings.
#include "runmaster/workload/launchfile/launch_folders.h"

#include <optional>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/workload/launchfile/launch_settings.h"

namespace {

// Derives folders and values from the launch settings. A log folder is built on first request and
// kept until reset_launch_folders, so it should not be asked for before the records that set the
// results directories are read.
constexpr std::size_t kLongestFolder = 260;

std::optional<std::string> attached_dirs[2];
std::optional<std::string> agent_dirs[2];

// The folder name in the parent of the side's results directory.
std::string log_folder(int side, const char *name, int too_long_error) {
    const LaunchSettings &s = launch_settings();
    // With results in "/run/res/" the parent is "/run", and "agentlogfiles" gives
    // "/run/agentlogfiles".
    const std::string &results = side == 1 && s.local_relocation ? s.local_userlogdir_path : s.userlogdir_path;
    std::string folder = parent_directory(results) + "/" + name;
    if (folder.size() > kLongestFolder)
        master_fatal_user(too_long_error, static_cast<int>(folder.size()), static_cast<int>(kLongestFolder),
                          folder.c_str());
    return folder;
}

const std::string &cached_folder(std::optional<std::string> (&cache)[2], int side, const char *name, int too_long_error,
                                 int outside_error) {
    // Checked on every call, even when the folder is already built.
    if (!master_launch_mode()) master_fatal_internal(1, outside_error, side);
    // A side other than 1 uses slot 0, matching log_folder, which treats those sides alike.
    std::optional<std::string> &slot = cache[side == 1 ? 1 : 0];
    if (!slot) slot = log_folder(side, name, too_long_error);
    return *slot;
}

}  // namespace

std::string parent_directory(const std::string &path) {
    std::string p = path;
    if (!p.empty() && (p.back() == '\\' || p.back() == '/')) p.pop_back();
    std::size_t cut = p.find_last_of("\\/");
    if (cut == std::string::npos) return ".";
    // A path directly under the root gives an empty parent: "/res" yields "", and log_folder still
    // forms "/agentlogfiles" from it.
    return p.substr(0, cut);
}

bool resource_monitoring_on() { return launch_settings().acct_update_rate > 0; }

const char *get_datapools_path() {
    if (!master_launch_mode()) master_fatal_internal(1, 207);
    const std::string &path = launch_settings().qms_datapools_path;
    if (path.empty()) master_fatal_internal(1, 208);
    // The pointer refers to the setting's own text and holds until that setting changes.
    return path.c_str();
}

const std::string &attached_logfiles_dir(int side) {
    return cached_folder(attached_dirs, side, "attachedlogfiles", 180, 328);
}

const std::string &agent_logfiles_dir(int side) { return cached_folder(agent_dirs, side, "agentlogfiles", 192, 338); }

void reset_launch_folders() {
    for (auto &d : attached_dirs) d.reset();
    for (auto &d : agent_dirs) d.reset();
}
