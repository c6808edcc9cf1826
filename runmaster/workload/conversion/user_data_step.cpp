// Step G of the suite conversion: the user data records, written as
// per-user assignments of levels, task counts, seeds, environment strings
// and VU environment variables. A record whose target has no users is
// written commented out.
#include <map>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/workload/conversion/conversion_state.h"
#include "runmaster/workload/conversion/conversion_steps.h"
#include "runmaster/workload/conversion/wdl_output.h"
#include "runmaster/workload/suite/suite_file.h"

namespace {
// The tables are indexed by the number stored in the record, so their order is part of the file
// format and must not be sorted. The seed flags start at 1 in the file: 2 gives kSeedFlags[1],
// "TI".
const char *const kLogLevels[] = {"OFF", "TIMEOUT", "ERROR", "ALL"};
const char *const kRecordLevels[] = {"MINIMAL", "COMMAND", "ALL", "TIMER", "FAILURE"};
const char *const kSeedFlags[] = {"tI", "TI", "Ti", "ti"};

// Holds what the assignments of one record have in common, so that a target without users gets "#"
// in front of its lines.
struct RecordWriter {
    std::string prefix;  // "#" when the target has no users
    std::string target;
    void text(const char *operand, const char *value) const {
        wdl_write("%sASSIGN %s TO users: %s := \"%s\"\n", prefix.c_str(), operand, target.c_str(), value);
    }
    void number(const char *operand, int value) const {
        wdl_write("%sASSIGN %s TO users: %s := %s\n", prefix.c_str(), operand, target.c_str(),
                  wdl_number(value).c_str());
    }
};
}  // namespace

