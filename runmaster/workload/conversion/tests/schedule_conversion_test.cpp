// Group schedules: the tags, separators and level closing of selectors,
// scripts with their scheduling prefixes, test cases, scenario and suite
// references and transactor instances, and the errors of bad chains.
#include "runmaster/workload/conversion/conversion_state.h"
#include "runmaster/workload/conversion/tests/conversion_fixture.h"
#include "runmaster/workload/launchfile/launch_settings.h"
#include "runmaster/workload/registry/install_registry.h"

namespace {
using namespace elements;

// Runs a small suite plan through the whole conversion and compares the exact text that comes out.
// A test builds a chain of elements, schedule() puts it into one group G, and the text between the
// brackets is held against a literal with its tabs and line ends. Bad input goes through
// expect_fatal() with the message number instead. fresh() stands between two conversions of one
// test, also after a fatal one.
class ScheduleConversion : public ConversionTest {
protected:
    void SetUp() override {
        ConversionTest::SetUp();
        install_sources();
    }
    // The schedule text of the one group G (between "[\n" and "\n]").
    std::string schedule(SuitePlan plan, std::vector<Element> chain) {
        // The plan is taken by value, so replacing its groups leaves the caller's plan alone,
        // while its scenarios, events, transactors and revision still reach the conversion.
        plan.groups = {group("G", 1, std::move(chain))};
        const std::string wdl = convert_clean(plan);
        // The search takes the first opening and the first closing bracket, which is enough
        // because the plan has one group. For "[\nX\n]\n" start is 0 and end is 3, so substr(2, 1)
        // gives "X".
        const std::size_t start = wdl.find("[\n");
        const std::size_t end = wdl.find("\n]\n");
        // Without this return a missing bracket would feed npos into substr. The marker text makes
        // the comparison fail with a readable value instead.
        if (start == std::string::npos || end == std::string::npos) return "<no schedule>";
        return wdl.substr(start + 2, end - start - 2);
    }
    // Scenario S1 holds a single delay of 7. Inside it the tags read (1,1, 1): one level down,
    // with the middle number no longer 0 and the element count starting again at 1.
    SuitePlan with_scenario() {
        SuitePlan plan;
        plan.scenarios = {{"S1", 1, 0, {delay(0, 7)}}};
        return plan;
    }
};

TEST_F(ScheduleConversion, SelectorsCloseWithDelayZeroAndRepetitions) {
    // A tag such as (1,0, 2) shows level 1 and the second element of the chain; closing elements
    // take no number. A selector with a single member gets a DELAY(0) after it, and the parallel
    // one counts that too, so one script gives REPS(2) while three delays give REPS(3). The random
    // selector takes REPS(3) from its own repetition argument and writes a weight as ":3", leaving
    // out a weight of 1.
    const struct {
        const char *what;
        std::vector<Element> chain;
        std::string text;
    } cases[] = {
        {"sequence of one",
         {selector(0), delay(0, 5), selector_end()},
         "(0,0, 1)\t(1) (\n(1,0, 2)\t\tDELAY(5); \n\t\t\tDELAY(0)\n\t\t)"},
        {"parallel of one",
         {selector(6), vu_script("s"), selector_end()},
         "(0,0, 1)\t( PARALLEL\n(1,0, 2)\t\t( (1) TSIDX(0) ) | \n\t\t\tDELAY(0)\n\t\t):REPS(2)"},
        {"parallel of three",
         {selector(6), delay(0, 1), delay(0, 2), delay(0, 3), selector_end()},
         "(0,0, 1)\t( PARALLEL\n(1,0, 2)\t\tDELAY(1) | \n(1,0, 3)\t\tDELAY(2) | \n(1,0, 4)\t\tDELAY(3)\n\t\t):REPS(3)"},
        {"weighted random, repeated, with an event",
         {selector(2, 3, 1, "picked"), delay(0, 1, 3), delay(1, 2, 1), selector_end()},
         "(0,0, 1)\t( ( RANDOM_OR\n(1,0, 2)\t\tDELAY(1):3 | \n(1,0, 3)\t\tDELAY_FROM_START(2)\n\t\t):REPS(3); "
         "EVENT(\"picked\") )"},
        {"next available ignores weights",
         {selector(1), delay(0, 1, 4), delay(2, 3600, 2), selector_end()},
         "(0,0, 1)\t( DLB_FREQ\n(1,0, 2)\t\tDELAY(1) | \n(1,0, 3)\t\tDELAY_UNTIL_TOD(3600)\n\t\t):REPS(2)"},
        {"delay with an event", {delay(0, 4, 1, "waited")}, "(0,0, 1)\t( (1)DELAY(4); EVENT(\"waited\") )"},
    };
    for (const auto &c : cases) {
        fresh();
        // EXPECT_EQ lets the loop go on after a mismatch, so c.what is needed to tell which row
        // failed.
        EXPECT_EQ(schedule(SuitePlan{}, c.chain), c.text) << c.what;
    }
}

TEST_F(ScheduleConversion, ScriptsWithIterationsDelaysAndPrefixes) {
    // Three runs with a delay between them become one plain run followed by a delayed run repeated
    // 3 - 1 = 2 times, so DELAY(5) does not come before the first run. The wait of method 1 is
    // written once, ahead of them, as DELAY(2).
    Scheduling repeated;
    repeated.iterations = 3;
    repeated.iteration_delay = 5;
    repeated.method = 1;
    repeated.wait = 2;
    Scheduling dependent;
    dependent.method = 2;
    // A dependency is an index into the plan's events: 0 picks "ev0", which the expected text
    // shows as DEPENDENCY("ev0").
    dependent.dependencies = {0};
    // With no iteration delay the four runs need no split and stay one script with REPS(4). Method
    // 3 turns the wait into DELAY_FROM_START(9).
    Scheduling plain_reps;
    plain_reps.iterations = 4;
    plain_reps.method = 3;
    plain_reps.wait = 9;
    SuitePlan plan;
    plan.events = {"ev0"};
    EXPECT_EQ(schedule(plan, {vu_script("a", repeated, "ev0"), vu_script("b", dependent), vu_script("a", plain_reps)}),
              "(0,0, 1)\t( DELAY(2); (1) TSIDX(0); ( DELAY(5); (1) TSIDX(0) ):REPS(2); EVENT(\"ev0\") ); \n"
              "(0,0, 2)\t( DEPENDENCY(\"ev0\"); (1) TSIDX(1) ); \n"
              "(0,0, 3)\t( DELAY_FROM_START(9); (1) TSIDX(0):REPS(4) )");
    // The same script and options give the same install number.
    EXPECT_EQ(testscript_count(), 2);
    fresh();
    // The plan has one event, so index 0 is the last good one and index 3 must stop the
    // conversion.
    dependent.dependencies = {3};
    plan.groups = {group("G", 1, {vu_script("b", dependent)})};
    expect_fatal(plan, fatal_id(926));
    fresh();
    // Method 2 with an empty dependency list is an error of its own, with a different number from
    // that of a bad index.
    dependent.dependencies.clear();
    plan.groups = {group("G", 1, {vu_script("b", dependent)})};
    expect_fatal(plan, fatal_id(101));
    fresh();
    plan.groups = {group("G", 1, {elements::script("none", "x", "x")})};
    expect_fatal(plan, fatal_id(138));
    fresh();
    // Both elements sit in the same group on purpose: the error comes from an "ad" script that
    // follows a VU script there.
    plan.groups = {group("G", 1, {vu_script("v"), elements::script("ad", "a", "a")})};
    expect_fatal(plan, fatal_id(134));
}

TEST_F(ScheduleConversion, ExecutionOptionsMakeAnOptionSet) {
    Scheduling s;
    // The options are a flat list of alternating names and values, so four strings make two pairs
    // and pairs[1] is "opt2" with "two". They leave no trace in the schedule text, which is why
    // the test goes on to look them up through the script's tso_idx.
    s.options = {"opt1", "one", "opt2", "two"};
    SuitePlan plan;
    EXPECT_EQ(schedule(plan, {vu_script("o", s)}), "(0,0, 1)\t( (1) TSIDX(0) )");
    const TestScript *script = testscript_entry(0);
    // The ASSERT forms end the test here, because the lines below dereference the pointer and use
    // the index.
    ASSERT_NE(script, nullptr);
    ASSERT_GE(script->tso_idx, 0);
    const TestScriptOptions *set = tso_entry(script->tso_idx);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->pairs.size(), 2u);
    EXPECT_EQ(set->pairs[1].name, "opt2");
    EXPECT_EQ(set->pairs[1].value, "two");
}

