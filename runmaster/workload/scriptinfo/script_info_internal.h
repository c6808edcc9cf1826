// Shared between the script information's files: the verbose switch, the
// counters and the helpers that enter what a script uses.
#pragma once

#include <cstdint>
#include <string>

#include "runmaster/workload/registry/install_registry.h"

// Script information listings go with the suite conversion listing ("-v S").
bool script_info_verbose();

// Files examined so far.
int &examined_file_count();

// A datapool a script uses (flags as the script gives them): a listed one
// must have the same flags (workload error 156), a new one is listed.
void enter_datapool(const TestScript &script, const std::string &name, uint32_t flags);
// A sync point a script uses: found or made, its number kept with the script.
void enter_sync_point(TestScript &script, const std::string &name);

void reset_object_reader_for_tests();
