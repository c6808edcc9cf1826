// Step D of the suite conversion: the computer table (old records widened,
// computer lists of computer-based suites expanded, unreachable computers
// dropped), the hosts of each group and the properties of the computers
// that groups use.
#include <algorithm>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/workload/conversion/agent_probe.h"
#include "runmaster/workload/conversion/conversion_state.h"
#include "runmaster/workload/conversion/conversion_steps.h"
#include "runmaster/workload/conversion/wdl_output.h"
#include "runmaster/workload/registry/install_registry.h"
#include "runmaster/workload/suite/suite_file.h"

namespace {
// A host list names each computer once per user; a run has at most this
// many users.
constexpr int kMaxHostListEntries = 65535;

const char *suite_name() { return suite_file().name.c_str(); }

// Brings both record layouts into one form, so the later steps need not know which one the suite
// uses.
SuiteComputer decode(long long offset) {
    SuiteComputer computer;
    if (suite_file().switches.computer_lists) {
        const ComputerRecord r = suite_record<ComputerRecord>(offset, "computer record");
        computer.update_vu_scripts = r.UpdateVUScripts.get();
        computer.resource_type = r.ComputerResourceType.get();
        computer.return_files = r.ReturnFiles.get();
        computer.remove_files = r.RemoveFiles.get();
        computer.resource_uid = std::string(field_text(r.ComputerResourceUID));
        computer.name = std::string(field_text(r.name));
        computer.local_dir = std::string(field_text(r.LocalDir));
    } else {
        const OldComputerRecord r = suite_record<OldComputerRecord>(offset, "computer record");
        computer.update_vu_scripts = r.UpdateVUScripts.get();
        // Old records have no resource type or uid. Type 1 keeps them from being taken for a list,
        // which is type 2, and the uid stays empty.
        computer.resource_type = 1;
        computer.return_files = r.ReturnFiles.get();
        computer.remove_files = r.RemoveFiles.get();
        computer.name = std::string(field_text(r.name));
        computer.local_dir = std::string(field_text(r.LocalDir));
    }
    return computer;
}

// The launch-file alias of a computer: the "c" record its resource uid names.
const ComputerAlias *alias_of(const SuiteComputer &computer) {
    // Computers from old records end here, as their uid is never filled.
    if (computer.resource_uid.empty()) return nullptr;
    return find_computer_alias(computer.resource_uid);
}

// Computer lists: every list record is replaced by its member computers.
void expand_computer_lists(ConversionState &state) {
    // Works from a copy, because the groups still use the old numbers until they are rewritten
    // below. Example: the table A, list L with members A and B, C becomes A, C, B. Old number 1
    // then maps to 1, number 2 to 1 and 3, and number 3 to 2.
    const std::vector<SuiteComputer> old = state.computers;
    std::vector<SuiteComputer> table;
    // new_numbers[k - 1]: what old computer number k becomes.
    std::vector<std::vector<std::uint16_t>> new_numbers(old.size());
    // Null for a plain computer; the group loop uses this to tell the two kinds apart.
    std::vector<ComputerList *> list_of(old.size(), nullptr);
    // Plain computers go in first, wherever they stand in the suite, so that a list member of the
    // same name finds the existing entry with its own settings and is not added again.
    for (std::size_t k = 0; k < old.size(); ++k) {
        if (old[k].resource_type == 2) continue;
        table.push_back(old[k]);
        new_numbers[k].push_back(static_cast<std::uint16_t>(table.size()));
    }
    std::size_t lists_met = 0;
    for (std::size_t k = 0; k < old.size(); ++k) {
        if (old[k].resource_type != 2) continue;
        ComputerList *list = find_computer_list(old[k].resource_uid);
        if (list == nullptr) master_fatal_user(167, old[k].name.c_str(), old[k].resource_uid.c_str());
        ++lists_met;
        list->suite_record_name = old[k].name;
        list->expanded_numbers.clear();
        if (list->computers.empty()) master_warning(77, list->uid.c_str(), old[k].name.c_str());
        for (const std::string &member : list->computers) {
            auto found =
                std::find_if(table.begin(), table.end(), [&](const SuiteComputer &c) { return c.name == member; });
            if (found == table.end()) {
                // A member not yet in the table takes over the settings of the list record, its
                // resource type included; only name and uid become its own. If a later list names
                // it too, the entry made here is reused.
                SuiteComputer copy = old[k];
                copy.name = member;
                copy.resource_uid = member;
                table.push_back(copy);
                // push_back may move the storage, which makes the old iterator invalid.
                found = table.end() - 1;
            }
            // Computer numbers are 16 bits wide. Number 65536 would be stored as 0, which stands
            // for the master.
            if (table.size() > 65535) master_fatal_internal(1, 315, static_cast<int>(table.size()), 65535);
            list->expanded_numbers.push_back(static_cast<std::uint16_t>(found - table.begin() + 1));
        }
        new_numbers[k] = list->expanded_numbers;
        list_of[k] = list;
    }
    // The number of list records in the suite has to equal the number of lists known from
    // elsewhere, so a list that the suite does not mention is an error.
    if (lists_met != computer_lists().size())
        master_fatal_user(168, static_cast<int>(lists_met), static_cast<int>(computer_lists().size()));
    for (SuiteGroup &group : state.groups) {
        std::vector<std::uint16_t> numbers;
        std::vector<int> counts;
        for (std::size_t i = 0; i < group.computers.size(); ++i) {
            const int number = group.computers[i];
            // 0 stands for the master and is no table position, so it is kept with its user count
            // and must not reach the subtraction below.
            if (number == 0) {
                numbers.push_back(0);
                counts.push_back(group.user_counts[i]);
                continue;
            }
            const std::size_t k = static_cast<std::size_t>(number - 1);
            if (list_of[k] != nullptr) {
                list_of[k]->used = true;
                // A list gives each member a count of 1 and the group's own count for the list is
                // not used. With the example above, list number 2 with count 5 becomes computers 1
                // and 3 with counts 1 and 1.
                for (std::uint16_t member : new_numbers[k]) {
                    numbers.push_back(member);
                    counts.push_back(1);
                }
            } else {
                numbers.push_back(new_numbers[k].front());
                counts.push_back(group.user_counts[i]);
            }
        }
        // Reached when the group had no entries, or when all its entries were lists without
        // members.
        if (numbers.empty()) master_fatal_user(170, group.suite_name.c_str());
        group.computers = std::move(numbers);
        group.user_counts = std::move(counts);
    }
    // A list record that no group refers to is an error as well. The flag was set while the groups
    // were rewritten.
    for (std::size_t k = 0; k < old.size(); ++k)
        if (list_of[k] != nullptr && !list_of[k]->used) master_fatal_internal(1, 316, list_of[k]->uid.c_str());
    state.computers = std::move(table);
}

// Removes computer number `number` from the table, the groups and the lists.
void drop_computer(ConversionState &state, int number) {
    // Numbers count from 1, so the entry is at `number - 1`. All higher numbers move down by one,
    // in the groups and in the lists: dropping 2 turns 1, 2, 3 into 1, 2, where the new 2 is the
    // old 3.
    state.computers.erase(state.computers.begin() + (number - 1));
    if (state.computers.empty()) master_fatal_user(173, suite_name());
    for (SuiteGroup &group : state.groups) {
        int seen = 0;
        for (std::size_t i = 0; i < group.computers.size();) {
            if (group.computers[i] == number) {
                // A group may name the dropped computer only once; a second mention is an internal
                // error.
                if (++seen > 1) master_fatal_internal(1, 319, group.suite_name.c_str(), number);
                // Both vectors run in parallel and must lose the same position. The index then
                // stays, because the next entry has moved into this place.
                group.computers.erase(group.computers.begin() + static_cast<long>(i));
                group.user_counts.erase(group.user_counts.begin() + static_cast<long>(i));
                continue;
            }
            if (group.computers[i] > number) --group.computers[i];
            ++i;
        }
        // Only a group emptied by this removal is an error; one that had no computers before is
        // left alone.
        if (seen > 0 && group.computers.empty()) master_fatal_user(172, group.suite_name.c_str());
    }
    for (ComputerList &list : computer_lists()) {
        auto &members = list.expanded_numbers;
        // The removal comes before the renumbering. The other way round, the old `number + 1`
        // would become `number` and be removed too.
        members.erase(std::remove(members.begin(), members.end(), static_cast<std::uint16_t>(number)), members.end());
        for (std::uint16_t &member : members)
            if (member > number) --member;
    }
}

void probe_computers(ConversionState &state) {
    // The index moves on only after an answer. A drop brings the next computer to the same index,
    // and the size is read again each time.
    for (std::size_t i = 0; i < state.computers.size();) {
        const SuiteComputer &computer = state.computers[i];
        // Virtual hosts need the virtual host manager, which this build
        // does not have.
        if (!computer.resource_uid.empty() && vhost_fields_of(computer.resource_uid) != nullptr)
            master_fatal_internal(1, CONVERSION_ERROR_VIRTUAL_HOST, computer.name.c_str());
        const ComputerAlias *alias = alias_of(computer);
        // The alias address is used when there is one; otherwise the computer's name serves as its
        // address.
        const std::string address = alias != nullptr && !alias->address.empty() ? alias->address : computer.name;
        if (probe_agent(computer.name.c_str(), address.c_str(), 1, 0)) {
            ++i;
            continue;
        }
        // `computer` refers into the table that this call changes, so it must not be used
        // afterwards.
        drop_computer(state, static_cast<int>(i + 1));
    }
}

void print_computer(int number, const SuiteComputer &computer) {
    master_verbose("\tComputer #%d Properties:\n", number);
    master_verbose("\t\tName = %s\n", computer.name.c_str());
    master_verbose("\t\tComputerResourceType = %d\n", computer.resource_type);
    master_verbose("\t\tComputerResourceUID = %s\n",
                   suite_file().switches.computer_lists ? computer.resource_uid.c_str() : "N/A (pre-Tarnwell Suite)");
    master_verbose("\t\tLocalDir = <%s>\n", computer.local_dir.c_str());
    master_verbose("\t\tUpdateVUScripts = %d\n", computer.update_vu_scripts);
    master_verbose("\t\tReturnFiles = 0x%x (\"%s\")\n", unsigned(computer.return_files),
                   file_flag_letters(computer.return_files).c_str());
    master_verbose("\t\tRemoveFiles = 0x%x (\"%s\")\n", unsigned(computer.remove_files),
                   file_flag_letters(computer.remove_files).c_str());
}
}  // namespace

