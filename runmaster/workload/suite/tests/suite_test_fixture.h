// Helpers of the suite and conversion tests: a temporary folder, and the
// reading of a built suite image through the real reader with fatal errors
// caught.
#pragma once

#include <string>
#include <vector>

struct SuiteStop {
    int reason;
};
// A termination handler that throws SuiteStop.
void throw_suite_stop(int reason);

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void write_bytes(const std::string &path, const std::vector<unsigned char> &bytes);
std::string read_text_file(const std::string &path);

// Writes the image as dir/name, opens and reads it. Returns what the
// diagnostics printed; *fatal tells whether a fatal error ended the read.
std::string read_suite_image(const std::vector<unsigned char> &image, const std::string &dir, bool *fatal,
                             long raw_n_users = 0, const std::string &name = "test.sss");

// The catalog identity of fatal user error N ("RMA-16-0NN") and of others.
std::string fatal_id(int number);
std::string catalog_id(int subset, int number);
