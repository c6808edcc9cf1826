// A user's exit: the termination counts, the error text of an abnormal
// exit, the completion lines and the "Exceeded" end of the run.
#include "runmaster/run/requests/user_exit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/run/launchpipe/launch_pipe.h"
#include "runmaster/run/requests/start_release.h"
#include "runmaster/run/runsegment/run_segment.h"
#include "runmaster/run/startup/termination.h"
#include "runmaster/run/state/run_state.h"
#include "runmaster/workload/symbols/run_parameters.h"

namespace {

// The error text of a local user is at most this long: the rest of a
// larger file is not read.
constexpr off_t kMaxErrorText = 1 << 20;

const char *userlist_name_of(const upshm::Upshm_usr &record, const RunSegment &s) {
    // The name is an offset into the string pool. 0xFFFF means none, and an offset past the pool
    // gives an empty name instead of a read outside it.
    if (record.userlist_name == 0xFFFF || record.userlist_name >= s.offsets.string_pool_bytes) return "";
    return s.string_pool() + record.userlist_name;
}

}  // namespace

// Each part looks ahead to decide on its comma: 0, 0 and 4 left give " Total, Normal". Nothing
// used up gives an empty string.
std::string termination_count_parts(long total_left, long normal_left, long abnormal_left) {
    std::string parts;
    if (total_left <= 0) parts += (normal_left <= 0 || abnormal_left <= 0) ? " Total," : " Total";
    if (normal_left <= 0) parts += abnormal_left <= 0 ? " Normal," : " Normal";
    if (abnormal_left <= 0) parts += " Abnormal";
    return parts;
}

std::string read_user_error_text(const std::string &results_dir, int user_number, int32_t offset) {
    if (offset < 0) return "";
    char path[4200];
    // The number is padded to three digits and grows beyond them: user 7 has e007, user 1234 has
    // e1234.
    std::snprintf(path, sizeof path, "%s/e%03d", results_dir.c_str(), user_number);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return "";
        master_fatal_system(1, 11, path);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) master_fatal_system(1, 12, path);
    // An offset equal to the size is valid and means that no text was written; only one past the
    // end is an internal error.
    if (st.st_size < offset)
        master_fatal_internal(1, 41, path, static_cast<long>(st.st_size), static_cast<long>(offset));
    off_t length = st.st_size - offset;
    if (length > kMaxErrorText) length = kMaxErrorText;
    std::string text(static_cast<size_t>(length), '\0');
    if (length == 0) {
        ::close(fd);
        return "";
    }
    if (::lseek(fd, offset, SEEK_SET) < 0) master_fatal_system(1, 13, path);
    size_t got = 0;
    // A read may bring fewer bytes than asked for, so the loop goes on until the text is full. An
    // interrupted read is repeated. If the file ends early, the resize below cuts off the unfilled
    // zeros.
    while (got < text.size()) {
        ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) master_fatal_system(1, 14, path);
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    text.resize(got);
    ::close(fd);
    return text;
}

void serve_user_exit(int index, bool normal) {
    RunCounters &c = run_counters();
    RunSegment &s = run_segment();
    upshm::Upshm_usr &record = s.usr()[index];
    UserInfo *info = user_info(index);
    if (info) {
        // A user's exit is counted once, whether it reported it or its end
        // was collected first.
        if (info->exit_served) return;
        info->exit_served = true;
    }
    const int user_number = index + 1;
    // Each exit lowers the total and one of the other two counts, so either kind can end the run
    // by itself or through the total.
    c.total_left--;
    std::string error_text;
    if (normal) {
        c.normal_exits++;
        c.normal_left--;
    } else {
        c.abnormal_exits++;
        c.failed_users++;
        c.abnormal_left--;
        const char *results = str_param(StrParam::Results_dir).value;
        // The text is read whatever the verbosity, since launch mode sends it on even when nothing
        // is printed. Without a results directory the current one is used.
        error_text = read_user_error_text(results ? results : ".", user_number, record.error_offset);
    }
    if (master_verbosity('c')) {
        master_verbose("\tUser %d Completed %sormally.\n", user_number, normal ? "N" : "Abn");
        if (info) info->completion_reported = true;
    }
    if (!error_text.empty()) {
        if (master_verbosity('c'))
            master_verbose("\tUser %d fatal error message:\n%s", user_number, error_text.c_str());
        if (master_launch_mode())
            send_launch_user_exit(index, userlist_name_of(record, s),
                                  record.userlist_position == 0xFFFF ? -1 : record.userlist_position,
                                  error_text.c_str());
    }
    // The run goes on only while all three counts are above 0. With a normal count of 3, the third
    // normal exit makes it 0 and falls through to the end of the run.
    if (c.total_left > 0 && c.normal_left > 0 && c.abnormal_left > 0) {
        // check_start_task_progress applies start_group_user_exits_ok itself for an exit, so a
        // normal exit also counts down only when that holds.
        if (master_phase() == PHASE_USERS_STARTING && (normal || start_group_user_exits_ok()))
            check_start_task_progress(index, true);
        return;
    }
    master_print("*** %s User Termination Count(s) Exceeded:%s\n\n", master_program_name(),
                 termination_count_parts(c.total_left, c.normal_left, c.abnormal_left).c_str());
    if (c.normal_exits > 0) master_print("\t%d Normal Termination%s.\n", c.normal_exits, c.normal_exits > 1 ? "s" : "");
    // A single abnormal exit has a message of its own without a number; no line appears when there
    // was none.
    if (c.abnormal_exits == 1)
        master_report(48);
    else if (c.abnormal_exits > 1)
        master_report(47, c.abnormal_exits);
    // A used-up count is a normal end of the run, even when abnormal exits used it up.
    terminate_run(0);
}
