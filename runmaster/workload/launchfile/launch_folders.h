// Folders and values that the launch settings give the rest of the run:
// the datapools path, the attached and agent log folders, and whether
// resource monitoring is on.
#pragma once

#include <string>

// The path without its last component, one trailing separator ("\" or
// "/") ignored; "." when there is no separator.
std::string parent_directory(const std::string &path);

// True when the accounting update rate is above 0.
bool resource_monitoring_on();

// The datapools path ("p" record): internal error 207 outside launch mode,
// 208 when it is empty.
const char *get_datapools_path();

// "attachedlogfiles" and "agentlogfiles" in the parent of the results
// directory: side 1 under local relocation the local one, else the
// datastore side's. Each is built once per side; longer than 260 bytes is
// fatal error 180 or 192; outside launch mode internal error 328 or 338.
const std::string &attached_logfiles_dir(int side);
const std::string &agent_logfiles_dir(int side);

// Forgets the folders built (tests).
void reset_launch_folders();
