// The preprocessor's line markers: "#line N" and "#line N "file"" lines set
// the line and file of diagnostics; any other "#" line is a comment that
// counts one line. The marker's own newline is consumed with it, so the
// line after a marker for line N is line N.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/workload/scanner/wdl_scanner.h"

namespace {
constexpr std::size_t line_capacity = 2047;

void apply_marker(const std::string &line) {
    if (line.compare(0, 5, "line ") != 0) {
        ++diagnostic_line();
        return;
    }
    std::size_t at = 5;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at >= line.size() || !std::isdigit(static_cast<unsigned char>(line[at]))) {
        workload_error(83);
        ++diagnostic_line();
        return;
    }
    long number = 0;
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])) && number < 100000000)
        number = number * 10 + (line[at++] - '0');
    const std::size_t open = line.find('"', at);
    if (open == std::string::npos) {
        diagnostic_line() = static_cast<int>(number);
        return;
    }
    const std::size_t close = line.find('"', open + 1);
    if (close == std::string::npos) {
        workload_error(84);
        ++diagnostic_line();
        return;
    }
    std::string name = line.substr(open + 1, close - open - 1);
    const std::size_t colon = name.rfind(':');
    if (colon != std::string::npos) name.erase(0, colon + 1);
    diagnostic_line() = static_cast<int>(number);
    set_diagnostic_file_name(name.c_str());
}
}  // namespace

int read_line_markers() {
    std::FILE *input = wdl_input();
    if (!input) return -1;
    for (;;) {
        int c = std::getc(input);
        if (c != '#') {
            if (c == EOF) return -1;
            std::ungetc(c, input);
            return 1;
        }
        std::string line;
        bool newline = false;
        while (line.size() < line_capacity) {
            c = std::getc(input);
            if (c == EOF) break;
            if (c == '\n') {
                newline = true;
                break;
            }
            line += static_cast<char>(c);
        }
        if (!newline) {
            if (c == EOF && line.size() < line_capacity) {
                // The last line of the input, without its newline.
                apply_marker(line);
                return -1;
            }
            if (line.compare(0, 5, "line ") == 0) workload_error(82);
            do c = std::getc(input);
            while (c != '\n' && c != EOF);
            if (c == EOF) return -1;
            ++diagnostic_line();
            continue;
        }
        apply_marker(line);
    }
}
