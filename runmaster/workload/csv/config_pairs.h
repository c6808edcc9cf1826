// A computer configuration from a block of name and value texts, as agents
// send it.
#pragma once

#include <cstddef>
#include <optional>

#include "runmaster/workload/configurations/computer_configuration.h"

// count pairs of consecutive NUL-terminated name and value texts within
// length bytes; none when fewer than count pairs lie within them.
std::optional<ComputerConfiguration> config_from_pairs(const char *text, std::size_t length, int count);
