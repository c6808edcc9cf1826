// The install registry: what each installation kind sets, the consistency
// errors, merging option sets, copy lists, and the finders.
#include <gtest/gtest.h>

#include "runmaster/workload/configurations/configurations.h"
#include "runmaster/workload/launchfile/launch_settings.h"
#include "runmaster/workload/registry/install_registry.h"
#include "tests/fixtures/master_fatal_capture.h"

namespace {

// Exercises the install registry through its public functions, with each test starting from empty
// registry, launch settings and configurations. Tests build sources and option sets, join them,
// and read the results back through the finders and the entry functions. Cases that must end the
// program run inside capture_, which turns the termination into an exception and gives back the
// identity of the diagnostic. Entries are numbered from zero in the order they are added, and many
// expectations rest on that.
class InstallRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        reset_install_registry();
        reset_launch_settings();
        reset_configurations();
    }
    void TearDown() override { reset_install_registry(); }

    // Adds a set sized for the given pairs, fills it in the same order and returns its index. The
    // order matters, because tests check pairs by position.
    int option_set(std::initializer_list<OptionPair> pairs) {
        int n = add_option_set(static_cast<int>(pairs.size()));
        tso_entry(n)->pairs.assign(pairs.begin(), pairs.end());
        return n;
    }
    std::vector<std::string> names_of(int tso) {
        std::vector<std::string> names;
        for (const OptionPair &p : tso_entry(tso)->pairs) names.push_back(p.name);
        return names;
    }
    // Being a member, it is built before SetUp runs and destroyed after TearDown, so the throwing
    // termination handler is in place for the whole test.
    launch_test::DiagnosticCapture capture_;
};

TEST_F(InstallRegistry, EachInstallationKindSetsItsTypeAndFlags) {
    launch_settings().testdatastore_path = "/store";
    launch_settings().qms_scripts_path = "/scripts";
    // Each row gives a kind and a datapath with the fields they must produce. The rows with /store
    // show when the data store path is replaced by the scripts path: kinds 4 and 16 turn it into
    // /scripts, while kind 64 keeps it. Kind 4 with /other shows that a different path is left
    // alone.
    struct Case {
        int kind;
        const char *datapath;
        std::uint16_t type;
        const char *expect_datapath;
        const char *expect_adapter;
        const char *expect_suffix;
        bool requires_tsea, adjust;
    } cases[] = {
        {1, "/gui", SCRIPT_GUI, "", "screenbridge", "", true, false},
        {2, "/vu", SCRIPT_VU, "win32", "adp", "vux", false, false},
        {4, "/store", SCRIPT_ADAPTER_128, "/scripts", "adp", "", true, true},
        {4, "/other", SCRIPT_ADAPTER_128, "/other", "adp", "", true, true},
        {16, "/store", SCRIPT_ADAPTER_64, "/scripts", "adp", "", true, true},
        {32, "/x", SCRIPT_ADAPTER_16, "/x", "adp", "", true, false},
        {64, "/store", SCRIPT_ADAPTER_256, "/store", "adp", "", true, true},
        {128, "/x", SCRIPT_ADAPTER_32, "", "adp", "", true, false},
        {-4, "/exe", SCRIPT_EXE_SYNC, "/exe", "adp", "exe", true, false},
        {-8, "/exe", SCRIPT_EXE_ASYNC, "/exe", "adp", "exe", true, false},
    };
    int number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        // The uid uses the number before it is raised in the next check, so the first row becomes
        // uid0 and the second uid1.
        ScriptSource &s = add_source("uid" + std::to_string(number), c.datapath, "t", "name", "adp", c.kind, "exe");
        EXPECT_EQ(s.number, number++);
        EXPECT_EQ(s.ts_type, c.type);
        EXPECT_EQ(s.datapath, c.expect_datapath);
        EXPECT_EQ(s.tsea, c.expect_adapter);
        EXPECT_EQ(s.suffix, c.expect_suffix);
        EXPECT_EQ(s.requires_tsea, c.requires_tsea);
        EXPECT_EQ(s.adjust_agent_datapath, c.adjust);
        EXPECT_EQ(s.qms_ts_type_enum, c.kind);
        // A new source has no option set, which is shown by -1.
        EXPECT_EQ(s.tso_idx, -1);
    }
    // The GUI and VU sources are the first two rows, and the later kinds must not take their
    // places.
    EXPECT_EQ(run_gui_source()->source_uid, "uid0");
    EXPECT_EQ(run_vu_source()->source_uid, "uid1");
    EXPECT_EQ(source_count(), number);
}

