// The install registry's tables: adding entries, finding them and reading
// them by number. Tables are deques, so an entry's address stays put while
// later entries are added at either end.
#include "runmaster/workload/registry/install_registry.h"

#include <cstring>

#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/workload/configurations/configurations.h"
#include "runmaster/workload/launchfile/launch_settings.h"

namespace {

// Holds the run's records in file-local tables that refer to each other by number: a test script
// stores the numbers of its source and of its two option sets. A record that carries a number is
// stamped with the table's size just before it is appended, so number and index agree, and every
// lookup by number rests on that. Sources have to be added before the test scripts that use them,
// and launch kinds before executable kinds. Searches run linearly from the front, so among
// duplicates the oldest wins in tables that grow at the back and the newest in the two that grow
// at the front.
std::deque<ScriptSource> sources;
std::deque<TestScriptOptions> option_sets;
std::deque<TestToolOptions> tool_option_sets;
std::deque<TestCase> test_cases;
std::deque<TestScript> test_scripts;
std::deque<CompiledOutputSet> output_sets;  // newest first
std::deque<ComputerList> clists;            // newest first
std::deque<ComputerAlias> aliases;          // in file order

// Numbers of the sources last installed with kind 2 and kind 1. While they are -1, entry_of turns
// them into null, so run_vu_source and run_gui_source need no check of their own.
int vu_source = -1;
int gui_source = -1;
// Set by the first source of negative kind and cleared only by the reset; from then on add_source
// refuses kinds of 0 and above.
bool executable_installed = false;
ExecutableSourceHook executable_hook = nullptr;

// Gives null for a negative number as well as one past the end, so the -1 used for "none" can be
// passed in directly. The sign is tested before the cast because -1 as size_t would be a huge
// value.
template <typename Table>
auto *entry_of(Table &table, int number) {
    return number >= 0 && static_cast<std::size_t>(number) < table.size() ? &table[number] : nullptr;
}

void dump_source(const ScriptSource &s) {
    master_debug("Source Install #%d\n", s.number);
    master_debug("\tsource_uid = %s\n", s.source_uid.c_str());
    master_debug("\tdatapath = %s\n", s.datapath.c_str());
    master_debug("\tts_type_uid = %s\n", s.ts_type_uid.c_str());
    master_debug("\tts_type_name = %s\n", s.ts_type_name.c_str());
    master_debug("\ttsea = %s\n", s.tsea.c_str());
    master_debug("\tqms_ts_type_enum = %d\n", s.qms_ts_type_enum);
    master_debug("\tts_type = %d\n", s.ts_type);
    master_debug("\tsuffix = %s\n", s.suffix.c_str());
    master_debug("\trequires_tsea = %d\n", s.requires_tsea ? 1 : 0);
}

}  // namespace

void set_executable_source_hook(ExecutableSourceHook hook) { executable_hook = hook; }

// Builds the record in a local, lets the kind override some of the caller's values, and appends it
// only after the kind is accepted. The suffix argument is used for kinds -4 and -8 alone; kind 2
// sets its own and the others leave the field empty.
ScriptSource &add_source(const std::string &uid, const std::string &datapath, const std::string &type_uid,
                         const std::string &type_name, const std::string &adapter, int kind,
                         const std::string &suffix) {
    if (kind >= 0 && executable_installed) master_fatal_internal(1, 287, uid.c_str(), kind);
    ScriptSource s;
    s.number = static_cast<int>(sources.size());
    s.source_uid = uid;
    s.datapath = datapath;
    s.ts_type_uid = type_uid;
    s.ts_type_name = type_name;
    s.tsea = adapter;
    s.qms_ts_type_enum = kind;
    const LaunchSettings &ls = launch_settings();
    // The kind is not the script type bit, and the two must not be mixed: kind 4 gives bit 128,
    // kind 16 gives bit 64, kind 32 gives bit 16, while kind -4 gives bit 4. The kind stays in
    // qms_ts_type_enum and the bit goes to ts_type.
    switch (kind) {
    case 1:
        s.ts_type = SCRIPT_GUI;
        s.datapath.clear();
        s.tsea = "screenbridge";
        s.adjust_agent_datapath = false;
        break;
    case 2:
        s.ts_type = SCRIPT_VU;
        s.datapath = "win32";
        s.suffix = "vux";
        s.requires_tsea = false;
        s.adjust_agent_datapath = false;
        break;
    case 4:
    case 16:
        s.ts_type = kind == 4 ? SCRIPT_ADAPTER_128 : SCRIPT_ADAPTER_64;
        // Only a datapath exactly equal to the test datastore path is redirected to the scripts
        // path; any other is kept as passed.
        if (s.datapath == ls.testdatastore_path) s.datapath = ls.qms_scripts_path;
        break;
    case 32:
        s.ts_type = SCRIPT_ADAPTER_16;
        s.adjust_agent_datapath = false;
        break;
    case 64: s.ts_type = SCRIPT_ADAPTER_256; break;
    case 128:
        s.ts_type = SCRIPT_ADAPTER_32;
        s.datapath.clear();
        s.adjust_agent_datapath = false;
        break;
    case -4:
    case -8:
        s.ts_type = kind == -4 ? SCRIPT_EXE_SYNC : SCRIPT_EXE_ASYNC;
        s.suffix = suffix;
        s.adjust_agent_datapath = false;
        break;
    // Reached by every kind without a case, such as 0 or 8, before anything has been added to the
    // table.
    default: master_fatal_user(139, uid.c_str(), kind, type_name.c_str());
    }
    sources.push_back(std::move(s));
    // The local was moved from, so everything below works on the stored entry, which is also the
    // reference handed back.
    ScriptSource &added = sources.back();
    if (kind == 1)
        gui_source = added.number;
    else if (kind == 2)
        vu_source = added.number;
    dump_source(added);
    // The hook runs last, when the source is already in the table and counted by source_count, so
    // it can look the new entry up.
    if (kind < 0) {
        executable_installed = true;
        if (executable_hook != nullptr) executable_hook(added);
    }
    return added;
}

