// The test-case configuration table, its file reader, the operators and
// the computer-by-configuration match matrix.
#include "runmaster/workload/configurations/configurations.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/workload/configurations/local_computer.h"
#include "runmaster/workload/csv/csv_file.h"

namespace {

// Decides which computers meet the conditions of which test-case configurations.
// read_configurations loads the table from a CSV file, set_computer_count makes one slot per
// computer, and set_computer_configuration fills the agents' slots. do_computer_configs must come
// after these: it fills slot 0 itself, requires every other slot to be filled, and stores one
// result per pair in the matrix that config_match reads. All of this lives in file-level
// variables, so there is one table and one matrix at a time.
const char *const kOperatorNames[] = {"=", "<=", ">=", ">", "<", "<>", "Has", "Has Not"};
static_assert(sizeof(kOperatorNames) / sizeof(kOperatorNames[0]) == CONFIG_HAS_NOT, "one name per operator");

std::vector<TestCaseConfiguration> configurations;
// Computer 0 is the local computer, computer i agent i; empty until the
// table is made.
std::vector<std::optional<ComputerConfiguration>> computers;
// Runs parallel to computers, with the same index and size; used only for the debug listing.
std::vector<std::string> agent_names;
bool computers_made = false;
// Empty means that no results exist yet, and config_match then answers 0.
std::vector<unsigned char> matrix;  // computer-major

// The leading decimal number of a text, saturated to the range of int.
long long leading_number(const std::string &text) {
    errno = 0;
    // Text without a leading number gives 0, and whatever follows the digits is ignored, so "512
    // MB" gives 512.
    long long n = std::strtoll(text.c_str(), nullptr, 10);
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return n;
}

// C compared with V: negative, 0 or positive. Two nonzero numbers compare as
// numbers, anything else as unsigned bytes.
int compare_values(const std::string &c, const std::string &v) {
    // Zero also stands for "no number", so a zero on either side leads to the byte comparison.
    // "10" against "9" compares as 10 > 9, whereas by bytes "10" would come first.
    long long cn = leading_number(c), vn = leading_number(v);
    if (cn != 0 && vn != 0) return cn < vn ? -1 : (cn > vn ? 1 : 0);
    return c.compare(v);
}

// Reads one field that must stand in the column and not be empty.
bool read_in_column(CsvHandle *h, int column, CsvField &field) {
    // The column check also catches rows of the wrong length: with a field missing, the next read
    // lands in column 0 of the following row, and with one too many it finds a column where 0 was
    // expected.
    return csv_read_field(h, &field) == 0 && field.column == column && field.length > 0;
}

}  // namespace

int config_operator_number(const std::string &name) {
    // Numbers are one above the array index, which leaves 0 free for "no such operator".
    for (int i = 0; i < CONFIG_HAS_NOT; ++i)
        if (name == kOperatorNames[i]) return i + 1;
    return 0;
}

const char *config_operator_name(int number) {
    return number >= CONFIG_EQ && number <= CONFIG_HAS_NOT ? kOperatorNames[number - 1] : nullptr;
}