// Kinds 8 and 0 end with fatal error 139 before anything is registered, so the count is still
// zero. A VU source added after an executable ends with internal error 287, and it is not counted
// either: the two executables give the final count of 2.
TEST_F(InstallRegistry, KindErrors) {
    EXPECT_EQ(capture_.fatal_of([] { add_source("s8", "", "t", "n", "a", 8, ""); }), "16-139");
    EXPECT_EQ(capture_.fatal_of([] { add_source("s0", "", "t", "n", "a", 0, ""); }), "16-139");
    EXPECT_EQ(source_count(), 0);
    add_source("exe", "", "t", "n", "a", -4, "exe");
    EXPECT_EQ(capture_.fatal_of([] { add_source("vu", "", "t", "n", "a", 2, ""); }), "19-287");
    add_source("exe2", "", "t", "n", "a", -8, "exe");  // executables after executables are fine
    EXPECT_EQ(source_count(), 2);
}

TEST_F(InstallRegistry, ExecutableHookSeesEachExecutable) {
    // Static storage lets the hook's lambda use the list without capturing it. The list outlives
    // the test body, so it is cleared first in case the test runs again in the same process.
    static std::vector<std::string> seen;
    seen.clear();
    set_executable_source_hook([](const ScriptSource &s) { seen.push_back(s.source_uid); });
    // Comes first because a VU source is refused once an executable is registered. It must not
    // reach the hook.
    add_source("vu", "", "t", "n", "a", 2, "");
    add_source("e1", "", "t", "n", "a", -4, "exe");
    add_source("e2", "", "t", "n", "a", -8, "bat");
    EXPECT_EQ(seen, (std::vector<std::string>{"e1", "e2"}));
}

TEST_F(InstallRegistry, MergeAddsOnlyNamesMissingFromTheTargetComparedWithCase) {
    int target = option_set({{"A", "1"}, {"b", "2"}});
    int same = option_set({{"A", "x"}, {"b", "y"}});
    // Both names are already in the target, so nothing is added and A keeps the value 1 rather
    // than x.
    TSOmerge(target, same);
    EXPECT_EQ(names_of(target), (std::vector<std::string>{"A", "b"}));
    EXPECT_EQ(tso_entry(target)->pairs[0].value, "1");
    int other = option_set({{"a", "3"}, {"b", "4"}, {"C", "5"}});
    // The lower-case a differs from A and is added, b is present and skipped, and C is added. The
    // new pairs follow the old ones in the source's order, which puts a at position 2.
    TSOmerge(target, other);
    EXPECT_EQ(names_of(target), (std::vector<std::string>{"A", "b", "a", "C"}));
    EXPECT_EQ(tso_entry(target)->pairs[2].value, "3");
}