// The count only reserves room and appears in the trace; the set starts with no pairs, and the
// caller adds them. A count of zero or less is accepted and reserves nothing.
int add_option_set(int pair_count) {
    TestScriptOptions t;
    t.number = static_cast<int>(option_sets.size());
    if (pair_count > 0) t.pairs.reserve(static_cast<std::size_t>(pair_count));
    option_sets.push_back(std::move(t));
    master_debug("Test Script Option Install #%d\n", option_sets.back().number);
    master_debug("\topt_cnt = %d\n", pair_count);
    return option_sets.back().number;
}

// The texts are name, NUL, value, NUL, repeated per pair. All pairs are parsed into a local list
// first, so a failure halfway leaves the table untouched. With "a", NUL, "b", NUL and length 4,
// one pair moves the position from 0 to 2 to 4 and succeeds; asking for two pairs finds position 4
// at the bound and returns -1.
int add_option_set_from_execution_options(const char *texts, std::size_t length, int pair_count) {
    std::vector<OptionPair> pairs;
    std::size_t at = 0;
    for (int i = 0; i < pair_count; ++i) {
        OptionPair pair;
        for (std::string *part : {&pair.name, &pair.value}) {
            if (at >= length) return -1;
            std::size_t n = strnlen(texts + at, length - at);
            // strnlen returns the full remaining length when it meets no NUL, so equality means
            // the text is cut off. An empty name or value is fine: it yields 0 with at least one
            // byte left.
            if (n == length - at) return -1;  // no terminating NUL within the bounds
            part->assign(texts + at, n);
            // The extra one steps over the terminating NUL to the start of the next text.
            at += n + 1;
        }
        pairs.push_back(std::move(pair));
    }
    int number = add_option_set(pair_count);
    // Each pair is traced before it is moved, since its strings can no longer be relied on
    // afterwards.
    for (OptionPair &p : pairs) {
        master_debug("%s=%s\n", p.name.c_str(), p.value.c_str());
        option_sets[number].pairs.push_back(std::move(p));
    }
    return number;
}

int add_option_set_from_execution_options(const char *texts, int pair_count) {
    // Without a bound: the caller vouches that the texts are there.
    std::size_t length = 0;
    // Each pair has two texts, so 3 pairs walk over 6 strings, and the sum includes their NULs, as
    // the bounded version expects. The long long arithmetic keeps doubling a large count from
    // overflowing int.
    for (long long i = 0; i < 2LL * pair_count; ++i) length += std::strlen(texts + length) + 1;
    return add_option_set_from_execution_options(texts, length, pair_count);
}

int add_tool_option_set(int opt_cnt, long offset, const std::string &tool_source_uid,
                        const std::string &tool_script_id) {
    TestToolOptions t;
    t.number = static_cast<int>(tool_option_sets.size());
    t.opt_cnt = opt_cnt;
    t.offset = offset;
    t.source_uid = tool_source_uid;
    t.script_id = tool_script_id;
    tool_option_sets.push_back(std::move(t));
    master_debug("Test Tool Option Install #%d\n", tool_option_sets.back().number);
    master_debug("\topt_cnt = %d\n", opt_cnt);
    master_debug("\toffset = %ld\n", offset);
    return tool_option_sets.back().number;
}