// A count of execution options no file can hold (twice it is beyond the
// 32-bit range) ends at the end of the file, where the texts run out.
TEST_F(ScheduleConversion, ExecutionOptionCountBeyondTheFileIsFatal) {
    // 0x40000001 is 1073741825, and twice that is 2147483650, just past the largest 32-bit int,
    // 2147483647. Doubled in 32 bits it would wrap to a negative number and could slip under an
    // upper limit; 0x7FFFFFFF would wrap to -2.
    for (int count : {0x40000001, 0x7FFFFFFF}) {
        fresh();
        Scheduling s;
        s.options = {"opt1", "one"};
        Element script = vu_script("o", s);
        // The count is overwritten after the element was built with its two strings, so it claims
        // far more texts than follow. This has to happen before the group is made, since the
        // braces there copy the element.
        script.i32(36, count);  // the execution option count
        SuitePlan plan;
        plan.groups = {group("G", 1, {script})};
        expect_fatal(plan, fatal_id(923));
    }
}

TEST_F(ScheduleConversion, TestCasesWithAndWithoutRecords) {
    Scheduling no_record;
    // With these flags the test case is written as a PRECOND block without a TCIDX, and it leaves
    // no entry in the test case registry.
    no_record.flags = 2 | 1;
    SuitePlan plan;
    // The tags run 1 to 5 over the three test cases and their two steps, as the end elements are
    // not counted. The empty test case is accepted and holds just TC_START and TC_END, while the
    // PRECOND block with its one delay is filled up with DELAY(0) like a selector.
    EXPECT_EQ(
        schedule(plan,
                 {test_case("uid1", "Case 1", -1), vu_script("s"), test_case_end(), test_case("uid2", "Empty", -1),
                  test_case_end(), test_case("uid3", "Bare", -1, no_record), delay(0, 1), test_case_end()}),
        "(0,0, 1)\t(1) ( TCIDX(0) ( # Configured TestCase: Case 1, UID=uid1\n\t\t\tTC_START; \n"
        "(1,0, 2)\t\t( (1) TSIDX(0) ); \n\t\t\tTC_END\n\t\t) ); \n"
        "(0,0, 3)\t(1) ( TCIDX(1) ( # Configured TestCase: Empty, UID=uid2\n\t\t\tTC_START; \n\t\t\tTC_END\n\t\t) ); \n"
        "(0,0, 4)\t(1) ( PRECOND (\n(1,0, 5)\t\tDELAY(1); \n\t\t\tDELAY(0)\n\t\t) )");
    // Three test cases went in, but the one without a record does not count. The script inside the
    // first sets has_work; the second has nothing inside and stays false.
    ASSERT_EQ(testcase_count(), 2);
    EXPECT_TRUE(testcase_entry(0)->has_work);
    EXPECT_FALSE(testcase_entry(1)->has_work);
    // An abstract test case is a parallel coverage selector.
    fresh();
    Scheduling abstract;
    abstract.flags = 4;
    // The two delays are the members of the selector, hence REPS(2), and neither TC_START nor a
    // TCIDX is written.
    EXPECT_EQ(schedule(plan, {test_case("uid4", "Abs", -1, abstract), delay(0, 1), delay(0, 2), test_case_end()}),
              "(0,0, 1)\t( PARALLEL_MAX_TC_COV\n(1,0, 2)\t\tDELAY(1) | \n(1,0, 3)\t\tDELAY(2)\n\t\t):REPS(2)");
    // Revision 11 test cases have the shorter layout.
    fresh();
    // The expected TCIDX(2) depends on what ran before: indexes 0 and 1 were given out above and
    // fresh() does not take them back. Moving this block or adding a recorded test case ahead of
    // it changes the number.
    SuitePlan old;
    old.revision = 11;
    EXPECT_EQ(schedule(old, {test_case("u5", "Old", -1, {}, "", true), delay(0, 1), test_case_end()}),
              "(0,0, 1)\t(1) ( TCIDX(2) ( # Configured TestCase: Old, UID=u5\n\t\t\tTC_START; \n"
              "(1,0, 2)\t\tDELAY(1); \n\t\t\tTC_END\n\t\t) )");
}

