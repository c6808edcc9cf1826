// The user environment: base part, the VU and script-host parts, the fixed
// run identity and the user's own entries, and the workload checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/auto_login_handover.h"
#include "platform/msgcat/msgcat.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/run/users/user_environment.h"

namespace {

// Builds environments from small maps instead of the process environment, so results do not depend
// on the machine that runs the tests. The usual path is make_base, then the variables for the kind
// of user, the run identity and the user's own text, after which vector() gives the entries newest
// first. The lookup holds a reference to the map, so the map must outlive it; a temporary map
// lasts just for the call it is passed to.
EnvLookup lookup_in(const std::map<std::string, std::string> &vars) {
    return [&vars](const char *name) -> const char * {
        auto it = vars.find(name);
        return it == vars.end() ? nullptr : it->second.c_str();
    };
}

TEST(UserEnvironment, VuUserInOrderNewestFirst) {
    const std::map<std::string, std::string> vars = {
        {"HOME", "/h"}, {"LANG", "C"}, {"PATH", "/usr/bin"}, {"TERM", "xterm"}, {"CLASSPATH", "/c"}};
    UserEnvironment env;
    // Names may be split by spaces or tabs, and the repeated HOME is entered once, which leaves a
    // base of 2.
    env.make_base("HOME LANG\tHOME", lookup_in(vars));
    EXPECT_EQ(env.base_size(), 2u);
    ASSERT_TRUE(env.add_vu_variables(lookup_in(vars)));
    // The user number is passed from 0 and shown from 1, so 4 becomes Strova_Uid=5. The key is
    // above 2147483647, which checks that it is not printed as a negative number.
    env.add_run_identity(4, 2863267840L);
    std::vector<std::string> fixed;
    // The later A replaces the earlier one, and HOME gets its new value without leaving its place
    // at the end. Strova_Uid is fixed: the attempt is reported through the callback and 5 stays.
    env.add_user_text("A=1\tStrova_Uid=99\nHOME=/other\tA=2", [&](const std::string &name) { fixed.push_back(name); });
    EXPECT_EQ(fixed, std::vector<std::string>{"Strova_Uid"});

    const std::vector<std::string> v = env.vector();
    // Newest first: the user's A, then the run identity, then the passed
    // variables, then the base.
    ASSERT_GE(v.size(), 6u);
    EXPECT_EQ(v[0], "A=2");
    EXPECT_EQ(v[1], "Strova_Key=2863267840");
    EXPECT_EQ(v[2], "Strova_Uid=5");
    EXPECT_EQ(v.back(), "HOME=/other");
    EXPECT_EQ(v[v.size() - 2], "LANG=C");
    auto has = [&](const std::string &entry) { return std::find(v.begin(), v.end(), entry) != v.end(); };
    // Only PATH is in the map, so its value serves for Path as well.
    EXPECT_TRUE(has("Path=/usr/bin"));
    EXPECT_TRUE(has("PATH=/usr/bin"));
    EXPECT_TRUE(has("TERM=xterm"));
    EXPECT_TRUE(has("ComSpec="));       // always passed, empty when unset
    EXPECT_TRUE(has("CLASSPATH=/c"));   // passed when set
    EXPECT_FALSE(has("ORACLE_HOME="));  // not set: not passed
}

// A VU user's logins ride in its environment, replacing an entry of the
// same name from the user's own text; traces show the value masked.
TEST(UserEnvironment, AutoLoginIsPassedAndMaskedInTraces) {
    UserEnvironment env;
    env.make_base("", lookup_in({}));
    env.add_run_identity(0, 1);
    env.add_user_text(std::string("A=1\t") + AUTO_LOGIN_VARIABLE + "=mine", [](const std::string &) {});
    env.add_auto_login("login:,me,pw:,s3cret,$ ");
    const std::string entry = std::string(AUTO_LOGIN_VARIABLE) + "=";
    const std::vector<std::string> v = env.vector();
    EXPECT_EQ(std::count(v.begin(), v.end(), entry + "login:,me,pw:,s3cret,$ "), 1) << ::testing::PrintToString(v);
    EXPECT_EQ(std::count(v.begin(), v.end(), entry + "mine"), 0);
    const std::vector<std::string> traced = env.traced_vector();
    ASSERT_EQ(traced.size(), v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Both vectors keep the same order, so entries can be compared by index and only the login
        // entry may differ.
        EXPECT_EQ(traced[i].find("s3cret"), std::string::npos) << traced[i];
        if (v[i].rfind(entry, 0) == 0)
            EXPECT_EQ(traced[i], entry + AUTO_LOGIN_MASK);
        else
            EXPECT_EQ(traced[i], v[i]);
    }
}

TEST(UserEnvironment, ResetDropsThePreviousUser) {
    const std::map<std::string, std::string> vars = {{"Path", "/p"}, {"X", "1"}};
    UserEnvironment env;
    env.make_base("X", lookup_in(vars));
    env.add_vu_variables(lookup_in(vars));
    env.add_run_identity(0, 1);
    // Path and the run identity go, while the base entry X stays for the next user.
    env.reset_to_base();
    EXPECT_EQ(env.vector(), std::vector<std::string>{"X=1"});
    // Path first, PATH as the fallback; neither set refuses the user.
    EXPECT_FALSE(UserEnvironment().add_vu_variables(lookup_in({})));
}

TEST(UserEnvironment, ScriptHostGetsTheMasterEnvironment) {
    UserEnvironment env;
    env.make_base("", lookup_in({}));
    // A value may contain further equals signs, an entry without a name is dropped, and the first
    // A wins, unlike in the user's own text, where the last one does.
    char a[] = "A=1", b[] = "B=x=y", bad[] = "=z", again[] = "A=2";
    char *master[] = {a, b, bad, again, nullptr};
    env.add_master_environment(master);
    EXPECT_EQ(env.vector(), (std::vector<std::string>{"B=x=y", "A=1"}));
    EXPECT_EQ(script_host_user_text("G=1", "E=2"), "G=1\tE=2");
    // A tab already at the end of the first text is not doubled.
    EXPECT_EQ(script_host_user_text("G=1\t", "E=2"), "G=1\tE=2");
    EXPECT_EQ(script_host_user_text(nullptr, "E=2"), "E=2");
}

TEST(UserEnvironment, WorkloadChecks) {
    mc_set_pid(1);
    reset_master_diagnostics_for_tests();
    const std::map<std::string, std::string> vars = {{"HOME", "/h"}};
    testing::internal::CaptureStderr();
    EXPECT_EQ(check_export_text("HOME", lookup_in(vars)), 1);
    EXPECT_EQ(check_export_text("HOME=1", lookup_in(vars)), 0);
    EXPECT_EQ(check_export_text("HOME NOPE", lookup_in(vars)), 0);
    // An empty value and a final newline are accepted; an empty name or a missing equals sign is
    // not.
    EXPECT_EQ(check_user_environment_text("A=1\tB=\n"), 1);
    EXPECT_EQ(check_user_environment_text("A=1\t=x"), 0);
    EXPECT_EQ(check_user_environment_text("noequals"), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("NOPE"), std::string::npos);
    EXPECT_NE(err.find("=x"), std::string::npos);
    EXPECT_NE(err.find("noequals"), std::string::npos);
    // Each of the four calls that returned 0 reported exactly one error.
    EXPECT_EQ(master_error_count(), 4);
}

}  // namespace
