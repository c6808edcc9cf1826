// The conversion test fixture.
#include "runmaster/workload/conversion/tests/conversion_fixture.h"

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/workload/conversion/agent_probe.h"
#include "runmaster/workload/grammar/wdl_parser.h"
#include "runmaster/workload/conversion/conversion_state.h"
#include "runmaster/workload/conversion/conversion_steps.h"
#include "runmaster/workload/launchfile/launch_settings.h"
#include "runmaster/workload/registry/install_registry.h"
#include "runmaster/workload/suite/suite_file.h"
#include "runmaster/workload/symbols/run_parameters.h"

// Gives each test clean global state, then drives a described suite through the conversion and
// hands back the WDL text. SetUp() starts the base fixture before resetting the rest, and
// TearDown() undoes this with the base last. convert() does the work, and convert_clean() and
// expect_fatal() build on it, one parsing the result and the other searching the captured error
// output.
void ConversionTest::SetUp() {
    WdlTest::SetUp();
    reset_launch_settings();
    reset_install_registry();
    reset_suite_conversion();
    reset_suite_file();
    set_probe_agent_hook(nullptr);
    gap_strings_served = false;
    launch_settings().results_dir = dir_.path();
}

void ConversionTest::TearDown() {
    reset_suite_file();
    reset_suite_conversion();
    reset_install_registry();
    reset_launch_settings();
    WdlTest::TearDown();
}

std::string ConversionTest::convert(const SuitePlan &plan, bool *fatal) {
    const std::string path = dir_.file("suite.sss");
    write_bytes(path, build_suite(plan));
    bool stopped = false;
    testing::internal::CaptureStderr();
    // The steps share global state and must run in this order. A fatal error arrives here as an
    // exception, which skips the remaining steps.
    try {
        open_suite_file(path);
        read_suite_file(0);
        create_wdf_file();
        convert_suite_schedules();
        attach_compiled_outputs();
        convert_suite_closing();
    } catch (...) {
        stopped = true;
        // The failed run did not reach its closing step, so the output is closed here before it is
        // read back below.
        close_wdf_file();
    }
    // Must run on both paths, because googletest allows one stderr capture at a time.
    output_ = testing::internal::GetCapturedStderr();
    if (fatal != nullptr)
        *fatal = stopped;
    else
        EXPECT_FALSE(stopped) << output_;
    return read_text_file(dir_.file("wdf.wri"));
}

std::string ConversionTest::convert_clean(const SuitePlan &plan) {
    const std::string wdl = convert(plan);
    parse_clean(wdl);
    return wdl;
}

void ConversionTest::expect_fatal(const SuitePlan &plan, const std::string &identity) {
    bool fatal = false;
    // Passing the flag keeps convert() from reporting the expected stop as a test failure.
    convert(plan, &fatal);
    EXPECT_TRUE(fatal) << identity;
    EXPECT_NE(output_.find(identity), std::string::npos) << identity << ": " << output_;
}

// Launch settings are left alone too, so a case that needs other values has to change them itself.
// The user count must be set again.
void ConversionTest::fresh() {
    reset_suite_conversion();
    reset_suite_file();
    clear_wdl_workload();
    restart({});
}

void ConversionTest::set_users(int users) { assign_int_param(int_param(IntParam::N_users).symbol, users, 1); }

void ConversionTest::install_sources() {
    add_source("vu", "", "vutype", "VU", "", 2, "");
    add_source("ad", "/data", "adtype", "Adapter Type", "testadapter", 32, "");
}

GroupSpec group(const std::string &name, int users, std::vector<Element> chain) {
    GroupSpec g;
    g.name = name;
    g.users = users;
    g.chain = std::move(chain);
    return g;
}

Element vu_script(const std::string &id, const Scheduling &s, const std::string &event) {
    return elements::script("vu", id, id, s, event);
}
