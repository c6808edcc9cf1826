// The local computer's configuration: the properties a test case can ask
// for, filled from this system's information, then the site's own
// properties from "qmsconfig.csv" in the install root.
#pragma once

#include <optional>
#include <string>

#include "runmaster/workload/configurations/computer_configuration.h"

enum ProcessorArchitecture { ARCH_INTEL, ARCH_MIPS, ARCH_PPC, ARCH_OTHER };

// What the properties are made from.
struct LocalFacts {
    std::string system_name;                // _QMS55
    std::optional<std::string> os_version;  // _QMS56; none: "Unavailable"
    std::optional<std::string> os_detail;   // _QMS57; none: "Unavailable"
    unsigned long long memory_bytes = 0;    // _QMS60
    int processors = 0;                     // _QMS61
    ProcessorArchitecture architecture = ARCH_OTHER;
    int processor_level = 0;                     // _QMS63
    int screen_width = 0, screen_height = 0;     // _QMS53
    long bits_per_pixel = 0, colour_planes = 0;  // _QMS54
};

// The facts of this Linux system: uname() for the system name, kernel
// release and machine, /etc/os-release for the distribution, sysconf for
// processors and memory. There is no screen: 0x0 and a depth of 0.
LocalFacts linux_local_facts();

// The memory text: megabytes plus 1, "2000+" for exactly 2000.
std::string memory_text(unsigned long long bytes);
// The processor text of an architecture and level.
std::string processor_text(ProcessorArchitecture architecture, int level);

// The properties _QMS55, 56, 57, 60, 61, 63, 53 and 54 in that order.
ComputerConfiguration local_properties(const LocalFacts &facts);

// Appends the rows of $VELM_ZRHOME/qmsconfig.csv (name in column 0, value
// in column 1, both non-empty); false for a row that breaks that or a read
// error. No install root or no file adds nothing.
bool add_site_properties(ComputerConfiguration &configuration);

// local_properties(linux_local_facts()) plus the site properties; none
// when the site file cannot be read.
std::optional<ComputerConfiguration> make_local_configuration();
