// The fixture of the conversion tests: a fresh workload, registry, launch
// settings and results folder per test; a suite description converted to
// "wdf.wri" through every step; and the re-read of the WDL written.
#pragma once

#include "runmaster/workload/grammar/tests/wdl_test_fixture.h"
#include "runmaster/workload/suite/tests/suite_image_builder.h"
#include "runmaster/workload/suite/tests/suite_test_fixture.h"

extern bool gap_strings_served;

class ConversionTest : public WdlTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Converts the suite; returns "wdf.wri". A fatal error is a test
    // failure unless `fatal` is given, which then tells whether one came.
    std::string convert(const SuitePlan &plan, bool *fatal = nullptr);
    // Converts, expects success and a clean re-read of the WDL.
    std::string convert_clean(const SuitePlan &plan);
    // Converts and expects the fatal error with this identity.
    void expect_fatal(const SuitePlan &plan, const std::string &identity);
    // A new workload and conversion for the next case of a test (the
    // registry stays).
    void fresh();
    // Sets N_users as "-n" would.
    void set_users(int users);
    // Installs a VU source "vu" and an adapter source "ad" (script type 16).
    void install_sources();
    std::string output_;  // what the conversion printed
    TempDir dir_;
};

// One fixed group named name with the chain.
GroupSpec group(const std::string &name, int users, std::vector<Element> chain);
// A VU test script of the source "vu".
Element vu_script(const std::string &id, const Scheduling &s = {}, const std::string &event = "");
