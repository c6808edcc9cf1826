// The compiler's command line: options "Vsxw:O:o:C:D:e:L:" and then the
// sources. Options that set another module's state ("-C", "-e", "-L",
// "-w", "-s") take effect as they are read; the rest is returned.
#pragma once

#include <string>
#include <vector>

struct CompilerOptions {
    std::string output = "VU.out";
    std::string swapped_output;            // "-O"; empty: no twin
    bool line_table = true;                // off with "-s"
    bool preprocess = true;                // off with "-x"
    std::vector<std::string> definitions;  // "-D" arguments, each "-D" + text, in order
    std::vector<std::string> sources;      // "-" (standard input) when none is given
};

// Parses argv (getopt from argv[1]; argv[0] names the program). A letter
// that is not an option, or an option without its argument, makes the
// whole command line fail once every option was read: fatal user error
// (set 4, 3) with the usage text. "-w" must be 0 or 1 (set 4, 1); "-L"
// that cannot be opened is fatal system error 33.
CompilerOptions parse_compiler_options(int argc, char **argv);
