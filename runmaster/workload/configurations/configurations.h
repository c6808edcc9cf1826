// Test-case configurations: conditions on computer properties that a test
// case needs, the local computer's properties, and the match matrix that
// says which computer satisfies which configuration.
#pragma once

#include <string>
#include <vector>

#include "runmaster/workload/configurations/computer_configuration.h"

// Operators 1 to 8.
enum ConfigOperator {
    CONFIG_EQ = 1,
    CONFIG_LE = 2,
    CONFIG_GE = 3,
    CONFIG_GT = 4,
    CONFIG_LT = 5,
    CONFIG_NE = 6,
    CONFIG_HAS = 7,
    CONFIG_HAS_NOT = 8,
};
// The operator number of a name (exact comparison), 0 when none.
int config_operator_number(const std::string &name);
// The name of an operator number, null outside 1 to 8.
const char *config_operator_name(int number);

struct ConfigCondition {
    std::string property;
    int op = 0;
    std::string value;
};

struct TestCaseConfiguration {
    std::string name;
    std::string uid;
    std::vector<ConfigCondition> conditions;
};

// ---- the configuration file ----
// Reads count configurations from the file (internal errors 294-299 and
// 400-402). Replaces any table read before.
void read_configurations(const std::string &path, int count);
// The number of configurations read (0 before any).
int configuration_count();
// Configuration number; a number not below the count is internal error 404.
const TestCaseConfiguration &tc_config_entry(int number);

// ---- matching ----
// Whether one condition holds for a computer (internal error 403 for an
// operator outside 1 to 8).
bool condition_holds(const ComputerConfiguration &computer, const ConfigCondition &condition);
// Every condition holds; no conditions: always.
bool configuration_satisfied(const ComputerConfiguration &computer, const TestCaseConfiguration &configuration);

// ---- computers and the match matrix ----
// Sets up room for computers 0 (local) to agent_count.
void set_computer_count(int agent_count);
// Computer i's configuration as received from the agent named agent_name
// (internal error 291 before the table exists).
void set_computer_configuration(int computer, ComputerConfiguration configuration,
                                const std::string &agent_name = std::string());
// Builds the local configuration, takes the agents' and builds the matrix
// (nothing without configurations).
void do_computer_configs();
// 1 when the computer satisfies the configuration.
int config_match(int computer, int configuration);
int computer_config_count();
const ComputerConfiguration *computer_configuration(int computer);

// Empties everything (tests).
void reset_configurations();