// Walks records of varying length: a fixed head, then the environment strings, then the VU entries
// where the file has them. The position must pass over each part even when the lines are commented
// out, since the next record starts where this one ends. Group sizes and names are read from the
// conversion state, so distribute_users() has to run first.
void write_user_data() {
    const ConversionState &state = conversion();
    const SuiteFile &suite = suite_file();
    const long offset = suite.header.user_data_offset.get();
    if (offset == 0) return;
    const SuiteSection section = read_section(offset, 0, "user data section");
    if (section.type != kUserDataSectionType) master_fatal_user(94, section.type);
    if (section.count == 0) return;
    const bool env_counts = suite.switches.ip_aliasing_and_env_counts;
    // Files without the switch have a different head length and no VU entries after the strings.
    const long long head_length = static_cast<long long>(env_counts ? kUserDataHead : kUserDataHeadOld);
    std::string saved_all;
    std::map<int, std::string> saved_group;
    wdl_write("\n");
    long long at = section.first_record;
    for (int n = 0; n < section.count; ++n) {
        check_suite_range(at, head_length, "user data record");
        // The record starts zeroed because just head_length bytes are copied into it; fields
        // beyond a shorter head then read as 0.
        UserDataRecord r{};
        std::memcpy(static_cast<void *>(&r), suite.bytes.data() + at, static_cast<std::size_t>(head_length));
        const int group_number = r.GroupNumber.get(), user = r.UserNum.get();
        RecordWriter out;
        if (group_number == -1) {
            out.target = "ALL";
        } else {
            if (group_number < 0 || group_number >= static_cast<int>(state.groups.size()))
                master_fatal_user(90, group_number, static_cast<int>(state.groups.size()));
            const SuiteGroup &group = state.groups[group_number];
            // The suite's own size of a fixed group bounds the member
            // number; a percentage group's size is known only after the
            // distribution, which decides whether the lines are live.
            const int bound = group.percentage_group()  ? 0x7fffffff
                              : group.suite_users == -1 ? static_cast<int>(group.computers.size())
                                                        : group.suite_users;
            // User 0 means the whole group, and members count from 1. With a suite size of 5, user
            // 6 is fatal; user 4 passes, but is commented out below if the group ended up with 3
            // users.
            if (user < 0 || user > bound) master_fatal_user(91, user, group.suite_name.c_str(), bound);
            out.target = user == 0 ? group.wdl_name : group.wdl_name + "[" + std::to_string(user) + "]";
            // The first test is needed for user 0 of an empty group, where 0 < 0 would leave the
            // line live.
            if (group.num_users <= 0 || group.num_users < user) out.prefix = "#";
        }
        if (suite.switches.user_data_levels) {
            const int log = r.LogLevel.get(), record = r.RecordLevel.get();
            // -1 marks a level that is not set, and no line is written for it.
            if (log != -1) {
                if (log < 0 || log > 3) master_fatal_user(92, log);
                out.text("Log_level", kLogLevels[log]);
            }
            if (record != -1) {
                if (record < 0 || record > 4) master_fatal_user(93, record);
                out.text("Record_level", kRecordLevels[record]);
            }
        }
        if (r.StartTasks.get() != -1) out.number("start_tasks", r.StartTasks.get());
        if (r.TaskLimits.get() != -1) out.number("tasklimits", r.TaskLimits.get());
        if (r.Seed.get() != -1) out.number("rand_seeds", r.Seed.get());
        const int flags = r.SeedFlags.get();
        // Both 0 and -1 mean that no seed flags are set.
        if (flags != 0 && flags != -1) {
            if (flags < 1 || flags > 4) master_fatal_user(95, flags);
            out.text("rand_flags", kSeedFlags[flags - 1]);
        }
        at += head_length;
        const int env_count = checked_count(r.NumEnvStrings.get(), "user data environment strings");
        std::string env_line;
        for (int e = 0; e < env_count; ++e) {
            // The call also moves the position past the text, so the strings must be read in file
            // order.
            const std::string_view text = suite_text(at, "user data environment string", &at);
            // This adds a backslash and a "t", not a tab character. It is joined on outside
            // wdl_literal(), which gets just the string itself.
            if (e > 0) env_line += "\\t";
            env_line += wdl_literal(text, "environment string");
        }
        if (env_count > 0)
            wdl_write("%sASSIGN environment TO users: %s := \"%s\"\n", out.prefix.c_str(), out.target.c_str(),
                      env_line.c_str());
        if (!env_counts) continue;
        const int vu_count = checked_count(r.NumVUEnvStrings.get(), "user data VU environment variables");
        // The long long factor keeps the product from overflowing: 300000000 entries would need
        // 2400000000 bytes, more than an int holds.
        check_suite_range(at, 8LL * vu_count, "user data VU environment variables");
        std::string entries;
        for (int e = 0; e < vu_count; ++e) {
            const VuEnvEntry entry = suite_record<VuEnvEntry>(at, "user data VU environment variable");
            at += static_cast<long long>(sizeof(VuEnvEntry));
            char text[32];
            // Two letters, "=", up to 11 characters of number and the closing null make 15 at
            // most, well within the buffer.
            std::snprintf(text, sizeof text, "%c%c=%d", entry.letters[0], entry.letters[1], entry.value.get());
            if (e > 0) entries += ',';
            entries += text;
        }
        if (vu_count > 0) {
            std::string list;
            // The line repeats the wider settings before its own. If an earlier ALL record gave
            // "AB=1" and the group's record "CD=2", a user's "EF=3" is written as
            // "AB=1,CD=2,EF=3". Records that come later in the file are not looked at.
            if (!saved_all.empty()) list += saved_all + ",";
            if (group_number != -1 && !saved_group[group_number].empty()) list += saved_group[group_number] + ",";
            list += entries;
            wdl_write("%sASSIGN VU_env_vars TO users: %s := \"%s\"\n", out.prefix.c_str(), out.target.c_str(),
                      wdl_literal(list, "VU environment variables").c_str());
        }
        // What is saved is the record's own entries, not the joined list, or the ALL part would
        // appear twice in later lines. A record without entries clears the saved text, and a
        // single user's entries are not saved.
        if (group_number == -1)
            saved_all = entries;
        else if (user == 0)
            saved_group[group_number] = entries;
    }
    wdl_write("\n");
}