// Builds the table anew from the suite's records. The number of computers is stored twice, in the
// run information and in the section head, and both must agree.
void prepare_computers() {
    ConversionState &state = conversion();
    const SuiteFile &suite = suite_file();
    const int count = suite.rti.NumComputers.get();
    const long offset = suite.header.computers_offset.get();
    state.computers.clear();
    // Having no computers is valid only if the section is missing too. A count without a section
    // is an error, and so is a section whose own count differs.
    if (count == 0 && offset == 0) return;
    if (offset == 0) master_fatal_user(84, suite_name(), count);
    const std::size_t record_size = suite.switches.computer_lists ? sizeof(ComputerRecord) : sizeof(OldComputerRecord);
    const SuiteSection section = read_section(offset, record_size, "computers section");
    if (section.count != count) master_fatal_user(85, suite_name(), section.count, count);
    for (int k = 0; k < section.count; ++k)
        state.computers.push_back(decode(section.first_record + static_cast<long long>(k) * record_size));
    // Expansion has to come before probing: only then do the list members exist as computers to
    // probe, and drop_computer also adjusts the member numbers that the expansion stored.
    if (suite.switches.computer_lists && is_computer_suite()) expand_computer_lists(state);
    if (is_computer_suite()) probe_computers(state);
}

// Uses the numbers that prepare_computers left in the groups. The first loop writes the hosts of
// each group and marks the computers as used; the second writes properties for the marked ones
// only, so the order of the loops matters.
void write_computers_and_hosts() {
    ConversionState &state = conversion();
    // A suite without computers and without a computers section has no
    // computers-and-hosts text at all.
    const SuiteFile &suite = suite_file();
    if (suite.rti.NumComputers.get() == 0 && suite.header.computers_offset.get() == 0) return;
    wdl_write("\n");
    for (const SuiteGroup &group : state.groups) {
        // Groups without users, or with no computer other than the master, get no hosts line.
        if (group.num_users <= 0 ||
            std::none_of(group.computers.begin(), group.computers.end(), [](std::uint16_t n) { return n != 0; }))
            continue;
        // Only the first `num_users` entries count as used: with 2 users and computers 4, 5, 6,
        // the mark goes to 4 and 5.
        for (std::size_t i = 0; i < group.computers.size(); ++i)
            if (group.computers[i] != 0 && static_cast<long>(i) < group.num_users)
                state.computers[group.computers[i] - 1].used = true;
        // The single number cannot be 0 here, since the test above skips a group whose only entry
        // is the master, so subtracting 1 is valid.
        if (group.computers.size() == 1) {
            const SuiteComputer &computer = state.computers[group.computers[0] - 1];
            wdl_write("ASSIGN hosts TO users: %s = \"%s\"\n", group.wdl_name.c_str(),
                      wdl_literal(computer.name, "computer name").c_str());
            continue;
        }
        // Each name is written once per user, so the length of the list is the sum of the counts.
        // It is checked before the opening bracket, so that no half-written line comes first.
        long long listed = 0;
        for (int count : group.user_counts) listed += count;
        if (listed > kMaxHostListEntries)
            master_fatal_user(CONVERSION_ERROR_HOST_LIST, suite_name(), group.suite_name.c_str(), listed,
                              kMaxHostListEntries);
        wdl_write("ASSIGN hosts TO users: %s = (", group.wdl_name.c_str());
        for (std::size_t i = 0; i < group.computers.size(); ++i) {
            const int number = group.computers[i];
            for (int user = 0; user < group.user_counts[i]; ++user) {
                const bool last = i + 1 == group.computers.size() && user + 1 == group.user_counts[i];
                const char end = last ? ')' : ',';
                if (number == 0)
                    wdl_write(" MASTER%c", end);
                else
                    wdl_write(" \"%s\"%c", wdl_literal(state.computers[number - 1].name, "computer name").c_str(), end);
            }
        }
        wdl_write(" ...\n");
    }
    wdl_write("\n");
    const bool verbose = master_verbosity('S');
    for (std::size_t k = 0; k < state.computers.size(); ++k) {
        const SuiteComputer &computer = state.computers[k];
        // Stands before the test for use, so the verbose listing also shows computers that no
        // group needs.
        if (verbose) print_computer(static_cast<int>(k + 1), computer);
        if (!computer.used) continue;
        const std::string name = wdl_literal(computer.name, "computer name");
        // Shared by all the properties below: the property's name, then the host, then the value.
        const char *line = "ASSIGN %s TO hosts: \"%s\" = \"%s\"\n";
        if (!computer.local_dir.empty())
            wdl_write(line, "working_dir", name.c_str(), wdl_literal(computer.local_dir, "working directory").c_str());
        wdl_write(line, "task_transfers", name.c_str(), computer.update_vu_scripts ? "ON" : "OFF");
        wdl_write(line, "return_files", name.c_str(), file_flag_letters(computer.return_files).c_str());
        wdl_write(line, "remove_files", name.c_str(), file_flag_letters(computer.remove_files).c_str());
        // The same choice as in probe_computers; without an alias address no address line is
        // written.
        const ComputerAlias *alias = alias_of(computer);
        if (alias != nullptr && !alias->address.empty())
            wdl_write(line, "address", name.c_str(), wdl_literal(alias->address, "computer address").c_str());
        wdl_write("\n");
    }
}