void read_configurations(const std::string &path, int count) {
    // The caller must ask for at least one configuration; zero is an internal error, not an empty
    // table.
    if (count <= 0) master_fatal_internal(1, 294, count, path.c_str());
    CsvHandle *h = csvfopen(path.c_str(), CSV_READ, 0, nullptr);
    if (h == nullptr) master_fatal_internal(1, 295, path.c_str());
    std::vector<TestCaseConfiguration> table;
    // Counts rows from 0 across the whole file. If the first configuration has two conditions, its
    // header is record 0, they are records 1 and 2, and the next header is record 3.
    int record = 0;  // the record being read, for the messages
    // Captures record by reference, so a message names the row being read at that moment. The
    // handle is closed before the fatal error is raised.
    auto need = [&](int column, int error, CsvField &f) {
        if (!read_in_column(h, column, f)) {
            csvfclose(h);
            master_fatal_internal(1, error, record, path.c_str());
        }
    };
    for (int i = 0; i < count; ++i) {
        TestCaseConfiguration config;
        CsvField f;
        // Each configuration starts with a header row of name, uid and number of conditions,
        // followed by that many rows of property, operator and value.
        need(0, 296, f);
        config.name.assign(f.text, f.length);
        need(1, 297, f);
        config.uid.assign(f.text, f.length);
        need(2, 298, f);
        char *end = nullptr;
        long n = std::strtol(f.text, &end, 10);
        // The whole field must be a number, so "3x" fails as well as a negative count. A count of
        // 0 is accepted and gives a configuration that every computer satisfies.
        if (*end != '\0' || n < 0 || n > INT_MAX) {
            csvfclose(h);
            master_fatal_internal(1, 298, record, path.c_str());
        }
        ++record;
        for (long k = 0; k < n; ++k) {
            ConfigCondition c;
            need(0, 299, f);
            c.property.assign(f.text, f.length);
            need(1, 400, f);
            // A copy of its own, so the message below can still print the operator after the
            // handle is closed.
            std::string op(f.text, f.length);
            c.op = config_operator_number(op);
            if (c.op == 0) {
                csvfclose(h);
                master_fatal_internal(1, 401, op.c_str(), record, path.c_str());
            }
            need(2, 402, f);
            c.value.assign(f.text, f.length);
            config.conditions.push_back(std::move(c));
            ++record;
        }
        table.push_back(std::move(config));
    }
    // Reading stops after the requested number of configurations; any rows beyond them are not
    // looked at.
    csvfclose(h);
    // The shared table is replaced only once the whole file has been read. The matrix is not
    // rebuilt here, so do_computer_configs has to run after this.
    configurations = std::move(table);
}

int configuration_count() { return static_cast<int>(configurations.size()); }

const TestCaseConfiguration &tc_config_entry(int number) {
    // Numbers start at 0, so the last valid one is configuration_count() - 1.
    if (number < 0 || number >= configuration_count()) master_fatal_internal(1, 404, number, configuration_count());
    return configurations[static_cast<std::size_t>(number)];
}

bool condition_holds(const ComputerConfiguration &computer, const ConfigCondition &condition) {
    if (condition.op < CONFIG_EQ || condition.op > CONFIG_HAS_NOT) master_fatal_internal(1, 403, condition.op);
    const std::string *c = nullptr;
    // The first pair with the name decides. Site properties are appended after the built-in ones,
    // so a site row cannot override a built-in property of the same name.
    for (const ConfigProperty &p : computer.pairs)
        if (p.name == condition.property) {
            c = &p.value;
            break;
        }
    // A property the computer does not report fails under every operator, "Has Not" and "<>"
    // included.
    if (c == nullptr) return false;
    const std::string &v = condition.value;
    switch (condition.op) {
    // Equality is on the exact text, unlike the ordering operators, so "08" does not equal "8".
    case CONFIG_EQ: return *c == v;
    case CONFIG_LE: return compare_values(*c, v) <= 0;
    case CONFIG_GE: return compare_values(*c, v) >= 0;
    case CONFIG_GT: return compare_values(*c, v) > 0;
    case CONFIG_LT: return compare_values(*c, v) < 0;
    case CONFIG_NE: return compare_values(*c, v) != 0;
    case CONFIG_HAS: return c->find(v) != std::string::npos;
    default: return c->find(v) == std::string::npos;
    }
}

bool configuration_satisfied(const ComputerConfiguration &computer, const TestCaseConfiguration &configuration) {
    for (const ConfigCondition &c : configuration.conditions)
        if (!condition_holds(computer, c)) return false;
    return true;
}

void set_computer_count(int agent_count) {
    // One slot more than there are agents, for the local computer: 3 agents give slots 0 to 3.
    // Every slot is emptied, so this must come before set_computer_configuration.
    computers.assign(static_cast<std::size_t>(agent_count < 0 ? 0 : agent_count) + 1, std::nullopt);
    agent_names.assign(computers.size(), std::string());
    computers_made = true;
    // Old results were laid out for the previous set of computers.
    matrix.clear();
}

