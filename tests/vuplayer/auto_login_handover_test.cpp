// The staged vuplayer started the way the run master starts a user with
// logins: the auto-login texts come in its environment, are read as "-a"
// is, and are gone from the environment of every program the script starts.
#include <gtest/gtest.h>

#include <string>

#include "tests/vuplayer/builtins/vu_script_runner.h"

namespace {

const char *const SHOW_VARIABLE = "{ system(\"echo [$ZR_VU_AUTO_LOGIN]\"); }\n";

TEST(AutoLoginHandover, TextsAreReadAndKeptFromChildPrograms) {
    VuScriptRunner runner;
    VuScriptRun r = runner.run(SHOW_VARIABLE, {}, {"ZR_VU_AUTO_LOGIN=login:,me,Password:,s3cret,> "});
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "[]\n");
}

// Read as "-a": a text without its five fields is that option's user error,
// in the argument-parsing phase, before the script runs.
TEST(AutoLoginHandover, ATextWithoutItsFiveFieldsIsUserError137) {
    VuScriptRunner runner;
    VuScriptRun r = runner.run(SHOW_VARIABLE, {}, {"ZR_VU_AUTO_LOGIN=login:,me"});
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err,
              "VUi: fatal user argument parsing error: \n"
              "VUP-36-137: -a: exactly 5 comma-separated texts are needed\n");
    EXPECT_EQ(r.out, "");
}

}  // namespace
