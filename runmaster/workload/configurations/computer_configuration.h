// A computer's configuration: the name/value properties it reports. The
// local computer is computer 0; agent i is computer i.
#pragma once

#include <string>
#include <vector>

struct ConfigProperty {
    std::string name;
    std::string value;
};

struct ComputerConfiguration {
    std::vector<ConfigProperty> pairs;  // count is pairs.size()
    int first_site_pair = -1;           // first pair taken from "qmsconfig.csv", -1 when none
};