void set_computer_configuration(int computer, ComputerConfiguration configuration, const std::string &agent_name) {
    if (!computers_made || computer < 0 || static_cast<std::size_t>(computer) >= computers.size())
        master_fatal_internal(1, 291, computer);
    computers[static_cast<std::size_t>(computer)] = std::move(configuration);
    agent_names[static_cast<std::size_t>(computer)] = agent_name;
}

void do_computer_configs() {
    master_debug("do_computer_configs(), tc_config_count = %d\n", configuration_count());
    if (configurations.empty()) return;
    // Without a computer table only the local computer takes part.
    if (!computers_made) set_computer_count(0);
    std::optional<ComputerConfiguration> local = make_local_configuration();
    if (!local) master_fatal_internal(1, 306);
    // Slot 0 always takes the freshly built local configuration, replacing anything stored there
    // before.
    computers[0] = std::move(local);
    // An agent that has not delivered its configuration is fatal here, which is why the loops
    // below can dereference each slot unchecked.
    for (std::size_t i = 0; i < computers.size(); ++i)
        if (!computers[i]) master_fatal_internal(1, 292, static_cast<int>(i), configuration_count());
    if (master_debug_level() >= 1) {
        for (std::size_t i = 0; i < computers.size(); ++i) {
            const ComputerConfiguration &c = *computers[i];
            if (i == 0)
                master_debug("%s: %d name/value pairs\n", "Local Computer Configuration",
                             static_cast<int>(c.pairs.size()));
            else
                master_debug("Agent %s Configuration: %d name/value pairs\n", agent_names[i].c_str(),
                             static_cast<int>(c.pairs.size()));
            for (const ConfigProperty &p : c.pairs) master_debug("\t%s=%s\n", p.name.c_str(), p.value.c_str());
        }
        for (std::size_t k = 0; k < configurations.size(); ++k) {
            const TestCaseConfiguration &t = configurations[k];
            master_debug("TestCase Configuration %d:\n", static_cast<int>(k));
            master_debug("  Name=%s\n", t.name.c_str());
            master_debug("  UID=%s\n", t.uid.c_str());
            master_debug("  name/value pairs=%d\n", static_cast<int>(t.conditions.size()));
            for (const ConfigCondition &c : t.conditions)
                master_debug("\t%s[%d]%s\n", c.property.c_str(), c.op, c.value.c_str());
        }
    }
    // One row of results per computer. With 3 configurations, computer 1 and configuration 2 use
    // cell 1 * 3 + 2 = 5.
    matrix.assign(computers.size() * configurations.size(), 0);
    for (std::size_t i = 0; i < computers.size(); ++i)
        for (std::size_t k = 0; k < configurations.size(); ++k) {
            unsigned char m = configuration_satisfied(*computers[i], configurations[k]) ? 1 : 0;
            matrix[i * configurations.size() + k] = m;
            master_debug("Computer %d, Configuration %d: %d\n", static_cast<int>(i), static_cast<int>(k), m);
        }
}

int config_match(int computer, int configuration) {
    // Numbers out of range and a matrix not yet built both give 0, the same answer as a computer
    // that does not match.
    if (computer < 0 || configuration < 0 || configuration >= configuration_count() ||
        static_cast<std::size_t>(computer) >= computers.size() || matrix.empty())
        return 0;
    return matrix[static_cast<std::size_t>(computer) * configurations.size() + static_cast<std::size_t>(configuration)];
}

// Includes the local computer, so it is the number of agents plus one, or 0 before the table is
// made.
int computer_config_count() { return static_cast<int>(computers.size()); }

const ComputerConfiguration *computer_configuration(int computer) {
    // Null covers both a bad number and a slot still waiting for its agent. The pointer leads into
    // the table, so set_computer_count and reset_configurations end its validity.
    if (computer < 0 || static_cast<std::size_t>(computer) >= computers.size() ||
        !computers[static_cast<std::size_t>(computer)])
        return nullptr;
    return &*computers[static_cast<std::size_t>(computer)];
}

void reset_configurations() {
    configurations.clear();
    computers.clear();
    agent_names.clear();
    computers_made = false;
    matrix.clear();
}