// Only the upper end of config_index is checked here, so -1, the field's default, passes. The uid
// is not compared with existing ones; find_test_case returns the first of several.
int add_test_case(const std::string &name, const std::string &uid, int config_index) {
    if (config_index >= configuration_count())
        master_fatal_internal(1, 307, config_index, configuration_count(), name.c_str(), uid.c_str());
    TestCase t;
    t.number = static_cast<int>(test_cases.size());
    t.name = name;
    t.uid = uid;
    t.config_index = config_index;
    test_cases.push_back(std::move(t));
    master_debug("Test Case Install #%d\n", test_cases.back().number);
    master_debug("\tname = %s\n", name.c_str());
    master_debug("\tuid = %s\n", uid.c_str());
    master_debug("\tconfig_index = %d\n", config_index);
    return test_cases.back().number;
}

// The source number must already exist, because script_of later reaches the source uid through it.
// The option set numbers are stored unchecked, with -1 meaning none, and an equal script is not
// looked for, so a caller wanting one entry per combination calls find_test_script first.
int add_test_script(int source, const std::string &script_id, const std::string &name, int tso_idx, int tto_idx,
                    bool precondition) {
    ScriptSource *s = entry_of(sources, source);
    if (s == nullptr) master_fatal_internal(1, 329, script_id.c_str(), source);
    TestScript t;
    t.number = static_cast<int>(test_scripts.size());
    t.source = source;
    t.script_id = script_id;
    t.name = name;
    t.tso_idx = tso_idx;
    t.tto_idx = tto_idx;
    t.precondition = precondition;
    test_scripts.push_back(std::move(t));
    master_debug("Test Script Install #%d\n", test_scripts.back().number);
    master_debug("\tname = %s\n", name.c_str());
    master_debug("\tscript_id = %s\n", script_id.c_str());
    master_debug("\tsource_uid = %s\n", s->source_uid.c_str());
    master_debug("\ttso_idx = %d\n", tso_idx);
    master_debug("\ttto_idx = %d\n", tto_idx);
    master_debug("\tprecondition = %d\n", precondition ? 1 : 0);
    return test_scripts.back().number;
}

// Adding at the front makes a later set for the same source and script hide the earlier one from
// find_compiled_output_set. The trace reads from the stored entry because the outputs argument has
// been moved from.
CompiledOutputSet &add_compiled_output_set(const std::string &source_uid, const std::string &script_id,
                                           std::vector<std::string> outputs) {
    CompiledOutputSet c;
    c.source_uid = source_uid;
    c.script_id = script_id;
    c.outputs = std::move(outputs);
    output_sets.push_front(std::move(c));
    CompiledOutputSet &added = output_sets.front();
    // The traced number counts installations and is not an index: the third set is traced as #2
    // but sits at position 0.
    master_debug("Compiled Output Install #%d\n", static_cast<int>(output_sets.size()) - 1);
    master_debug("\tscript_id = %s\n", added.script_id.c_str());
    master_debug("\tsource_uid = %s\n", added.source_uid.c_str());
    master_debug("\tn_outputs = %d\n", static_cast<int>(added.outputs.size()));
    for (std::size_t i = 0; i < added.outputs.size(); ++i)
        master_debug("\toutput #%d = %s\n", static_cast<int>(i), added.outputs[i].c_str());
    return added;
}

// As with compiled outputs, the newest list goes to the front and wins a search by uid, and the
// traced number is the installation order.
ComputerList &add_computer_list(const std::string &uid, std::vector<std::string> computers) {
    ComputerList c;
    c.uid = uid;
    c.computers = std::move(computers);
    clists.push_front(std::move(c));
    ComputerList &added = clists.front();
    master_debug("ComputerList Install #%d\n", static_cast<int>(clists.size()) - 1);
    master_debug("\tclist_uid = %s\n", added.uid.c_str());
    master_debug("\tn_computers = %d\n", static_cast<int>(added.computers.size()));
    return added;
}

ComputerAlias &add_computer_alias(const std::string &name, const std::string &address) {
    ComputerAlias a;
    a.name = name;
    a.address = address;
    aliases.push_back(std::move(a));
    return aliases.back();
}

// ---- finding ----

ScriptSource *find_source(const std::string &uid) {
    for (ScriptSource &s : sources)
        if (s.source_uid == uid) return &s;
    return nullptr;
}

ScriptSource *first_source_of_type(const std::string &ts_type_uid) {
    for (ScriptSource &s : sources)
        if (s.ts_type_uid == ts_type_uid) return &s;
    return nullptr;
}

// Continues from the position after the given source, using its number as an index, so it must be
// an entry of this table. Starting with first_source_of_type and repeating until null visits each
// source of the type once, in installation order.
ScriptSource *next_source_of_type(const ScriptSource &after) {
    for (std::size_t i = static_cast<std::size_t>(after.number) + 1; i < sources.size(); ++i)
        if (sources[i].ts_type_uid == after.ts_type_uid) return &sources[i];
    return nullptr;
}

ScriptSource *run_vu_source() { return entry_of(sources, vu_source); }
ScriptSource *run_gui_source() { return entry_of(sources, gui_source); }

