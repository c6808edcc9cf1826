// Step H of the suite conversion: every group's schedule as one tasks
// assignment. The group's element chain is walked (and, through scenario
// references, the chains of its scenarios); a stack of nesting levels
// keeps what each open level writes between its children and when it
// closes. Each element is written after a "(level,scenario,count)" tag.
// Test scripts, executables and test cases are installed in the registry
// as they are met; a group with GUI scripts or executables has its
// statement changed to gui_tasks in place.
#include <cctype>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/workload/conversion/conversion_state.h"
#include "runmaster/workload/conversion/conversion_steps.h"
#include "runmaster/workload/conversion/wdl_output.h"
#include "runmaster/workload/launchfile/launch_settings.h"
#include "runmaster/workload/registry/install_registry.h"
#include "runmaster/workload/suite/suite_file.h"

namespace {
// Turns each active group's element chain into one nested WDL expression. write() opens the
// statement and walk() passes elements to element(), which picks a handler. A handler that opens a
// level pushes it, and the matching end element, or the end of a called scenario, closes it.
// call_scenario() enters walk() again, so a scenario's text is repeated at every call. The level
// stack, the scenario number and the counters must move in step with the output, because closing
// text depends on what was counted while the level was open.
constexpr int kDeepestLevel = 9;

const char *suite_name() { return suite_file().name.c_str(); }

// Text placed in a "#" comment: line ends would end the comment early.
std::string comment_text(std::string_view text) {
    // The copy keeps its length, since a control character is replaced by one space rather than
    // removed.
    std::string out(text);
    for (char &c : out)
        if (std::iscntrl(static_cast<unsigned char>(c))) c = ' ';
    return out;
}

// One open nesting level. The separator and the child count decide what goes between siblings; the
// iterations, weight, event and parenthesis flags wait here for close_level(), because their text
// follows the children.
struct Level {
    const char *separator = "; ";
    std::string event;   // escaped
    int test_case = -1;  // install number of its test case record
    int children = 0;
    int iterations = 1;
    int weight = 1;
    int type = -1;  // -1 group, -2 scenario reference, 0-7 selector
    int kind = 1;   // 1 sequence, 2 alternatives
    bool has_record = false;
    // Picks the error for a level that closes empty: 153 when set, otherwise 110 or 111 by type.
    bool test_case_without_record = false;
    bool paren_open = false;
    bool inner_paren = false;  // "( " after TCIDX or PRECOND, so they cover the sequence
};

// The fatal errors of one kind of element's scheduling prefix.
struct PrefixErrors {
    int bad_method;
    int no_dependencies;
};

// What a scenario call writes (scenario references, transactor instances
// and suite references).
struct ScenarioCall {
    int scenario = 0;
    int reference_type = 1;
    int iterations = 1;
    int weight = 1;
    std::string event;
    bool paren = false;
    std::string prefix;  // scheduling prefix after "( "
    std::string header;  // the line that opens the scenario's level
};

// Writes the schedule of one group. The group must be an element of the state's group vector,
// because write() derives its number from its address there, and that vector must not grow while
// the writer lives.
class ScheduleWriter {
public:
    explicit ScheduleWriter(SuiteGroup &group) : group_(group), state_(conversion()) {}
    void write();

private:
    void walk(long long first_element, bool scenario_chain);
    void element(ElementChain &chain, int type, bool scenario_chain);
    void tag();
    void test_case_line();
    void count_element();
    // The levels sit in a fixed array, so a reference taken before a push stays valid, but it then
    // names the enclosing level, while a new call gives the opened one.
    Level &current() { return levels_[level_]; }
    int element_weight(int weight) const;
    void write_weight(int weight);
    void push_level(int error, Level level);
    void close_level();
    std::string scheduling_prefix(int method, int wait, long long dependencies_at, int count, PrefixErrors errors);
    std::string event_of(const char *field, std::size_t width);
    void check_reference_type(int reference_type);
    void call_scenario(const ScenarioCall &call);

    void selector_start(long long at);
    void sync_point(long long at);
    void delay(long long at);
    void test_script(long long at);
    void executable(long long at);
    void test_case_start(long long at);
    void test_case_end();
    void scenario_reference(long long at);
    void transactor_instance(long long at);
    void suite_reference(long long at);

