// The suite test helpers.
#include "runmaster/workload/suite/tests/suite_test_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "runmaster/workload/suite/suite_file.h"

void throw_suite_stop(int reason) { throw SuiteStop{reason}; }

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "suite_test.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void write_bytes(const std::string &path, const std::vector<unsigned char> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string read_text_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string read_suite_image(const std::vector<unsigned char> &image, const std::string &dir, bool *fatal,
                             long raw_n_users, const std::string &name) {
    const std::string path = dir + "/" + name;
    write_bytes(path, image);
    *fatal = false;
    testing::internal::CaptureStderr();
    try {
        open_suite_file(path);
        read_suite_file(raw_n_users);
    } catch (...) {
        *fatal = true;
    }
    return testing::internal::GetCapturedStderr();
}

std::string catalog_id(int subset, int number) {
    char text[32];
    std::snprintf(text, sizeof text, "RMA-1%d-%03d", subset, number);
    return text;
}

std::string fatal_id(int number) { return catalog_id(6, number); }
