// VURor, the WDL preprocessor: "-D" definitions, the directives #define,
// #undef, #include "file", #ifdef, #ifndef, #else and #endif (written with
// the "#" right before the word), whole-word replacement outside strings,
// back-quoted words and "#" comments, and "#line N "file"" markers so that
// the run master's diagnostics name the source lines.
#pragma once

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

class WdlPreprocessor {
public:
    // "name" or "name=value" (a bare name stands for 1). False when the
    // name is not a word.
    bool define(const std::string &definition);

    // Preprocesses the file onto out; errors go to err as
    // "VURor: file(line): text". False when any error was found.
    bool run(const std::string &path, std::ostream &out, std::ostream &err);

private:
    struct Condition {
        bool parent_active;
        bool taking;
        bool seen_else;
        int line;
    };

    bool process_file(const std::string &path, std::ostream &out, std::ostream &err, int depth);
    bool directive(const std::string &path, int line, const std::string &text, std::vector<Condition> &conds,
                   std::ostream &out, std::ostream &err, int depth, bool &emitted_marker);
    std::string expand(const std::string &text, std::set<std::string> &active, int depth) const;
    std::string expand_line(const std::string &line) const;
    static void error(std::ostream &err, const std::string &path, int line, const std::string &text);

    std::map<std::string, std::string> macros_;
    bool failed_ = false;
};

// Writes a line marker for the next line of the file.
void write_line_marker(std::ostream &out, int line, const std::string &path);