// add_option_set leaves both keys empty, so a set can be found by its script only after they are
// filled in through tso_entry. Tool option sets get theirs when added.
int find_tso(const std::string &source_uid, const std::string &script_id) {
    for (const TestScriptOptions &t : option_sets)
        if (t.source_uid == source_uid && t.script_id == script_id) return t.number;
    return -1;
}

int find_tto(const std::string &source_uid, const std::string &script_id) {
    for (const TestToolOptions &t : tool_option_sets)
        if (t.source_uid == source_uid && t.script_id == script_id) return t.number;
    return -1;
}

TestCase *find_test_case(const std::string &uid) {
    for (TestCase &t : test_cases)
        if (t.uid == uid) return &t;
    return nullptr;
}

namespace {
// A test script holds only its source's number, so the uid is compared through the source table.
// Scripts of two sources sharing one uid therefore both match.
bool script_of(const TestScript &t, const std::string &source_uid, const std::string &script_id) {
    const ScriptSource *s = entry_of(sources, t.source);
    return s != nullptr && s->source_uid == source_uid && t.script_id == script_id;
}
}  // namespace

// The same script may be installed several times with different option sets or as a precondition;
// all five values must agree, and -1 matches only -1.
TestScript *find_test_script(const std::string &source_uid, const std::string &script_id, int tso_idx, int tto_idx,
                             bool precondition) {
    for (TestScript &t : test_scripts)
        if (script_of(t, source_uid, script_id) && t.tso_idx == tso_idx && t.tto_idx == tto_idx &&
            t.precondition == precondition)
            return &t;
    return nullptr;
}

// Ignores option sets and the precondition flag, so of several variants it returns the one
// installed first.
TestScript *find_test_script(const std::string &source_uid, const std::string &script_id) {
    for (TestScript &t : test_scripts)
        if (script_of(t, source_uid, script_id)) return &t;
    return nullptr;
}

CompiledOutputSet *find_compiled_output_set(const std::string &source_uid, const std::string &script_id) {
    for (CompiledOutputSet &c : output_sets)
        if (c.source_uid == source_uid && c.script_id == script_id) return &c;
    return nullptr;
}

ComputerList *find_computer_list(const std::string &uid) {
    for (ComputerList &c : clists)
        if (c.uid == uid) return &c;
    return nullptr;
}

ComputerAlias *find_computer_alias(const std::string &name) {
    for (ComputerAlias &a : aliases)
        if (a.name == name) return &a;
    return nullptr;
}

ComputerAlias *find_computer_alias_by_address(const std::string &address) {
    for (ComputerAlias &a : aliases)
        if (a.address == address) return &a;
    return nullptr;
}

// Null covers two cases the caller cannot tell apart: no alias of that name, and an alias whose
// first virtual host field, index 0 here, is empty.
const ComputerAlias *vhost_fields_of(const std::string &computer_resource_uid) {
    const ComputerAlias *a = find_computer_alias(computer_resource_uid);
    return a != nullptr && !a->vhost_field[0].empty() ? a : nullptr;
}

// ---- by number ----

int source_count() { return static_cast<int>(sources.size()); }
// Passing the number of the entry just seen walks the table: -1 gives entry 0, and with three
// sources number 2 asks for entry 3 and gets null, which ends the loop.
ScriptSource *next_source(int number) { return entry_of(sources, number + 1); }
TestScriptOptions *tso_entry(int number) { return entry_of(option_sets, number); }
TestToolOptions *tto_entry(int number) { return entry_of(tool_option_sets, number); }
int tso_count() { return static_cast<int>(option_sets.size()); }
int tto_count() { return static_cast<int>(tool_option_sets.size()); }
TestCase *testcase_entry(int number) { return entry_of(test_cases, number); }
int testcase_count() { return static_cast<int>(test_cases.size()); }
TestScript *testscript_entry(int number) { return entry_of(test_scripts, number); }
TestScript *next_testscript(int number) { return entry_of(test_scripts, number + 1); }
int testscript_count() { return static_cast<int>(test_scripts.size()); }
// These three hand out the live tables, so changes made through them are seen by the find
// functions.
std::deque<CompiledOutputSet> &compiled_output_sets() { return output_sets; }
std::deque<ComputerList> &computer_lists() { return clists; }
std::deque<ComputerAlias> &computer_aliases() { return aliases; }

// Every reference and pointer handed out earlier dangles after this. Clearing the flag lets launch
// kinds be installed again, and the hook has to be set anew.
void reset_install_registry() {
    sources.clear();
    option_sets.clear();
    tool_option_sets.clear();
    test_cases.clear();
    test_scripts.clear();
    output_sets.clear();
    clists.clear();
    aliases.clear();
    vu_source = gui_source = -1;
    executable_installed = false;
    executable_hook = nullptr;
}
