// The WDL test fixture: a fresh workload per test, parsing from memory, and
// fatal errors turned into exceptions.
#include "runmaster/workload/grammar/tests/wdl_test_fixture.h"

#include <cstdio>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/workload/grammar/wdl_parser.h"
#include "runmaster/workload/scanner/wdl_scanner.h"
#include "platform/msgcat/msgcat.h"

namespace {
// Lets a test run the WDL parser on a string and examine what it printed and built. SetUp resets
// the settings and diagnostics and installs this handler, so a fatal error unwinds out of the
// parser as a FatalStop carrying the reason. parse then restores stderr and closes the input
// before passing the exception on. The environment strings belong to the fixture, because the
// workload is given pointers into them.
void throw_on_termination(int reason) { throw FatalStop{reason}; }

// The number is padded to three digits: subset 5 and number 85 give RMA-15-085.
std::string identity(int subset, int number) {
    char text[32];
    std::snprintf(text, sizeof text, "RMA-1%d-%03d", subset, number);
    return text;
}
}  // namespace

std::string werr(int number) { return identity(5, number); }
std::string wwarn(int number) { return identity(4, number); }

void WdlTest::SetUp() {
    mc_set_pid(1);
    reset_master_settings_for_tests();
    reset_master_diagnostics_for_tests();
    set_termination_handler(throw_on_termination);
    // Comes last so that a fatal error while the workload is built already reaches the new
    // handler.
    restart({});
}

void WdlTest::TearDown() {
    clear_wdl_workload();
    reset_master_diagnostics_for_tests();
}

void WdlTest::restart(const std::vector<std::string> &environment) {
    environment_ = environment;
    environment_pointers_.clear();
    // Pointers are taken from the fixture's own copy once it is complete, and a null pointer ends
    // the array.
    for (std::string &entry : environment_) environment_pointers_.push_back(entry.data());
    environment_pointers_.push_back(nullptr);
    init_wdl_workload(environment_pointers_.data());
}

std::string WdlTest::parse(const std::string &text, bool preprocessed) {
    std::FILE *input = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    // fmemopen may refuse a buffer of zero bytes, so an empty text is read from an empty temporary
    // file.
    if (text.empty()) input = std::tmpfile();
    set_wdl_input(input);
    set_wdl_preprocessed(preprocessed);
    set_diagnostic_file_name("test.wdl");
    diagnostic_line() = 1;
    testing::internal::CaptureStderr();
    try {
        if (preprocessed) read_line_markers();
        while (parse_wdl() != 0) {}
    } catch (...) {
        // The capture has to end on this path too, since gtest allows one stderr capture at a time
        // and the next parse would abort.
        last_output_ = testing::internal::GetCapturedStderr();
        set_wdl_input(nullptr);
        std::fclose(input);
        throw;
    }
    std::string output = testing::internal::GetCapturedStderr();
    last_output_ = output;
    set_wdl_input(nullptr);
    std::fclose(input);
    return output;
}

void WdlTest::parse_clean(const std::string &text) {
    const int errors = master_error_count(), warnings = master_warning_count();
    const std::string output = parse(text);
    EXPECT_EQ(master_error_count(), errors) << output;
    EXPECT_EQ(master_warning_count(), warnings) << output;
}

int WdlTest::count(const std::string &output, const std::string &identity) {
    int found = 0;
    for (std::size_t at = output.find(identity); at != std::string::npos; at = output.find(identity, at + 1)) ++found;
    return found;
}
