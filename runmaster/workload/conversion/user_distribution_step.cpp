// Step C of the suite conversion: the users of the percentage groups (the
// largest-remainder distribution of what the fixed groups leave), the user
// numbers of every group and the execution list of the three orders.
#include <cmath>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/workload/conversion/conversion_state.h"
#include "runmaster/workload/conversion/conversion_steps.h"
#include "runmaster/workload/conversion/wdl_output.h"
#include "runmaster/workload/suite/suite_file.h"
#include "runmaster/workload/symbols/run_parameters.h"

namespace {
constexpr long kNominalTotal = 100000;  // thousandths of a percent

const char *suite_name() { return suite_file().name.c_str(); }

// Gives the R remaining users to the percentage groups: the integer part of
// each share first, then one user at a time to the largest remainder (the
// larger percentage, then the earlier group, on ties).
void distribute_percentages(ConversionState &state, long total) {
    const int remaining = state.remaining_users;
    long long given = 0;
    for (SuiteGroup &group : state.groups) {
        if (!group.percentage_group()) continue;
        // With 2 users left and shares of 75000 and 25000 out of 100000, the exact values are 1.5
        // and 0.5, so the integer parts are 1 and 0. The cast to double comes before the product,
        // which could overflow an int.
        group.num_users = static_cast<int>(std::trunc(double(group.percentage) * remaining / double(total)));
        given += group.num_users;
    }
    if (given > remaining) master_fatal_internal(1, 197, static_cast<int>(given), remaining);
    // In that example one user is left and both remainders are 0.5. The tie goes to the larger
    // percentage, so the groups end with 2 and 0 users.
    for (long long left = remaining - given; left > 0; --left) {
        SuiteGroup *best = nullptr;
        double best_remainder = 0;
        for (SuiteGroup &group : state.groups) {
            if (!group.percentage_group()) continue;
            // The remainder is worked out anew from the current size, so a group that has just
            // received a user drops by 1 and falls behind those still waiting.
            const double remainder = double(group.percentage) * remaining / double(total) - group.num_users;
            if (best == nullptr || remainder > best_remainder ||
                (remainder == best_remainder && group.percentage > best->percentage)) {
                best = &group;
                best_remainder = remainder;
            }
        }
        if (best == nullptr) master_fatal_internal(1, 199);
        // A value outside 0 to 1 would mean that more users are left than the integer parts can
        // explain.
        if (best_remainder < 0 || best_remainder >= 1) master_fatal_internal(1, 198, best_remainder);
        ++best->num_users;
    }
    long long sum = 0;
    for (const SuiteGroup &group : state.groups) {
        if (group.num_users == 0) ++state.empty_groups;
        sum += group.num_users;
    }
    // The sum takes in the fixed groups too, so it must come to the full number of users and not
    // just to the distributed ones.
    if (sum != state.users) master_fatal_internal(1, 200, static_cast<int>(sum), state.users);
}

// Writes "\t%s" for the first entry of a list and ",\n\t%s" for later ones.
class ListWriter {
public:
    void entry(const std::string &text) {
        wdl_write(first_ ? "\t%s" : ",\n\t%s", text.c_str());
        first_ = false;
    }
    bool first() const { return first_; }

private:
    bool first_ = true;
};

void write_order_0(const ConversionState &state) {
    // An execution list is written just when fixed groups are to go first and both kinds have
    // users to order. Otherwise this order adds nothing to the output.
    if (suite_file().rti.NonPercent.get() == 0 || state.fixed_users <= 0 || state.remaining_users <= 0) return;
    wdl_write("\nExecution_list =\n");
    ListWriter list;
    // Pass 0 lists the fixed groups and pass 1 the percentage groups, both in suite order. A
    // percentage group P followed by a fixed group F comes out as F, P.
    for (int pass = 0; pass < 2; ++pass)
        for (const SuiteGroup &group : state.groups)
            if (group.num_users > 0 && group.percentage_group() == (pass == 1)) list.entry(group.wdl_name);
    wdl_write("\n");
}

// One user at a time from the group whose listed share is smallest (ties:
// more users, then the earlier group).
void write_order_1(const ConversionState &state) {
    wdl_write("\nExecution_list =\n");
    ListWriter list;
    const int users = state.users;
    int listed_users = 0;
    std::vector<bool> candidate(state.groups.size(), false);
    // Groups without users are left out here, so the sizes used in the share comparison below are
    // at least 1.
    for (std::size_t i = 0; i < state.groups.size(); ++i) candidate[i] = state.groups[i].num_users > 0;
    // Fixed groups are listed whole and leave the contest. If they already cover the users, the
    // list is closed and the function returns early.
    if (suite_file().rti.NonPercent.get() != 0) {
        for (std::size_t i = 0; i < state.groups.size(); ++i) {
            const SuiteGroup &group = state.groups[i];
            if (group.percentage_group() || group.num_users <= 0) continue;
            list.entry(group.wdl_name);
            candidate[i] = false;
            listed_users += group.num_users;
            if (listed_users >= users) {
                wdl_write("\n");
                return;
            }
        }
    }
    const int needed = users - listed_users;
    long long available = 0;
    for (std::size_t i = 0; i < state.groups.size(); ++i)
        if (candidate[i]) available += state.groups[i].num_users;
    // The candidates must hold enough members for the open places, or the loop below would run
    // past the end of a group.
    if (available < needed) master_fatal_internal(1, 195, static_cast<int>(available), needed);
    std::vector<int> listed(state.groups.size(), 0);
    for (int n = 0; n < needed; ++n) {
        int best = -1;
        for (std::size_t i = 0; i < state.groups.size(); ++i) {
            if (!candidate[i]) continue;
            if (best < 0) {
                best = static_cast<int>(i);
                continue;
            }
            const SuiteGroup &g = state.groups[i], &b = state.groups[best];
            // listed[i] / g.num_users < listed[best] / b.num_users, exactly.
            const long long lhs = static_cast<long long>(listed[i]) * b.num_users;
            const long long rhs = static_cast<long long>(listed[best]) * g.num_users;
            if (lhs < rhs || (lhs == rhs && g.num_users > b.num_users)) best = static_cast<int>(i);
        }
        if (best < 0) master_fatal_internal(1, 194);
        const SuiteGroup &group = state.groups[best];
        if (listed[best] >= group.num_users) master_fatal_internal(1, 196, group.suite_name.c_str(), group.num_users);
        // The count goes up before it is written, so member numbers start at 1.
        ++listed[best];
        list.entry(group.wdl_name + "[" + std::to_string(listed[best]) + "]");
    }
    wdl_write("\n");
}

void write_order_2(const ConversionState &state) {
    const SuiteFile &suite = suite_file();
    const long offset = suite.header.custom_group_offset.get();
    // The custom order cannot be written without its section, so a missing one is fatal here,
    // whereas the user data step simply returns.
    if (offset == 0) master_fatal_user(75, suite_name());
    const SuiteSection section = read_section(offset, sizeof(CustomGroupEntry), "custom user group section");
    if (section.count < 1) master_fatal_user(76, section.count);
    const bool verbose = master_verbosity('S');
    if (verbose) master_verbose("\nNumber of Custom User Group Entries = %d\n", section.count);
    wdl_write("\nExecution_list =\n");
    long long covered = 0;
    for (int n = 0; n < section.count; ++n) {
        const CustomGroupEntry entry = suite_record<CustomGroupEntry>(
            section.first_record + n * static_cast<long long>(sizeof(CustomGroupEntry)), "custom user group entry");
        const int ref = entry.GroupRef.get(), start = entry.UserStart.get(), end = entry.UserEnd.get();
        if (ref >= static_cast<int>(state.groups.size()))
            master_fatal_user(CONVERSION_ERROR_CUSTOM_GROUP, suite_name(), n, ref,
                              static_cast<int>(state.groups.size()));
        const SuiteGroup &group = state.groups[ref];
        if (verbose) {
            master_verbose("\nCustom User Group Entry #%d:\n", n);
            master_verbose("\tGroupRef = %d (%s)\n", ref, group.suite_name.c_str());
            master_verbose("\tUserStart = %d\n", start);
            master_verbose("\tUserEnd = %d\n", end);
        }
        // distribute_users() gives percentage groups no users under this order, so an entry cannot
        // refer to one.
        if (group.percentage_group()) master_fatal_user(77, group.suite_name.c_str());
        if (group.num_users <= 0) master_fatal_user(78, group.suite_name.c_str());
        wdl_write(n == 0 ? "\t" : ",\n\t");
        // A start of 0 names the whole group, whatever the end is. Otherwise the range includes
        // both ends: 3 to 5 is written as [3..5] and covers 5 - 3 + 1 = 3 users, while 3 to 3 is
        // written as the single member [3].
        if (start == 0) {
            wdl_write("%s", group.wdl_name.c_str());
            covered += group.num_users;
        } else if (start == end) {
            wdl_write("%s[%d]", group.wdl_name.c_str(), start);
            covered += 1;
        } else if (start < end) {
            wdl_write("%s[%d..%d]", group.wdl_name.c_str(), start, end);
            covered += end - start + 1;
        } else {
            master_fatal_user(79, group.suite_name.c_str(), start, end);
        }
    }
    wdl_write("\n\n");
    // Listing more than the wanted number of users is accepted; listing fewer is fatal.
    if (covered < state.users) master_fatal_user(80, static_cast<int>(covered), state.users);
}
}  // namespace