    SuiteGroup &group_;
    ConversionState &state_;
    // Slot 0 is the group itself, which leaves levels 1 to 9 for selectors, test cases and
    // scenario calls.
    Level levels_[kDeepestLevel + 1];
    int level_ = 0;
    int scenario_ = 0;  // scenario number + 1 of the chain walked; 0 the group's
};

// The total lives in the shared state, so the limit covers the groups together, not one by one.
// Scenario calls multiply it: 10 calls of a scenario with 10 elements add 10 tags for the calls
// and 100 for the contents. The element that reaches the limit passes and the next one is fatal.
void ScheduleWriter::count_element() {
    if (++state_.elements_written > kMaxScheduleElements)
        master_fatal_user(CONVERSION_ERROR_TOO_MANY_ELEMENTS, suite_name(), static_cast<int>(kMaxScheduleElements));
}

// Starts an element inside the current level, so a handler that opens a level must call it before
// the push. From the second child on it first writes the level's separator. The third element of
// the chain with scenario number 1, met at level 2, gets "(2,1, 3)".
void ScheduleWriter::tag() {
    count_element();
    Level &level = current();
    if (++level.children > 1) wdl_write("%s\n", level.separator);
    // The count belongs to the chain being walked, not to the level, so numbering runs on through
    // nested selectors.
    const int count = ++state_.element_counters[static_cast<std::size_t>(scenario_)];
    wdl_write("(%d,%d,%2d)", level_, scenario_, count);
    wdl_write_tabs(level_ + 1);
}

// Adds a child with no tag, for TC_START and TC_END. Both get separators and count as children,
// which close_level() relies on, but they don't shift the numbers in the tags.
void ScheduleWriter::test_case_line() {
    count_element();
    Level &level = current();
    if (++level.children > 1) wdl_write("%s\n", level.separator);
    wdl_write_tabs(level_ + 2);
}

// Looks at the level that is current at the time of the call, so a level's own weight has to be
// worked out before it is pushed. Types 1, 6 and 7 ignore the weights of their children.
int ScheduleWriter::element_weight(int weight) const {
    const int type = levels_[level_].type;
    return type == 1 || type == 6 || type == 7 ? 1 : weight;
}

// The suffix has a place only among alternatives. A weight of 3 gives ":3" in a type 2 selector
// and nothing in a sequence, and a weight of 1 or less is left out.
void ScheduleWriter::write_weight(int weight) {
    if (current().kind == 2 && weight > 1) wdl_write(":%d", weight);
}

// The caller passes the error number, so the message fits the kind of element that went too deep.
// Every scenario call takes a level, so a scenario that leads back to itself also ends here, when
// a tenth level is asked for.
void ScheduleWriter::push_level(int error, Level level) {
    if (level_ + 1 > kDeepestLevel) master_fatal_user(error, level_ + 1);
    // Must come before the increment below, which would make element_weight() read the new slot
    // instead of the enclosing level.
    level.weight = element_weight(level.weight);
    levels_[++level_] = std::move(level);
}

// Writes the tail of the current level and returns to the enclosing one. The order of the tail is
// fixed: padding, inner parenthesis, level parenthesis with its repetitions, event, outer
// parenthesis, weight. A test case with a precondition, no record, 3 iterations and event "x" ends
// in ") ):REPS(3); EVENT("x") )".
void ScheduleWriter::close_level() {
    Level &level = current();
    const int n = level.children;
    if (level.has_record) {
        // TC_START and TC_END are children too, so fewer than 2 means the pair is broken, and
        // exactly 2 means the test case has nothing between them and is marked as having no work.
        if (n < 2) master_fatal_internal(1, 330, n);
        if (n < 3)
            if (TestCase *test_case = testcase_entry(level.test_case)) test_case->has_work = false;
    }
    // An empty level is refused instead of being written as empty parentheses.
    if (n == 0) master_fatal_user(level.test_case_without_record ? 153 : level.type == -2 ? 110 : 111, level_);
    const bool counted = level.type == 1 || level.type == 6 || level.type == 7;
    // Types 1, 6 and 7 repeat once per child, whatever iterations the element gave: a type 6
    // selector with 3 children closes with REPS(3).
    int repetitions = counted ? n : level.iterations;
    // A lone child of these types gets DELAY(0) as a second one. For types 6 and 7 the repetitions
    // rise from 1 to 2 to match it. The filler is written directly, so it has no tag and counts
    // towards no limit.
    if (n == 1 && (level.type == -2 || level.type == 0 || level.type == 6 || level.type == 7)) {
        wdl_write("%s\n\t", level.separator);
        wdl_write_tabs(level_ + 1);
        wdl_write("DELAY(0)");
        if (level.type == 6 || level.type == 7) ++repetitions;
    }
    wdl_write("\n");
    wdl_write_tabs(level_ + 1);
    if (level.inner_paren) wdl_write(") ");
    if (repetitions < 2)
        wdl_write(")");
    else
        wdl_write("):REPS(%d)", repetitions);
    if (!level.event.empty()) wdl_write("; EVENT(\"%s\")", level.event.c_str());
    if (level.paren_open) wdl_write(" )");
    const int weight = level.weight;
    // The level is popped first because the suffix depends on the kind of the enclosing level. An
    // end element met with nothing open takes the number to -1 and is fatal.
    if (--level_ < 0) master_fatal_user(112);
    write_weight(weight);
}

// A name that fills its field has no closing NUL, so the scan also stops at the width. The result
// is already in literal form and must not go through wdl_literal() a second time.
std::string ScheduleWriter::event_of(const char *field, std::size_t width) {
    std::size_t n = 0;
    while (n < width && field[n] != '\0') ++n;
    return wdl_literal(std::string_view(field, n), "event name");
}

// Builds the text that makes an element wait, ready to stand in front of its schedule. Method 1
// with a wait of 30 gives "DELAY(30); ", and method 2 with two events gives two DEPENDENCY entries
// in file order. Method 0 gives nothing and ignores the wait and the count. The two error numbers
// come from the caller, so messages match the element.
std::string ScheduleWriter::scheduling_prefix(int method, int wait, long long dependencies_at, int count,
                                              PrefixErrors errors) {
    char text[64];
    switch (method) {
    case 0: return "";
    case 1: std::snprintf(text, sizeof text, "DELAY(%d); ", wait); return text;
    case 3: std::snprintf(text, sizeof text, "DELAY_FROM_START(%d); ", wait); return text;
    case 2: {
        // The count matters for this method alone; under the others a zero or negative count is
        // accepted.
        if (count < 1) master_fatal_user(errors.no_dependencies, group_.suite_name.c_str());
        check_suite_range(dependencies_at, 2LL * count, "dependency list");
        std::string prefix;
        for (int i = 0; i < count; ++i) {
            const int event = suite_u16(dependencies_at + 2LL * i, "dependency list");
            // Event numbers index the event table from 0, so with 4 events 3 is the last one
            // accepted.
            if (event >= static_cast<int>(state_.events.size()))
                master_fatal_user(CONVERSION_ERROR_EVENT_NUMBER, suite_name(), event,
                                  static_cast<int>(state_.events.size()));
            prefix += "DEPENDENCY(\"" + wdl_literal(state_.events[event], "event name") + "\"); ";
        }
        return prefix;
    }
    default: master_fatal_user(errors.bad_method, group_.suite_name.c_str(), method);
    }
}

// Type 1 fits every group. Type 11 is refused for group type 14 alone and type 12 for group type
// 13 alone, so groups of other types accept both.
void ScheduleWriter::check_reference_type(int reference_type) {
    switch (reference_type) {
    case 1: return;
    case 11:
        if (group_.type == 14) master_fatal_user(113, group_.suite_name.c_str());
        return;
    case 12:
        if (group_.type == 13) master_fatal_user(114, group_.suite_name.c_str());
        return;
    default: master_fatal_user(115, group_.suite_name.c_str(), reference_type);
    }
}

// Common path for the three kinds of reference: tags the call in the caller's chain, opens a
// level, writes the scenario's whole chain inside it and closes the level. The scenario index must
// already be in range, and the counter table needs a slot for it.
void ScheduleWriter::call_scenario(const ScenarioCall &call) {
    const SuiteScenario &scenario = state_.scenarios[static_cast<std::size_t>(call.scenario)];
    check_reference_type(call.reference_type);
    tag();
    // Slot 0 is the group's, hence the + 1. Tags inside the scenario restart at 1 on every call,
    // so two calls of scenario 2 both begin with number 1 under scenario number 3.
    state_.element_counters[static_cast<std::size_t>(call.scenario) + 1] = 0;
    Level level;
    level.iterations = call.iterations;
    level.weight = call.weight;
    level.event = call.event;
    level.type = -2;
    level.separator = "; ";
    level.kind = 1;
    level.paren_open = call.paren;
    push_level(117, std::move(level));
    if (call.paren) wdl_write("( ");
    wdl_write_text(call.prefix);
    wdl_write_text(call.header);
    // The caller may be a scenario itself; its number is put back afterwards so that its later
    // tags use its own counter again.
    const int caller = scenario_;
    scenario_ = call.scenario + 1;
    // The walk has a chain object of its own, so the caller's place in its chain is kept. It stops
    // at the scenario end without closing the level, which is done below.
    walk(scenario.first_element, true);
    scenario_ = caller;
    if (master_verbosity('S')) master_verbose("\tScenario End:\n");
    close_level();
}

// Opens a selector as alternatives joined with " | "; type 0 is turned into a sequence in the
// switch. With an event the level gets an outer parenthesis, so that the event can follow the
// closed selector inside it.
void ScheduleWriter::selector_start(long long at) {
    const SelectorStartElement e = suite_record<SelectorStartElement>(at, "selector start element");
    tag();
    Level level;
    level.iterations = e.iterations.get();
    level.weight = e.weight.get();
    level.type = e.selector_type.get();
    level.event = event_of(e.event, sizeof e.event);
    level.separator = " | ";
    level.kind = 2;
    level.paren_open = !level.event.empty();
    // Read before the push, after which current() is the selector itself.
    const int enclosing_kind = current().kind;
    push_level(107, std::move(level));
    Level &opened = current();
    if (opened.paren_open) wdl_write("( ");
    switch (opened.type) {
    case 0:
        wdl_write("(1) (\n");
        opened.separator = "; ";
        opened.kind = 1;
        break;
    case 1:
        // Type 1 may not stand directly among alternatives. Inside a sequence or a scenario, or
        // directly in the group, it is accepted.
        if (level_ >= 2 && enclosing_kind == 2) master_fatal_user(108, group_.suite_name.c_str(), level_);
        wdl_write("( DLB_FREQ\n");
        break;
    case 2: wdl_write("( RANDOM_OR\n"); break;
    case 3: wdl_write("( PERMUTE\n"); break;
    case 4: wdl_write("( DLB_TIME\n"); break;
    // Same keyword as type 1, but this one repeats by its own iterations and keeps its children's
    // weights, while type 1 repeats once per child and drops them.
    case 5: wdl_write("( DLB_FREQ\n"); break;
    case 6: wdl_write("( PARALLEL\n"); break;
    case 7: wdl_write("( PARALLEL_MAX_TC_COV\n"); break;
    default: master_fatal_user(109, group_.suite_name.c_str(), opened.type);
    }
}

// A sync point has no event and gets no weight suffix, even among alternatives.
void ScheduleWriter::sync_point(long long at) {
    const SyncPointElement e = suite_record<SyncPointElement>(at, "sync point element");
    tag();
    wdl_write("SYC(\"%s\")", wdl_literal(field_text(e.name), "sync point name").c_str());
}

void ScheduleWriter::delay(long long at) {
    const DelayElement e = suite_record<DelayElement>(at, "delay element");
    const std::string event = event_of(e.event, sizeof e.event);
    tag();
    // An event needs a parenthesis around it and the delay. A type 0 delay of 5 with event "go"
    // becomes ( (1)DELAY(5); EVENT("go") ), and without the event just DELAY(5).
    if (!event.empty()) wdl_write("( (1)");
    switch (e.delay_type.get()) {
    case 0: wdl_write("DELAY(%d)", e.seconds.get()); break;
    case 1: wdl_write("DELAY_FROM_START(%d)", e.seconds.get()); break;
    case 2: wdl_write("DELAY_UNTIL_TOD(%d)", e.seconds.get()); break;
    default: master_fatal_user(106, group_.suite_name.c_str(), e.delay_type.get());
    }
    if (!event.empty()) wdl_write("; EVENT(\"%s\") )", event.c_str());
    write_weight(element_weight(e.weight.get()));
}

// Reads either element layout into the same locals, finds the script's source, checks that it fits
// the group, settles its option set, installs the script unless a matching one exists, and writes
// a reference by install number. The source lookup and the checks run before the tag, so an
// element refused there leaves no text behind.
void ScheduleWriter::test_script(long long at) {
    const SuiteFile &suite = suite_file();
    std::string script_id, name, source_uid, event;
    int iterations, weight, iteration_delay, method, wait, dependency_count, option_count = 0;
    bool precondition = false;
    long long dependencies_at;
    ScriptSource *source = nullptr;
    if (suite.switches.old_test_script_elements) {
        const OldTestScriptElement e = suite_record<OldTestScriptElement>(at, "test script element");
        // The old layout has one name, which serves as both script id and display name; it also
        // leaves the precondition and the execution options unset.
        name = script_id = std::string(field_text(e.name));
        event = event_of(e.event, sizeof e.event);
        iterations = e.iterations.get();
        weight = e.weight.get();
        iteration_delay = e.iteration_delay.get();
        method = e.method.get();
        wait = e.wait_time.get();
        dependency_count = e.dependency_count.get();
        dependencies_at = at + static_cast<long long>(kOldTestScriptDependencies);
        const int kind = e.source_kind.get();
        if (kind == 9) {
            source = run_gui_source();
            if (source == nullptr) master_fatal_user(140, group_.suite_name.c_str(), name.c_str());
        } else if (kind == 10) {
            source = run_vu_source();
            if (source == nullptr) master_fatal_user(141, group_.suite_name.c_str(), name.c_str());
        } else {
            master_fatal_user(127, group_.kind_text, group_.suite_name.c_str(), name.c_str(), kind);
        }
        // The old layout names a source by kind alone. Taking the id from the source found lets
        // both layouts share the lookup below.
        source_uid = source->source_uid;
    } else {
        const TestScriptElement e = suite_record<TestScriptElement>(at, "test script element");
        name = std::string(field_text(e.display_name));
        script_id = std::string(field_text(e.script_id));
        source_uid = std::string(field_text(e.source_uid));
        event = event_of(e.event, sizeof e.event);
        iterations = e.sched.iterations.get();
        weight = e.sched.weight.get();
        iteration_delay = e.sched.iteration_delay.get();
        method = e.sched.method.get();
        wait = e.sched.wait_time.get();
        dependency_count = e.sched.dependency_count.get();
        precondition = (e.execution_flags.get() & 1) != 0;
        option_count = checked_count(e.execution_option_count.get(), "test script execution options");
        dependencies_at = at + static_cast<long long>(kTestScriptDependencies);
    }
    source = find_source(source_uid);
    if (source == nullptr)
        master_fatal_user(138, group_.kind_text, group_.suite_name.c_str(), source_uid.c_str(), name.c_str());
    GroupConversion &record = group_.conversion;
    const std::uint16_t type = source->ts_type;
    // A group runs either VU scripts or other kinds, not both. The mask holds what earlier
    // elements brought in, executables included, so whichever kind comes second is refused, in
    // either order.
    if (type == SCRIPT_VU && (record.script_types & ~SCRIPT_VU) != 0)
        master_fatal_user(126, group_.suite_name.c_str(), name.c_str());
    if (type != SCRIPT_VU && (record.script_types & SCRIPT_VU) != 0)
        master_fatal_user(134, group_.suite_name.c_str(), name.c_str());
    // The type must equal one of the listed bits; zero or a combination of two bits is fatal.
    if (type != SCRIPT_VU && type != SCRIPT_GUI && type != SCRIPT_ADAPTER_16 && type != SCRIPT_ADAPTER_32 &&
        type != SCRIPT_ADAPTER_64 && type != SCRIPT_ADAPTER_128 && type != SCRIPT_ADAPTER_256)
        master_fatal_user(135, group_.suite_name.c_str(), name.c_str(), int(type));
    record.script_types |= type;
    if (source->requires_tsea) {
        record.uses_adapter = true;
        // Marks the source for write(), which turns the marks into the group's adapter strings
        // after the walk.
        record.source_byte(source->number) = 1;
    }
    // Option sets: the one installed for this script, merged into a new set
    // made of the element's execution options when it has any.
    int tso = find_tso(source_uid, script_id);
    master_debug("\tscript's asset_tso_idx = %d\n", tso);
    if (option_count > 0) {
        // Name and value texts follow the dependencies, each NUL-terminated.
        const long long count = dependency_count > 0 ? dependency_count : 0;
        // Each dependency takes 2 bytes, so with dependencies at 1000 and a count of 3 the texts
        // start at 1006. A negative count is taken as 0, which keeps the start from moving
        // backwards.
        long long texts_at = dependencies_at + 2 * count;
        const long long first_text = texts_at;
        // Every text must lie in the file; a count no file can hold ends
        // there, at the end of the file.
        for (long long i = 0; i < 2LL * option_count; ++i)
            suite_text(texts_at, "test script execution option", &texts_at);
        const int merged =
            add_option_set_from_execution_options(reinterpret_cast<const char *>(suite.bytes.data() + first_text),
                                                  static_cast<std::size_t>(texts_at - first_text), option_count);
        if (tso >= 0) TSOmerge(merged, tso);
        // From here on the script is looked up under the merged set, not the one installed for it.
        tso = merged;
    }
    const int tto = find_tto(source_uid, script_id);
    // The option set, the tto number and the precondition are part of the match, so one script
    // used with different options can be installed more than once. The copy list is filled on the
    // first installation and not again on reuse.
    TestScript *script = find_test_script(source_uid, script_id, tso, tto, precondition);
    if (script == nullptr) {
        script = testscript_entry(add_test_script(source->number, script_id, name, tso, tto, precondition));
        if (tso >= 0) add_copy_list_of(script->copy_to_filelist, tso);
    }
    const int index = script->number;
    weight = element_weight(weight);
    const std::string prefix =
        scheduling_prefix(method, wait, dependencies_at, dependency_count, PrefixErrors{102, 101});
    tag();
    wdl_write("( %s", prefix.c_str());
    // The delay belongs between runs, so the first run is written alone and the rest repeat with
    // the delay in front. Index 7 with 3 iterations and a delay of 5 gives (1) TSIDX(7); (
    // DELAY(5); (1) TSIDX(7) ):REPS(2). With 2 iterations the count drops to 1 and no REPS is
    // written.
    if (iteration_delay != 0 && iterations > 1) {
        wdl_write("(1) TSIDX(%d); ( DELAY(%d); (1) TSIDX(%d) )", index, iteration_delay, index);
        --iterations;
    } else {
        wdl_write("(1) TSIDX(%d)", index);
    }
    if (iterations > 1) wdl_write(":REPS(%d)", iterations);
    if (!event.empty()) wdl_write("; EVENT(\"%s\")", event.c_str());
    wdl_write(" )");
    write_weight(weight);
}

// Treats an executable as a script: it registers a source built from the path and a test script
// under the element's name, then writes the same kind of reference as test_script(). It has no
// iterations, so no REPS appears.
void ScheduleWriter::executable(long long at) {
    const ExecutableElement e = suite_record<ExecutableElement>(at, "executable element");
    GroupConversion &record = group_.conversion;
    // The other half of the rule in test_script(): once a group has a VU script, an executable is
    // refused.
    if ((record.script_types & SCRIPT_VU) != 0) master_fatal_user(103, group_.suite_name.c_str());
    const bool synchronous = e.wait_for_completion.get() != 0;
    const std::string name(field_text(e.name));
    ScriptSource &source = add_source("fakeEXE", std::string(field_text(e.path)), "fakeEXE",
                                      synchronous ? "Pellwick EXE" : "Pellwick asynchronous EXE", "screenbridge",
                                      synchronous ? -4 : -8, "");
    // Added without a search for an earlier one; the two -1 values stand for no option set and no
    // tto.
    const int index = add_test_script(source.number, name, name, -1, -1, false);
    // write() tests these bits to turn the statement into gui_tasks.
    record.script_types |= synchronous ? SCRIPT_EXE_SYNC : SCRIPT_EXE_ASYNC;
    const std::string event = event_of(e.event, sizeof e.event);
    const std::string prefix =
        scheduling_prefix(e.method.get(), e.wait_time.get(), at + static_cast<long long>(kExecutableDependencies),
                          e.dependency_count.get(), PrefixErrors{105, 104});
    const int weight = element_weight(e.weight.get());
    tag();
    wdl_write("( %s(1) TSIDX(%d)", prefix.c_str(), index);
    if (!event.empty()) wdl_write("; EVENT(\"%s\")", event.c_str());
    wdl_write(" )");
    write_weight(weight);
}

// Opens a test case in one of three forms: alternatives without a record, a plain sequence without
// a record, or a recorded sequence framed by TC_START and TC_END. The flags and the launch
// settings choose the form, and the level remembers it for test_case_end().
void ScheduleWriter::test_case_start(long long at) {
    const bool old = suite_file().switches.old_test_case_elements;
    std::string uid, name, event;
    SchedulingFields sched{};
    int flags, config_index;
    long long dependencies_at;
    if (old) {
        const OldTestCaseStartElement e = suite_record<OldTestCaseStartElement>(at, "test case element");
        uid = std::string(field_text(e.uid));
        name = std::string(field_text(e.display_name));
        event = event_of(e.event, sizeof e.event);
        sched = e.sched;
        flags = e.execution_flags.get();
        config_index = e.config_index.get();
        dependencies_at = at + static_cast<long long>(kOldTestCaseDependencies);
    } else {
        const TestCaseStartElement e = suite_record<TestCaseStartElement>(at, "test case element");
        uid = std::string(field_text(e.uid));
        name = std::string(field_text(e.display_name));
        event = event_of(e.event, sizeof e.event);
        sched = e.sched;
        flags = e.execution_flags.get();
        config_index = e.config_index.get();
        dependencies_at = at + static_cast<long long>(kTestCaseDependencies);
    }
    const int method = sched.method.get();
    const std::string prefix = scheduling_prefix(method, sched.wait_time.get(), dependencies_at,
                                                 sched.dependency_count.get(), PrefixErrors{188, 187});
    tag();
    // Same limit as in push_level(), tested here first so that the message can carry the test
    // case's name.
    if (level_ + 1 > kDeepestLevel) master_fatal_user(154, level_ + 1, name.c_str());
    Level level;
    level.iterations = sched.iterations.get();
    level.weight = sched.weight.get();
    level.event = event;
    // A scheduling prefix needs the outer parenthesis as much as an event does, so that it applies
    // to this test case alone.
    level.paren_open = !event.empty() || method != 0;
    const bool precondition = (flags & 1) != 0, no_record = (flags & 2) != 0;
    const bool abstract = (flags & 4) != 0, not_parallel = (flags & 8) != 0;
    const bool configurations_ignored = launch_settings().config_processing == 1;
    // Flags of 4 give alternatives. Flags of 12, or 4 while configurations are ignored, fall
    // through to a sequence.
    const bool coverage = abstract && !configurations_ignored && !not_parallel;
    if (coverage) {
        level.separator = " | ";
        level.kind = 2;
        // Type 7 makes close_level() repeat once per child and makes the children's weights count
        // as 1.
        level.type = 7;
        level.test_case_without_record = true;
    } else {
        level.separator = "; ";
        level.kind = 1;
        level.type = 0;
        level.test_case_without_record = no_record;
    }
    push_level(154, std::move(level));
    if (current().paren_open) wdl_write("( ");
    wdl_write_text(prefix);
    if (coverage) {
        // The precondition is not written in this form, hence the warning.
        if (precondition) master_warning(78, name.c_str());
        wdl_write("( PARALLEL_MAX_TC_COV\n");
        // Leaves before a record is installed, so has_record stays false and the end element
        // writes no TC_END.
        return;
    }
    if (abstract) {
        config_index = -1;
        master_debug("\tSet Configuration index to -1 since Abstract Test Case\n");
    } else if (configurations_ignored) {
        config_index = -1;
        master_debug("\tSet Configuration index to -1 since Ignoring Configurations\n");
    }
    if (no_record) {
        // PRECOND is a prefix of one schedule: the sequence it covers gets
        // parentheses of its own.
        current().inner_paren = precondition;
        wdl_write(precondition ? "(1) ( PRECOND (\n" : "(1) (\n");
        return;
    }
    // A test case is installed once per uid. A later element with the same uid reuses the record,
    // and its own configuration index is not applied.
    TestCase *test_case = find_test_case(uid);
    if (test_case == nullptr) test_case = testcase_entry(add_test_case(name, uid, config_index));
    // Set after the push, because it belongs to the new level; it makes the end element write
    // TC_END and turns on the child check in close_level().
    current().has_record = true;
    current().test_case = test_case->number;
    // TCIDX is a prefix of one schedule: the sequence from TC_START to
    // TC_END gets parentheses of its own.
    current().inner_paren = true;
    // The "#" comment runs to the line end, so the names go through comment_text() and the
    // children start on the next line.
    wdl_write("(1) (%sTCIDX(%d) ( # %s TestCase: %s, UID=%s\n", precondition ? " PRECOND " : " ", test_case->number,
              abstract ? "Abstract" : "Configured", comment_text(name).c_str(), comment_text(uid).c_str());
    test_case_line();
    wdl_write("TC_START");
}

void ScheduleWriter::test_case_end() {
    // Needed before the close, which expects TC_END among the children of a recorded test case.
    if (current().has_record) {
        test_case_line();
        wdl_write("TC_END");
    }
    close_level();
}

void ScheduleWriter::scenario_reference(long long at) {
    const ScenarioReferenceElement e = suite_record<ScenarioReferenceElement>(at, "scenario reference element");
    const std::string wanted(field_text(e.scenario_name));
    int found = -1;
    // The search stops at the first match, so of two scenarios with the same name the earlier one
    // is used.
    for (std::size_t i = 0; i < state_.scenarios.size() && found < 0; ++i)
        if (state_.scenarios[i].name == wanted) found = static_cast<int>(i);
    // Checked ahead of the name result, so a bad reference type is reported even when the scenario
    // is also unknown.
    check_reference_type(e.reference_type.get());
    if (found < 0) master_fatal_user(116, group_.suite_name.c_str(), wanted.c_str());
    ScenarioCall call;
    call.scenario = found;
    call.reference_type = e.reference_type.get();
    call.iterations = e.iterations.get();
    call.weight = e.weight.get();
    call.event = event_of(e.event, sizeof e.event);
    call.paren = !call.event.empty();
    call.header = "(1) ( # Scenario " + comment_text(wanted) + "\n";
    call_scenario(call);
}

void ScheduleWriter::transactor_instance(long long at) {
    const TransactorInstanceElement e = suite_record<TransactorInstanceElement>(at, "transactor instance element");
    const int count = static_cast<int>(state_.transactors.size());
    if (count == 0) master_fatal_internal(1, 206, group_.suite_name.c_str());
    const int number = e.iRefNum.get();
    // Transactor numbers start at 0: with 3 in the table, 0 to 2 pass.
    if (number < 0 || number > count - 1)
        master_fatal_user(87, "iRefNum", static_cast<long long>(number), 0LL, static_cast<long long>(count - 1));
    const int duration_type = e.uDurationType.get();
    if (duration_type < 1 || duration_type > 2)
        master_fatal_user(87, "uDurationType", static_cast<long long>(duration_type), 1LL, 2LL);
    const TransactorRecord &transactor = state_.transactors[static_cast<std::size_t>(number)];
    const int scenarios = static_cast<int>(state_.scenarios.size());
    const int scenario = transactor.uScenarioIndex.get();
    if (scenario < 0 || scenario > scenarios - 1)
        master_fatal_user(87, "uScenarioIndex", static_cast<long long>(scenario), 0LL,
                          static_cast<long long>(scenarios - 1));
    ScenarioCall call;
    call.scenario = scenario;
    // The element has no reference type of its own, so the scenario's type is checked against the
    // group.
    call.reference_type = state_.scenarios[static_cast<std::size_t>(scenario)].type;
    // The duration becomes the level's iterations, so 5 closes with REPS(5).
    call.iterations = e.duration.get();
    call.weight = e.weight.get();
    call.event = event_of(e.event, sizeof e.event);
    call.paren = !call.event.empty();
    call.header = "(1) TRANSACTOR \"" + wdl_literal(field_text(transactor.name), "transactor name") +
                  "\" ( # calling Scenario " + comment_text(state_.scenarios[static_cast<std::size_t>(scenario)].name) +
                  "\n";
    call_scenario(call);
}

void ScheduleWriter::suite_reference(long long at) {
    const SuiteReferenceElement e = suite_record<SuiteReferenceElement>(at, "suite reference element");
    const int scenarios = static_cast<int>(state_.scenarios.size());
    const int scenario = e.iScenarioIndex.get();
    if (scenario < 0 || scenario > scenarios - 1)
        master_fatal_user(87, "iScenarioIndex", static_cast<long long>(scenario), 0LL,
                          static_cast<long long>(scenarios - 1));
    ScenarioCall call;
    call.scenario = scenario;
    call.reference_type = state_.scenarios[static_cast<std::size_t>(scenario)].type;
    call.iterations = e.sched.iterations.get();
    call.weight = e.sched.weight.get();
    call.event = event_of(e.event, sizeof e.event);
    const int method = e.sched.method.get();
    // The prefix is written inside the outer parenthesis, so a method other than 0 asks for one
    // even without an event.
    call.paren = !call.event.empty() || method != 0;
    call.prefix =
        scheduling_prefix(method, e.sched.wait_time.get(), at + static_cast<long long>(kSuiteReferenceDependencies),
                          e.sched.dependency_count.get(), PrefixErrors{190, 189});
    const bool precondition = (e.execution_flags.get() & 1) != 0;
    // PRECOND stands before the level's own parenthesis here, so the sequence needs no inner pair.
    call.header = std::string("(1)") + (precondition ? " PRECOND " : " ") + "( # SUITE \"" +
                  comment_text(field_text(e.name)) + "\" calling Scenario " +
                  comment_text(state_.scenarios[static_cast<std::size_t>(scenario)].name) + "\n";
    call_scenario(call);
}

// Sends one element to its handler. An end element closes whatever level is current. Types that
// get past the switch are fatal: the chain kind and the type only choose which error is reported.
void ScheduleWriter::element(ElementChain &chain, int type, bool scenario_chain) {
    const long long at = chain.offset();
    switch (type) {
    case ELEMENT_SELECTOR_START: selector_start(at); return;
    case ELEMENT_SELECTOR_END: close_level(); return;
    case ELEMENT_SYNC_POINT: sync_point(at); return;
    case ELEMENT_DELAY: delay(at); return;
    case ELEMENT_TEST_SCRIPT: test_script(at); return;
    case ELEMENT_EXECUTABLE: executable(at); return;
    case ELEMENT_TEST_CASE_START: test_case_start(at); return;
    case ELEMENT_TEST_CASE_END: test_case_end(); return;
    case ELEMENT_SCENARIO_REFERENCE:
    case ELEMENT_TRANSACTOR_INSTANCE:
    case ELEMENT_SUITE_REFERENCE:
        if (type == ELEMENT_SCENARIO_REFERENCE)
            scenario_reference(at);
        else if (type == ELEMENT_TRANSACTOR_INSTANCE)
            transactor_instance(at);
        else
            suite_reference(at);
        // A scenario end that directly follows a reference in a group's
        // chain closes that reference.
        if (!scenario_chain && chain.peek_next_type() == ELEMENT_SCENARIO_END) chain.advance();
        return;
    default: break;
    }
    if (scenario_chain) {
        if (type == 116 || type == 118 || type < 101 || type > 121) master_fatal_user(119, suite_name(), type);
        master_fatal_user(118, suite_name(), type);
    }
    if (type == 101 || (type >= 110 && type <= 113) || type == 115 || type == ELEMENT_SCENARIO_END)
        master_fatal_user(96, suite_name(), type);
    master_fatal_user(97, suite_name(), type);
}

// Walks a chain up to its own kind of end; a scenario end does not finish a group's chain. A chain
// that starts with its end writes nothing, and the missing children are then fatal: 110 for a
// called scenario, 98 for a group.
void ScheduleWriter::walk(long long first_element, bool scenario_chain) {
    const int end = scenario_chain ? ELEMENT_SCENARIO_END : ELEMENT_GROUP_END;
    ElementChain chain(first_element);
    for (int type = chain.type(); type != end; type = chain.type()) {
        element(chain, type, scenario_chain);
        // Steps past the element just handled. When element() has already moved on to a scenario
        // end after a reference, this steps past that end.
        chain.advance();
    }
}

void ScheduleWriter::write() {
    // Remembered because the statement's keyword can be settled only after the walk has shown what
    // the group runs.
    const long position = wdl_position();
    wdl_write("ASSIGN %s TO users: %s =\n[\n", "    tasks", group_.wdl_name.c_str());
    levels_[0] = Level{};
    level_ = 0;
    scenario_ = 0;
    state_.element_counters[0] = 0;
    // The offset in the record counts from the group, not from the file start: a group at 2000
    // with 120 starts its chain at 2120.
    walk(group_.offset + static_cast<long long>(group_.record.first_element_offset.get()), false);
    wdl_write("\n]\n");
    if (levels_[0].children == 0)
        master_fatal_user(98, static_cast<int>(&group_ - state_.groups.data()), group_.suite_name.c_str());
    GroupConversion &record = group_.conversion;
    // "ASSIGN " is 7 characters long and four blanks follow it, which "gui_" fills exactly to give
    // gui_tasks. The format above must keep those blanks, or the patch would overwrite other text.
    if ((record.script_types & (SCRIPT_GUI | SCRIPT_EXE_SYNC | SCRIPT_EXE_ASYNC)) != 0) wdl_patch(position + 7, "gui_");
    if (!record.uses_adapter) return;
    record.adapter_strings.clear();
    for (int number = 0; number < source_count(); ++number) {
        // Asking for the byte of a source the group did not use can grow the table, and the new
        // byte reads as 0.
        if (record.source_byte(number) == 0) continue;
        const ScriptSource *source = next_source(number - 1);
        if (source == nullptr) continue;
        const std::string text = source->tsea + ":" + source->ts_type_name;
        bool seen = false;
        for (const std::string &other : record.adapter_strings) seen = seen || other == text;
        // Sources that share adapter and type name give one string, in the order of their first
        // source.
        if (!seen) record.adapter_strings.push_back(text);
    }
    state_.largest_adapter_string_count = std::max(state_.largest_adapter_string_count, record.string_count());
}
}  // namespace

void write_group_schedules() {
    ConversionState &state = conversion();
    const bool verbose = master_verbosity('S');
    // The group's own counter needs slot 0 even when no scenario has set up the table.
    if (state.element_counters.empty()) state.element_counters.assign(1, 0);
    wdl_write("\n");
    for (std::size_t number = 0; number < state.groups.size(); ++number) {
        SuiteGroup &group = state.groups[number];
        if (verbose) master_verbose("\nGroup #%d %s schedule:\n", static_cast<int>(number), group.suite_name.c_str());
        // A group without users gets no statement, and the scripts and test cases in its chain are
        // not installed on its account.
        if (group.num_users <= 0) {
            if (verbose) master_verbose("\tSkipped, no active users\n");
            continue;
        }
        ScheduleWriter(group).write();
    }
}
