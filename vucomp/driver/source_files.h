// The per-source loop: each source is opened (standard input for "-"),
// blanked and preprocessed unless "-x", and handed to the lexer with its
// leading line markers read.
#pragma once

#include <string>
#include <vector>

struct SourceSettings {
    bool preprocess = true;
    std::string include_option;            // "-I" + install root + "/include"
    std::vector<std::string> definitions;  // "-D..." in order
};

// Starts the list over with these sources.
void start_source_list(const std::vector<std::string> &sources, const SourceSettings &settings);

// Closes the previous source and opens the next one that holds anything
// besides line markers; 0 when the list is exhausted, else 1.
int next_source_file();

// Closes the current source and removes its preprocessed file (exit).
void close_current_source();