// Settles the group sizes first, then numbers the users, then writes the execution list, and each
// stage reads what the one before left in the state. N_users must have its value by now. The later
// user data step relies on the sizes found here.
void distribute_users() {
    ConversionState &state = conversion();
    const int exec_order = suite_file().rti.ExecOrder.get();
    state.users = int_param(IntParam::N_users).value;
    long long percent_total = 0, fixed = 0;
    for (SuiteGroup &group : state.groups) {
        if (group.percentage_group()) {
            state.has_percentage_groups = true;
            // Percentage groups start at 0 and stay there when nothing is left to distribute or
            // the order is custom.
            group.num_users = 0;
            percent_total += group.percentage;
        } else {
            fixed += group.num_users;
        }
    }
    state.fixed_users = static_cast<int>(fixed);
    long total = kNominalTotal;
    // Small rounding errors in the percentages are accepted by using their real sum as the whole.
    // Three groups of 33333 add up to 99999, and dividing by that gives each exactly a third. A
    // sum of 98000 is fatal and is reported in two parts, 98 and 0.
    if (state.has_percentage_groups && percent_total != kNominalTotal) {
        if (percent_total < 99500 || percent_total > 100500)
            master_fatal_user(81, static_cast<int>(percent_total / 1000), static_cast<int>(percent_total % 1000));
        total = static_cast<long>(percent_total);
    }
    state.remaining_users = 0;
    // Users beyond the fixed groups need a percentage group to go to.
    if (state.users > fixed && !state.has_percentage_groups) master_fatal_user(82, state.fixed_users);
    if (state.users > fixed && exec_order != 2) {
        state.remaining_users = static_cast<int>(state.users - fixed);
        distribute_percentages(state, total);
    }
    wdl_write("\n");
    // The ranges follow each other without gaps. Sizes 3, 0 and 2 give 1 THRU 3 and 4 THRU 5; the
    // empty group gets no line and its first_user and last_user are not set here.
    long long next_user = 1;
    for (SuiteGroup &group : state.groups) {
        if (group.num_users < 1) continue;
        const long long last = next_user + group.num_users - 1;
        wdl_write("ASSIGN users TO userlists: %s = %lld THRU %lld\n", group.wdl_name.c_str(), next_user, last);
        group.first_user = static_cast<int>(next_user);
        group.last_user = static_cast<int>(last);
        next_user = last + 1;
    }
    switch (exec_order) {
    case 0: write_order_0(state); break;
    case 1: write_order_1(state); break;
    case 2: write_order_2(state); break;
    default: master_fatal_user(83, suite_name(), exec_order);
    }
}
