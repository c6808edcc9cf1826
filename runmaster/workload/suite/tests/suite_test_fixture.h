// Helpers of the suite and conversion tests: a temporary folder, and the
// reading of a built suite image through the real reader with fatal errors
// caught.
#pragma once

#include <string>
#include <vector>

#include "tests/fixtures/fatal_capture.h"
#include "tests/fixtures/temp_folder.h"

using zrtest::TempDir;

void write_bytes(const std::string &path, const std::vector<unsigned char> &bytes);
std::string read_text_file(const std::string &path);

// Writes the image as dir/name, opens and reads it. Returns what the
// diagnostics printed; *fatal tells whether a fatal error ended the read.
std::string read_suite_image(const std::vector<unsigned char> &image, const std::string &dir, bool *fatal,
                             long raw_n_users = 0, const std::string &name = "test.sss");

// The catalog identity of fatal user error N ("RMA-16-0NN") and of others.
std::string fatal_id(int number);
std::string catalog_id(int subset, int number);
