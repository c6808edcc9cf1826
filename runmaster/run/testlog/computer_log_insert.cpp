// Computer-log inserts: one event per user log of a merged log file, which
// tells the report tools where that user's events lie in the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/evlog/evlog.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/run/testlog/test_log.h"
#include "runmaster/workload/launchfile/launch_settings.h"

namespace {

// The last component of a path written with "/" or "\".
std::string last_component(const char *path) {
    const char *name = path;
    for (const char *p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

}  // namespace

void insert_a_log(const char *agent_name, const char *log_path, int count, const uint32_t *sizes, int host_index) {
    if (!launch_settings().log_events) return;
    agent_name = agent_name != nullptr ? agent_name : "";
    log_path = log_path != nullptr ? log_path : "";
    master_debug("insert_a_log(%s, %s, %d, 0x%0x, %d)\n", agent_name, log_path, count,
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(sizes)), host_index);
    if (count <= 0) {
        master_debug("Insert request ignored -- no user logs\n");
        return;
    }
    if (sizes == nullptr) master_fatal_internal(1, 308, agent_name, log_path, count, 0);
    const std::string name = last_component(log_path);
    int fd = open(log_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            master_debug("No computer log found for %s (%s)\n", agent_name, name.c_str());
            return;
        }
        master_fatal_system(1, 203, agent_name, name.c_str());
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        master_fatal_system(1, 204, agent_name, name.c_str());
    }
    if (info.st_size == 0) {
        master_debug("Empty computer log file found for %s (%s)\n", agent_name, name.c_str());
        close(fd);
        return;
    }
    // The sizes are checked against the file before any insert is written,
    // so that a test log never points past the end of a merged log.
    unsigned long long total = 0;
    for (int i = 0; i < count; ++i) total += sizes[i];
    if (total != static_cast<unsigned long long>(info.st_size)) {
        close(fd);
        errno = 0;
        master_fatal_user(162, agent_name, name.c_str(), static_cast<int>(total), static_cast<int>(info.st_size));
    }
    // The name must be a plain file name; the report tools look it up in
    // their agentlogfiles folder.
    const bool plain_name = name != "." && name != "..";
    uint32_t offset = 0;
    for (int i = 0; i < count; ++i) {
        master_debug("log_insert_agent(): logsz[%d]=%d, offset=%d\n", i, static_cast<int>(sizes[i]),
                     static_cast<int>(offset));
        int code = plain_name ? write_log_event({{"_QMS4", name},
                                                 {"_QMS1", std::to_string(sizes[i])},
                                                 {"_QMS3", "1"},
                                                 {"_QMS5", std::to_string(offset)},
                                                 {"_QMS84", std::to_string(host_index)}},
                                                EVLOG_CLASS_COMPUTER_LOG, EVLOG_TYPE_COMPUTER_LOG_INSERT, 0, 0, nullptr)
                              : 2;
        if (code != 0) {
            close(fd);
            errno = 0;
            int library = plain_name ? static_cast<int>(test_log_library_status()) : EVLOG_BAD_EVENT;
            master_fatal_user(131, name.c_str(), static_cast<int>(sizes[i]), 1, static_cast<int>(offset), host_index,
                              i + 1, library);
        }
        offset += sizes[i];
    }
    master_debug("%d log_insert_agent(%s)'s successful: %d bytes\n", count, agent_name, static_cast<int>(offset));
    close(fd);
}
