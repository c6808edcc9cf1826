// Step B of the suite conversion: the group index (create_grp_ptrs) with
// each group's computers, user counts and WDL name, and the sizing of
// computer groups, which forces N_users when they have users.
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/workload/conversion/conversion_state.h"
#include "runmaster/workload/conversion/conversion_steps.h"
#include "runmaster/workload/conversion/wdl_output.h"
#include "runmaster/workload/suite/suite_file.h"
#include "runmaster/workload/suite/wdl_names.h"
#include "runmaster/workload/symbols/run_parameters.h"

namespace {
// Builds the group index from the suite file and settles the size of computer groups. Every group
// is read and checked first, then the computers are prepared, and after that the groups marked
// with -1 users get their size from their computer lists. Their total, when not zero, replaces
// N_users. Bad offsets, computer numbers and names are fatal, while a bad user count is repaired
// with a warning.
constexpr long long kGroupRecordLength = static_cast<long long>(sizeof(GroupRecord));

const char *suite_name() { return suite_file().name.c_str(); }

// Reads one group: a fixed record, then 2 bytes per computer number, then, when the suite has
// per-computer counts, 4 bytes per count. With 3 computers the counts start 6 bytes after the
// numbers.
SuiteGroup read_group(int number) {
    const SuiteFile &suite = suite_file();
    const long long table = suite.header.groups_offset.get();
    const long offset = suite_i32(table + 4LL * number, "group offset table");
    // The record length is taken off the file size, so the whole record must fit; an offset
    // exactly at that limit still passes.
    if (offset < 0 || offset > suite_size() - kGroupRecordLength)
        master_fatal_user(70, suite_name(), number, static_cast<int>(offset));
    SuiteGroup group;
    group.offset = offset;
    group.record = suite_record<GroupRecord>(offset, "group record");
    group.suite_name = std::string(field_text(group.record.name));
    group.type = group.record.type.get();
    group.kind_text = group.type == kComputerGroupType ? "Computer" : "User";
    group.suite_users = group.record.NumUsers.get();
    // Starts as the suite's figure; -1 here is the mark that create_grp_ptrs later replaces with
    // the number of computers.
    group.num_users = group.suite_users;
    group.percentage = group.record.percentage.get();
    const int computer_count = group.record.NumComputers.get();
    if (computer_count < 1) master_fatal_user(71, suite_name(), number, computer_count);
    const long long numbers_at = offset + kGroupRecordLength;
    check_suite_range(numbers_at, 2LL * computer_count, "group computer numbers");
    const int suite_computers = suite.rti.NumComputers.get();
    for (int i = 0; i < computer_count; ++i) {
        const std::uint16_t computer = suite_u16(numbers_at + 2LL * i, "group computer numbers");
        // Numbers are 1-based and 0 is the master's computer, so with 3 suite computers 0 to 3
        // pass and 4 is fatal.
        if (computer > suite_computers) master_fatal_user(72, group.suite_name.c_str(), i, int(computer));
        group.computers.push_back(computer);
    }
    const long long counts_at = numbers_at + 2LL * computer_count;
    if (suite.switches.per_computer_counts) check_suite_range(counts_at, 4LL * computer_count, "group user counts");
    for (int i = 0; i < computer_count; ++i) {
        int count = 1;
        if (suite.switches.per_computer_counts) {
            count = suite_i32(counts_at + 4LL * i, "group user counts");
            if (count < 1) {
                master_warning(72, group.suite_name.c_str(), i, count);
                count = 1;
            }
        }
        // One count is pushed per computer, 1 when the suite holds none, so user_counts and
        // computers stay parallel; print_group relies on that.
        group.user_counts.push_back(count);
    }
    if (!quote_wdl_name(group.suite_name, group.wdl_name)) master_fatal_user(73, group.suite_name.c_str());
    return group;
}

void print_group(int number, const SuiteGroup &group) {
    master_verbose("\tGroup #%d offset = %ld\n", number, group.offset);
    master_verbose("\t\tName = %s\n", group.suite_name.c_str());
    master_verbose("\t\tNumComputers = %d\n", static_cast<int>(group.computers.size()));
    master_verbose("\t\tType = %d\n", group.type);
    master_verbose("\t\tNumUsers = %d\n", group.suite_users);
    // The percentage is held in thousandths: 12500 prints as 12.500, and a negative value means
    // the group has none.
    if (group.percentage < 0)
        master_verbose("\t\tPercentage = NOTUSED\n");
    else
        master_verbose("\t\tPercentage = %d.%03d\n", group.percentage / 1000, group.percentage % 1000);
    master_verbose("\t\tComputers =");
    for (std::size_t i = 0; i < group.computers.size(); ++i) {
        const char end = i + 1 == group.computers.size() ? '\n' : ',';
        if (suite_file().switches.per_computer_counts)
            master_verbose(" %d:%d%c", int(group.computers[i]), group.user_counts[i], end);
        else
            master_verbose(" %d%c", int(group.computers[i]), end);
    }
}
}  // namespace

void create_grp_ptrs() {
    ConversionState &state = conversion();
    const int group_count = suite_file().rti.NumGroups.get();
    // The table itself must lie inside the file before any entry is used.
    check_suite_range(suite_file().header.groups_offset.get(), 4LL * group_count, "group offset table");
    state.groups.clear();
    for (int number = 0; number < group_count; ++number) {
        state.groups.push_back(read_group(number));
        if (master_verbosity('S')) print_group(number, state.groups.back());
    }
    // Has to run before the loop below, which takes group sizes from the computer lists as this
    // call leaves them.
    prepare_computers();
    long long computer_users = 0;
    for (std::size_t number = 0; number < state.groups.size(); ++number) {
        SuiteGroup &group = state.groups[number];
        // Groups with a user count of their own keep it; one marked -1 with 4 computers becomes a
        // group of 4 users.
        if (group.num_users != -1) continue;
        group.num_users = static_cast<int>(group.computers.size());
        master_debug("Computer Group #%d (%s): Setting # users to # computers (%d)\n", int(number),
                     group.suite_name.c_str(), group.num_users);
        computer_users += group.num_users;
    }
    // Without computer users N_users keeps its value and no line is written here.
    if (computer_users != 0) {
        IntParamRecord &n_users = int_param(IntParam::N_users);
        // With no symbol the assignment is skipped, but the line below is still written, from the
        // value the parameter holds.
        if (n_users.symbol != nullptr) assign_int_param(n_users.symbol, static_cast<long>(computer_users), 1);
        wdl_write("N_users := %d\n", int_param(IntParam::N_users).value);
    }
}