TEST_F(InstallRegistry, TypeSetGoesToEverySourceOfTheTypeAndMergesIntoExistingSets) {
    add_source("s1", "", "T", "name", "a", 32, "");
    add_source("other", "", "U", "name", "a", 32, "");
    add_source("s2", "", "T", "name", "a", 32, "");
    add_source("s3", "", "T", "name", "a", 32, "");
    // s2 already has a set (without a copy list); s3 has one with a list.
    int s2_set = option_set({{"keep", "1"}});
    // This set carries no copy list, so s2 has a set but still an empty list when the type set
    // arrives.
    attach_source_option_set(*find_source("s2"), s2_set);
    int s3_set = option_set({{kCopyToAgentOption, "own.dat"}});
    attach_source_option_set(*find_source("s3"), s3_set);
    EXPECT_EQ(find_source("s3")->copy_to_filelist, "own.dat");

    int type_set = option_set({{"keep", "2"}, {kCopyToAgentOption, "a.dat,b.dat"}});
    // Reaches all three sources of type T in different states: s1 without a set, s2 with a set but
    // no list, and s3 with both.
    attach_type_option_set("T", type_set);
    ScriptSource &s1 = *find_source("s1");
    // With no set of its own, s1 refers to the type set itself rather than to a copy under another
    // index.
    EXPECT_EQ(s1.tso_idx, type_set);
    EXPECT_EQ(s1.copy_to_filelist, "a.dat,b.dat");
    // Type U must stay untouched, although this source was added between those of type T.
    EXPECT_EQ(find_source("other")->tso_idx, -1);
    EXPECT_EQ(find_source("other")->copy_to_filelist, "");
    ScriptSource &s2 = *find_source("s2");
    // The index of s2 does not change. Its set gains the copy option from the type set but keeps 1
    // for the name keep, and its empty list is filled from the type set.
    EXPECT_EQ(s2.tso_idx, s2_set);
    EXPECT_EQ(names_of(s2_set), (std::vector<std::string>{"keep", kCopyToAgentOption}));
    EXPECT_EQ(tso_entry(s2_set)->pairs[0].value, "1");
    EXPECT_EQ(s2.copy_to_filelist, "a.dat,b.dat");
    EXPECT_EQ(find_source("s3")->copy_to_filelist, "own.dat");  // keeps its own list
}

TEST_F(InstallRegistry, SourceSetMergesTheEarlierSetIntoTheNewAndAppendsTheCopyList) {
    ScriptSource &s = add_source("s", "", "T", "name", "a", 64, "");
    int first = option_set({{"x", "old"}, {"y", "1"}, {kCopyToAgentOption, "one"}});
    attach_source_option_set(s, first);
    int second = option_set({{"x", "new"}, {kCopyToAgentOption, "two"}});
    // The new set starts with x and the copy option, and merging the first set adds just y. So x
    // stays new, and the copy option in the set stays two, while the source's list grows from one
    // to one,two.
    attach_source_option_set(s, second);
    EXPECT_EQ(s.tso_idx, second);
    EXPECT_EQ(names_of(second), (std::vector<std::string>{"x", kCopyToAgentOption, "y"}));
    EXPECT_EQ(tso_entry(second)->pairs[0].value, "new");
    EXPECT_EQ(s.copy_to_filelist, "one,two");
    // The option name is compared over its whole length.
    int longer = option_set({{std::string(kCopyToAgentOption) + "X", "three"}});
    // A name one character longer than the copy option does not count as it, so three is not
    // appended. The earlier set's copy option, merged in afterwards, does not reach the list
    // again.
    attach_source_option_set(s, longer);
    EXPECT_EQ(s.copy_to_filelist, "one,two");
}

