// The blanked copy of a source handed to the preprocessor: the body of an
// "#if 0" block that holds no other directive becomes empty lines, so text
// that is no C (an unclosed quote, say) never upsets the preprocessor. The
// copy has as many lines as the source, so line numbers stay right.
#pragma once

#include <string>
#include <vector>

// Blanks the lines of one source in place.
void blank_if0_lines(std::vector<std::string> &lines);

// Reads the source, blanks it and writes the copy. With a shown name the
// copy begins with a "#line 1" directive naming it, so the preprocessor's
// line markers, and every diagnostic and line-table record after them,
// name the user's source rather than the temporary copy. False (errno set)
// when the source cannot be read or the copy cannot be written.
bool blank_if0_blocks(const char *source, const char *copy, const char *shown_name = nullptr);

// The "#line 1" directive that names a source, its name escaped as a C string.
std::string line_directive_for(const std::string &name);
