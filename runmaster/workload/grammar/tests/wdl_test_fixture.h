// A fixture for WDL tests: a fresh workload (with a chosen environment),
// parsing of a text as one workload file, and the diagnostics it printed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct FatalStop {
    int reason;
};

class WdlTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts a new workload with these environment entries ("NAME=value").
    void restart(const std::vector<std::string> &environment);
    // Parses the text as one file named "test.wdl"; returns what the
    // diagnostics printed (standard error). A fatal error throws FatalStop.
    std::string parse(const std::string &text, bool preprocessed = false);
    // What the last parse printed (also when it ended by a fatal error).
    std::string last_output_;
    // Parses and expects no error and no warning.
    void parse_clean(const std::string &text);
    // The number of times a catalog identity ("RMA-15-085") occurs.
    static int count(const std::string &output, const std::string &identity);
    std::vector<std::string> environment_;
    std::vector<char *> environment_pointers_;
};

// The identity of workload error N and workload warning N.
std::string werr(int number);
std::string wwarn(int number);