TEST_F(ScheduleConversion, ScenarioSuiteAndTransactorReferences) {
    EXPECT_EQ(schedule(with_scenario(), {scenario_ref("S1")}),
              "(0,0, 1)\t(1) ( # Scenario S1\n(1,1, 1)\t\tDELAY(7); \n\t\t\tDELAY(0)\n\t\t)");
    fresh();
    Scheduling delayed;
    delayed.method = 1;
    delayed.wait = 4;
    // A suite reference needs the closing end(109), unlike the plain scenario reference above. Its
    // index 0 selects S1, and the delay is put in front within an outer pair of parentheses, as it
    // is for scripts.
    EXPECT_EQ(schedule(with_scenario(), {suite_ref(0, "Sub", delayed), end(109)}),
              "(0,0, 1)\t( DELAY(4); (1) ( # SUITE \"Sub\" calling Scenario S1\n(1,1, 1)\t\tDELAY(7); \n"
              "\t\t\tDELAY(0)\n\t\t) )");
    fresh();
    SuitePlan plan = with_scenario();
    // Index 0 in the transactor element picks T1 from this list, and the element's last argument,
    // 3, comes out as REPS(3).
    plan.transactors = {{"T1", 2, 10, 1, 1, 2, 0, 0}};
    EXPECT_EQ(schedule(plan, {transactor(0, 2, 3)}),
              "(0,0, 1)\t(1) TRANSACTOR \"T1\" ( # calling Scenario S1\n(1,1, 1)\t\tDELAY(7); \n\t\t\tDELAY(0)\n"
              "\t\t):REPS(3)");
    fresh();
    // The plan still holds S1 and T1, so these two errors come from the reference alone: a
    // scenario name that is not defined, then transactor index 1 in a list of one.
    plan.groups = {group("G", 1, {scenario_ref("S9")})};
    expect_fatal(plan, fatal_id(116));
    fresh();
    plan.groups = {group("G", 1, {transactor(1, 2, 3)})};
    expect_fatal(plan, fatal_id(87));
}

