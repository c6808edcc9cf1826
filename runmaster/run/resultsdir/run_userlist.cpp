// Writing the run user list.
#include "runmaster/run/resultsdir/run_userlist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/run/resultsdir/results_dir.h"

namespace {

// The host name of record i, bounded by its field.
std::string host_name(const upshm::Upshm_hst &host) {
    // The name may fill its field with no ending zero, so the length is limited to the field.
    return std::string(host.name, strnlen(host.name, sizeof host.name));
}

// An offset outside the pool gives an empty name, so such a userlist does not count as a "_" one
// and is still written.
const char *userlist_name(const RunUserListSource &s, const upshm::Upshm_ulst &list) {
    if (s.string_pool == nullptr || list.name_offset < 0 || list.name_offset >= s.string_pool_bytes) return "";
    return s.string_pool + list.name_offset;
}

std::FILE *create_list(const std::string &path) {
    // O_NOFOLLOW refuses a symbolic link at the file name, so the truncation cannot hit a file
    // elsewhere.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0660);
    if (fd < 0) return nullptr;
    std::FILE *out = fdopen(fd, "w");
    // fdopen takes over the descriptor only when it succeeds.
    if (out == nullptr) close(fd);
    return out;
}

}  // namespace

void init_run_userlist(const std::string &results_dir, const RunUserListSource &s) {
    if (!master_launch_mode()) return;
    mkdir(agent_log_dir(results_dir).c_str(), 0750);  // the folder beside the results, when missing
    const std::string path = agent_log_path(results_dir, "run_userlist");
    std::FILE *out = create_list(path);
    if (out == nullptr) master_fatal_system(1, 37, path.c_str());
    std::fprintf(out, "sched_user_group %d\n", s.users);
    int lines = 0;
    for (int u = 0; u < s.userlist_count && s.userlists != nullptr; ++u) {
        const upshm::Upshm_ulst &list = s.userlists[u];
        if (userlist_name(s, list)[0] == '_' || list.start <= 0) continue;
        const char kind = list.kind != 0 ? 'G' : 'V';
        for (int e = 0; e < list.entries; ++e) {
            // Added as long long so that a large start plus e cannot overflow int.
            const long long at = static_cast<long long>(list.start) + e;
            // Positions only rise within a userlist, so the rest of it would lie outside the array
            // too.
            if (s.user_numbers == nullptr || at >= s.user_number_entries) break;
            if (s.user_numbers[at] == 0) continue;
            std::fprintf(out, "%d%c\n", s.user_numbers[at], kind);
            ++lines;
        }
    }
    std::fprintf(out, "computers %d %d\nLocal Computer\n", s.agents + 1, s.accounting_servers);
    // Record 0 is the master, already written as "Local Computer". Two agents and one accounting
    // server give records 1 to 3.
    for (int h = 1; h <= s.agents + s.accounting_servers && s.hosts != nullptr; ++h)
        std::fprintf(out, "%s\n", host_name(s.hosts[h]).c_str());
    // Buffered text may first fail to reach the disk here, so the flush result decides about error
    // 37.
    const bool written = std::fflush(out) == 0;
    std::fclose(out);
    if (!written) master_fatal_system(1, 37, path.c_str());
    // Checked after closing, so the list stays on disk even when the counts differ.
    if (lines != s.users) master_fatal_internal(1, 89, lines, s.users);
}