TEST_F(InstallRegistry, ExecutionOptionsStayWithinTheirBounds) {
    const char texts[] =
        "a\0"
        "1\0"
        "b\0"
        "2";
    // The array holds eight bytes, as the literal's closing NUL ends the value 2. Names and values
    // alternate, which gives the pairs a=1 and b=2.
    int n = add_option_set_from_execution_options(texts, sizeof texts, 2);
    ASSERT_GE(n, 0);
    EXPECT_EQ(names_of(n), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(tso_entry(n)->pairs[1].value, "2");
    // The last value's NUL lies outside 7 bytes; three pairs do not fit.
    EXPECT_EQ(add_option_set_from_execution_options(texts, sizeof texts - 1, 2), -1);
    EXPECT_EQ(add_option_set_from_execution_options(texts, sizeof texts, 3), -1);
    // The two refused calls leave no set behind, so the first one is the only set counted.
    EXPECT_EQ(tso_count(), 1);
}

TEST_F(InstallRegistry, FindersMatchEveryKeyField) {
    // The two sources get the numbers 0 and 1, and the scripts below refer to them by these
    // numbers. Their uids share a beginning, so a finder that compared just that part would mix
    // them up.
    add_source("src", "", "T", "n", "a", 64, "");
    add_source("src2", "", "T", "n", "a", 64, "");
    int a = option_set({{"o", "1"}});
    tso_entry(a)->source_uid = "src";
    tso_entry(a)->script_id = "script";
    EXPECT_EQ(find_tso("src", "script"), a);
    // Script ids are compared with case.
    EXPECT_EQ(find_tso("src", "Script"), -1);
    int tto = add_tool_option_set(2, 99, "src", "script");
    EXPECT_EQ(find_tto("src", "script"), tto);
    EXPECT_EQ(tto_entry(tto)->offset, 99);
    EXPECT_EQ(find_tto("src2", "script"), -1);

    // The first two scripts differ in the last flag alone, so finding the right one proves that
    // the flag is part of the key. The third has the same id under the other source.
    int t0 = add_test_script(0, "script", "name", a, tto, false);
    int t1 = add_test_script(0, "script", "name", a, tto, true);
    int t2 = add_test_script(1, "script", "name", -1, -1, false);
    EXPECT_EQ(find_test_script("src", "script", a, tto, true)->number, t1);
    EXPECT_EQ(find_test_script("src", "script", a, tto, false)->number, t0);
    // Here -1 is matched as a value and does not stand for any set, so a script that has set a is
    // not found.
    EXPECT_EQ(find_test_script("src", "script", -1, tto, false), nullptr);
    EXPECT_EQ(find_test_script("src2", "script")->number, t2);
    EXPECT_EQ(testscript_entry(t0)->shv_index_offset, -1);
    // Stepping starts from -1 to reach the first entry and gives null after the last.
    EXPECT_EQ(next_testscript(-1)->number, t0);
    EXPECT_EQ(next_testscript(t2), nullptr);
    EXPECT_EQ(next_source(-1)->source_uid, "src");
    EXPECT_EQ(next_source(1), nullptr);
    // Just sources 0 and 1 exist, so number 5 ends with internal error 329.
    EXPECT_EQ(capture_.fatal_of([] { add_test_script(5, "s", "n", -1, -1, false); }), "19-329");

    add_compiled_output_set("src", "one", {"a.out"});
    add_compiled_output_set("src", "two", {"b.out", "c.out"});
    EXPECT_EQ(compiled_output_sets().front().script_id, "two");  // newest first
    EXPECT_EQ(find_compiled_output_set("src", "one")->outputs.size(), 1u);
    EXPECT_EQ(find_compiled_output_set("src2", "one"), nullptr);

    ComputerList &first = add_computer_list("L1", {"h1", "h2"});
    add_computer_list("L2", {});
    EXPECT_EQ(&first, find_computer_list("L1"));  // references stay valid
    EXPECT_EQ(computer_lists().front().uid, "L2");

    add_computer_alias("plain", "10.0.0.1");
    ComputerAlias &vm = add_computer_alias("vm", "10.0.0.2");
    // Filling this field is what lets vhost_fields_of find the alias. An alias without it gives
    // null, just like an unknown name.
    vm.vhost_field[0] = "esx";
    EXPECT_EQ(find_computer_alias_by_address("10.0.0.2"), &vm);
    EXPECT_EQ(vhost_fields_of("vm"), &vm);
    EXPECT_EQ(vhost_fields_of("plain"), nullptr);
    EXPECT_EQ(vhost_fields_of("none"), nullptr);
}

TEST_F(InstallRegistry, TestCaseConfigurationIndexMustBeBelowTheCount) {
    int t = add_test_case("case", "uid1", -1);
    EXPECT_EQ(find_test_case("uid1")->number, t);
    EXPECT_TRUE(testcase_entry(t)->has_work);
    // No configuration exists after the reset, so index 0 is already not below the count of 0,
    // while -1 was accepted for a case without one. The refused case is not counted.
    EXPECT_EQ(capture_.fatal_of([] { add_test_case("case", "uid2", 0); }), "19-307");
    EXPECT_EQ(testcase_count(), 1);
}

}  // namespace
