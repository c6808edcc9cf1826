// The VURor program: VURor [-Dname[=value]]... [--] file. Writes the
// preprocessed WDL on standard output and errors on standard error; exits
// with 1 after any error, 2 after a bad command line.
#include <iostream>
#include <string>

#include "platform/vuror/wdl_preprocessor.h"

int main(int argc, char **argv) {
    WdlPreprocessor pre;
    std::string source;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!options_done && arg == "--") {
            options_done = true;
        } else if (!options_done && arg.rfind("-D", 0) == 0) {
            std::string def = arg.size() > 2 ? arg.substr(2) : (i + 1 < argc ? argv[++i] : "");
            if (!pre.define(def)) {
                std::cerr << "VURor: bad definition \"" << def << "\"\n";
                return 2;
            }
        } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
            std::cerr << "VURor: unknown option " << arg << "\n";
            return 2;
        } else if (source.empty()) {
            source = arg;
        } else {
            std::cerr << "VURor: only one file may be given\n";
            return 2;
        }
    }
    if (source.empty()) {
        std::cerr << "usage: VURor [-Dname[=value]]... [--] file\n";
        return 2;
    }
    bool ok = pre.run(source, std::cout, std::cerr);
    std::cout.flush();
    return ok && std::cout ? 0 : 1;
}
