// Temporary folders and channel capture for the report-library tests.
#include "reports/common/tests/report_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "platform/msgcat/msgcat.h"
#include "reports/common/gui_link.h"
#include "reports/common/progress.h"
#include "reports/common/report_messages.h"

namespace reports_test {

// A file that cannot be opened reads as "", so a missing file and an empty one look the same to a
// test.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool file_exists(const std::string &path) { return std::filesystem::exists(path); }

// path_ is built from dir_, so dir_ must stay declared first in the class. PIPEPATH is set before
// the link is opened, and counts left by an earlier test are then cleared.
ChannelCapture::ChannelCapture(int catalog_identity) : path_(dir_.file("channel")) {
    mc_set_pid(catalog_identity);
    ::setenv("PIPEPATH", path_.c_str(), 1);
    gui_link_open(nullptr);
    progress_reset();
    reset_message_counts();
}

ChannelCapture::~ChannelCapture() {
    gui_link_close();
    ::unsetenv("PIPEPATH");
}

std::string channel_text(char code, const std::string &text) {
    char length[16];
    // The length is blank-padded to at least five columns: code 'w' with the text "abc" gives "w
    // 3abc".
    std::snprintf(length, sizeof length, "%5zu", text.size());
    return std::string(1, code) + length + text;
}

}  // namespace reports_test
