// "#if 0" blanking: for every "#endif" line, the nearest earlier directive
// line decides; when it is "#if 0", the lines between the two (none of them
// a directive, by construction) are emptied.
#include "vucomp/driver/if0_blanking.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Matches at column 0 only, so an indented "#endif" counts as an ordinary line.
bool starts_with(const std::string &line, const char *prefix) { return line.rfind(prefix, 0) == 0; }

bool read_lines(const char *path, std::vector<std::string> &lines) {
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> in(std::fopen(path, "r"), std::fclose);
    if (!in) return false;
    char *buffer = nullptr;
    std::size_t capacity = 0;
    ssize_t length;
    // getline reuses and enlarges one buffer, freed once after the loop. Each stored line keeps
    // its newline, and passing the length preserves NUL bytes.
    while ((length = getline(&buffer, &capacity, in.get())) > 0)
        lines.emplace_back(buffer, static_cast<std::size_t>(length));
    bool failed = std::ferror(in.get()) != 0;
    std::free(buffer);
    // Callers learn the reason from errno, so a failure must not leave it 0.
    if (failed && errno == 0) errno = EIO;
    return !failed;
}

}  // namespace

void blank_if0_lines(std::vector<std::string> &lines) {
    for (std::size_t end = 0; end < lines.size(); ++end) {
        if (!starts_with(lines[end], "#endif")) continue;
        std::size_t open = end;
        while (open > 0 && !starts_with(lines[open - 1], "#")) --open;
        if (open == 0 || !starts_with(lines[open - 1], "#if 0")) continue;
        // Each line becomes a bare newline and is not erased, so the line numbers after it stay
        // the same.
        for (std::size_t i = open; i < end; ++i) lines[i].assign(1, '\n');
    }
}

// Quotes and backslashes are escaped, and a newline in the name becomes the two characters \n,
// which keeps the directive on one line.
std::string line_directive_for(const std::string &name) {
    std::string directive = "#line 1 \"";
    for (char c : name) {
        if (c == '\n') {
            directive += "\\n";
            continue;
        }
        if (c == '"' || c == '\\') directive += '\\';
        directive += c;
    }
    return directive + "\"\n";
}

bool blank_if0_blocks(const char *source, const char *copy, const char *shown_name) {
    errno = 0;
    std::vector<std::string> lines;
    if (!read_lines(source, lines)) return false;
    blank_if0_lines(lines);
    std::FILE *out = std::fopen(copy, "w");
    if (out == nullptr) return false;
    // The directive numbers the line after it, so the added first line does not shift positions.
    if (shown_name != nullptr) {
        std::string directive = line_directive_for(shown_name);
        std::fwrite(directive.data(), 1, directive.size(), out);
    }
    for (const std::string &line : lines) std::fwrite(line.data(), 1, line.size(), out);
    bool failed = std::ferror(out) != 0;
    // fclose flushes buffered data, so a full disk may show up only here; ferror has to be asked
    // before the stream is gone.
    if (std::fclose(out) != 0) failed = true;
    if (failed && errno == 0) errno = EIO;
    return !failed;
}
