// A user's exit: the termination counts, its error text and the end of the
// run once a count is exceeded.
#pragma once

#include <cstdint>
#include <string>

void serve_user_exit(int index, bool normal);

// The three parts of the "User Termination Count(s) Exceeded" line.
std::string termination_count_parts(long total_left, long normal_left, long abnormal_left);

// The part of a user's error file from the offset to the end (empty when
// the offset is negative or the file is missing).
std::string read_user_error_text(const std::string &results_dir, int user_number, int32_t offset);
