// Version constants, the "-V" banner and release texts such as "4.1".
#pragma once

const char *get_version_string();
int get_build_number();
int get_version_major();
int get_version_minor();
int get_version_point();
int get_version_patch();

// Writes the version banner to standard error.
void print_version_banner();

// First character of a release text as a number when it is a digit, else 0.
int release_major_digit(const char *release);
// Third character (the digit after "N.") as a number when it is a digit,
// else -1; a text shorter than three characters gives -1.
int release_minor_digit(const char *release);

// The catalog's list of accepted compatible releases (with its identity).
const char *release_list_text();
