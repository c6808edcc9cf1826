// Compiles one VU script with the staged vucomp (VELM_ZRHOME, its edgcpfe
// on PATH) in a private folder and keeps what it left: exit status,
// diagnostics, and the object file when one was written.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/vucomp/corpus/object_file_view.h"

namespace corpus {

struct Compilation {
    int status = -1;          // exit status, or 128 + signal
    std::string diagnostics;  // standard error
    bool object_written = false;
    std::optional<ObjectFileView> object;  // parsed object file
    std::string read_error;                // why the object file did not parse
};

// The source is written as "t.s"; diagnostics name it so. `environment`
// entries are NAME=value settings added for this run.
Compilation compile_script(const std::string &source, const std::vector<std::string> &options = {},
                           const std::vector<std::string> &environment = {});

// The diagnostic lines of standard error: those that start with "t.s(".
std::vector<std::string> diagnostic_lines(const std::string &errors);

}  // namespace corpus