TEST_F(ScheduleConversion, BadChainsAreFatal) {
    // Several rows are near misses of good chains. end(109) is valid after a suite reference but
    // not alone, delay types 0 to 2 work and 3 does not, and a selector may be short of members
    // but not empty. The deep row opens ten selectors and never closes them, so the level limit
    // has to strike before the missing ends matter.
    const struct {
        const char *what;
        std::vector<Element> chain;
        std::string id;
    } cases[] = {
        {"scenario end alone", {delay(0, 1), end(109)}, fatal_id(96)},
        {"unknown type", {Element(130, 8)}, fatal_id(97)},
        {"selector type", {selector(9), delay(0, 1), selector_end()}, fatal_id(109)},
        {"empty selector", {selector(2), selector_end()}, fatal_id(111)},
        {"empty schedule", {}, fatal_id(98)},
        {"stray selector end", {delay(0, 1), selector_end(), selector_end()}, fatal_id(112)},
        {"too deep",
         {selector(0), selector(0), selector(0), selector(0), selector(0), selector(0), selector(0), selector(0),
          selector(0), selector(0)},
         fatal_id(107)},
        {"delay type", {delay(3, 1)}, fatal_id(106)},
    };
    for (const auto &c : cases) {
        fresh();
        SuitePlan plan;
        plan.groups = {group("G", 1, c.chain)};
        expect_fatal(plan, c.id);
    }
    // A scenario that references itself stops at the deepest level.
    fresh();
    SuitePlan plan;
    // The group's reference starts the nesting and the scenario then keeps calling itself. The
    // message number differs from the 107 of selectors nested too deep.
    plan.scenarios = {{"Loop", 1, 0, {scenario_ref("Loop")}}};
    plan.groups = {group("G", 1, {scenario_ref("Loop")})};
    expect_fatal(plan, fatal_id(117));
}

TEST_F(ScheduleConversion, ExecutablesMakeGuiTasks) {
    SuitePlan plan;
    plan.groups = {group("G", 1, {executable(true, "run.sh", "/bin/run.sh")})};
    // This must be set before convert(), as ReadAGapString would otherwise return an empty text
    // for any option asked for.
    gap_strings_served = true;
    launch_settings().gui_field[0] = "/gui";
    const std::string wdl = convert(plan);
    // The search covers the ASSIGN line as well as the schedule, because the task kind, gui_tasks,
    // stands outside the brackets that schedule() cuts at.
    EXPECT_NE(wdl.find("ASSIGN gui_tasks TO users: G =\n[\n(0,0, 1)\t( (1) TSIDX(0) )\n]\n"), std::string::npos) << wdl;
    // The executable is registered under the name "fakeEXE", not "run.sh"; its own path is kept in
    // datapath.
    const ScriptSource *source = find_source("fakeEXE");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->ts_type, SCRIPT_EXE_SYNC);
    EXPECT_EQ(source->datapath, "/bin/run.sh");
    fresh();
    // A group that already holds a VU script cannot take an executable as well.
    plan.groups = {group("G", 1, {vu_script("v"), executable(false, "x", "/x")})};
    expect_fatal(plan, fatal_id(103));
}
}  // namespace
