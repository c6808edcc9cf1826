// Helpers of the report-library tests: a private temporary folder, and the
// progress channel captured in a file of it (PIPEPATH set for the test).
#pragma once

#include <string>

#include "tests/fixtures/temp_folder.h"

namespace reports_test {

using zrtest::TempDir;

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &text);
bool file_exists(const std::string &path);

// Opens the channel on a file and starts the progress and message state
// afresh; closes the channel again at the end of the test.
class ChannelCapture {
public:
    explicit ChannelCapture(int catalog_identity = 19);
    ~ChannelCapture();
    std::string bytes() const { return read_file(path_); }
    const std::string &path() const { return path_; }

private:
    TempDir dir_;
    std::string path_;
};

// An "e" or "w" message as the channel carries it.
std::string channel_text(char code, const std::string &text);

}  // namespace reports_test
