// The suite test helpers.
#include "runmaster/workload/suite/tests/suite_test_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "runmaster/workload/suite/suite_file.h"

// Puts built images on disk and runs the suite reader on them, turning a fatal error into a flag
// and the printed diagnostics into a returned string. read_suite_image relies on write_bytes for
// the file, while catalog_id and fatal_id format message identities.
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
    // Opening is inside the capture too, so a fatal error there is reported like one during the
    // read.
    const zrtest::FatalOutcome outcome = zrtest::capture_fatal([&] {
        open_suite_file(path);
        read_suite_file(raw_n_users);
    });
    *fatal = outcome.ended;
    return outcome.stderr_text;
}

// Subset 6 and number 7 give "RMA-16-007".
std::string catalog_id(int subset, int number) {
    char text[32];
    std::snprintf(text, sizeof text, "RMA-1%d-%03d", subset, number);
    return text;
}

std::string fatal_id(int number) { return catalog_id(6, number); }
