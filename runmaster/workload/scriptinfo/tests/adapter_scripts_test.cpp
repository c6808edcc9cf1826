// Script information of adapter-driven scripts through the staged test
// adapter: every result path, name limits, compiled outputs, a missing
// adapter and the beanbridge preparation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "runmaster/workload/objects/wdl_objects.h"
#include "runmaster/workload/scriptinfo/script_info.h"
#include "runmaster/workload/scriptinfo/script_lists.h"
#include "runmaster/workload/scriptinfo/tests/script_info_fixture.h"
#include "runmaster/workload/symbols/symbol_table.h"

namespace {

// Runs scripts through an adapter whose answer is the text of the script file itself, then checks
// the diagnostics and what reached the lists, the symbol table and the script record.
// adapter_script writes the answer, finds or adds the source and registers the script; examine
// then returns the diagnostic output. Scripts with the same adapter and kind share one source
// within a test, which the beanbridge test relies on.
class AdapterScripts : public ScriptInfoTest {
protected:
    // A script of an adapter source of installation kind `kind` whose
    // answer is `answer`.
    int adapter_script(const std::string &id, const std::string &answer, int kind = 4,
                       const std::string &adapter = "test_adapter") {
        // Adapter and kind together make the uid, for example "src-test_adapter-4", which is also
        // the start of the remote path checked for compiled outputs.
        const std::string uid = "src-" + adapter + "-" + std::to_string(kind);
        ScriptSource *source = find_source(uid);
        if (source == nullptr) source = &add_source(uid, dir_, "type-" + uid, "Adapter", adapter, kind, "");
        // The temporary stream closes at the end of this statement, so the answer is on disk
        // before the script is examined.
        std::ofstream(dir_ + "/" + id) << answer;
        return add_test_script(source->number, id, id, -1, -1, false);
    }
};

TEST_F(AdapterScripts, FilledAnswerEntersVariablesDatapoolsAndSyncPoints) {
    const int n = adapter_script("t1", "datapool dp1 0x4\nsyncpoint meet\nsharedvar counter\n");
    EXPECT_EQ(examine(n), "");
    ASSERT_EQ(datapool_list().size(), 1u);
    EXPECT_EQ(datapool_list()[0].name, "dp1");
    // The answer gives the flags as 0x4, so this also checks that hexadecimal is read.
    EXPECT_EQ(datapool_list()[0].flags, 4u);
    ASSERT_EQ(testscript_entry(n)->sync_points.size(), 1u);
    EXPECT_NE(find_sync_point("meet"), nullptr);
    EXPECT_NE(find_symbol("counter"), nullptr);
    // The first script's numbers start at the beginning of the index file.
    EXPECT_EQ(testscript_entry(n)->shv_index_offset, 0);
    // next_source is given the number before the script's source in order to reach that source.
    EXPECT_TRUE(next_source(testscript_entry(n)->source - 1)->called_TaskGetInfo);
}

// The same failing result is reported as 172 for type 128, as 173 for type 64 and not at all for
// type 256. Result 0 means that the rest of the answer is not entered. The last two rows use names
// of 42 and 41 characters, which are refused.
TEST_F(AdapterScripts, ResultPathsByScriptType) {
    struct Case {
        const char *answer;
        int kind;              // 4: type 128, 16: type 64, 64: type 256
        const char *identity;  // "" for none
        const char *text;      // expected in the diagnostic
    } cases[] = {
        {"result -1\nerror locked project\n", 4, "RMA-15-172", "locked project"},
        {"result -1\n", 16, "RMA-15-173", "cannot tell about script"},
        {"result -1\nerror locked project\n", 64, "", ""},
        {"result 0\ndatapool ignored 1\n", 4, "", ""},
        {"datapool a23456789012345678901234567890123456789012 0\n", 4, "RMA-15-174", "(a2345"},
        {"syncpoint s2345678901234567890123456789012345678901\n", 4, "RMA-15-175", "(s2345"},
    };
    int k = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        // Clears the previous row's state, so the check for an empty datapool list speaks for this
        // row alone.
        start_over();
        const std::string output = examine(adapter_script("case" + std::to_string(k++), c.answer, c.kind));
        if (*c.identity == '\0') {
            EXPECT_EQ(output, "");
        } else {
            EXPECT_EQ(count(output, c.identity), 1) << output;
            EXPECT_NE(output.find(c.text), std::string::npos) << output;
        }
        EXPECT_TRUE(datapool_list().empty());
    }
}

TEST_F(AdapterScripts, UnknownResultIsInternalError) {
    // examine does not return here, so the output is read from last_output_ afterwards.
    EXPECT_THROW(examine(adapter_script("odd", "result 7\n")), FatalStop);
    EXPECT_EQ(count(last_output_, "RMA-19-318"), 1) << last_output_;
}

TEST_F(AdapterScripts, MissingAdapterIsReportedWithTheLoadError) {
    const std::string output = examine(adapter_script("m", "result 1\n", 4, "no_such_adapter"));
    // The workload error and the reason the adapter failed to load must both appear in one output.
    EXPECT_EQ(count(output, werr(172)), 1) << output;
    EXPECT_NE(output.find("RMA-15-203 cannot load the execution adapter"), std::string::npos) << output;
}

TEST_F(AdapterScripts, CompiledOutputsInsideTheDatapathBecomeFiles) {
    const int n = adapter_script("c1", "result 0\n");
    std::ofstream(dir_ + "/out.bin") << "abc";
    char outside[] = "/tmp/scriptinfo-outside-XXXXXX";
    // The outside file really exists, so its error 171 comes from its place and not from its
    // absence; it is removed only after the examination.
    const int fd = mkstemp(outside);
    ASSERT_GE(fd, 0);
    close(fd);
    // One output is usable, one lies outside the datapath (171) and one is absent (145). Only the
    // first becomes a file record, with the 3 bytes of "abc", and the pending list ends empty.
    testscript_entry(n)->compiled_outputs = {dir_ + "/out.bin", outside, dir_ + "/absent.bin"};
    const std::string output = examine(n);
    unlink(outside);
    EXPECT_EQ(count(output, werr(171)), 1) << output;
    EXPECT_EQ(count(output, werr(145)), 1) << output;
    const TestScript *script = testscript_entry(n);
    ASSERT_EQ(script->files.size(), 1u);
    EXPECT_EQ(script->files[0].remote_path, "src-test_adapter-4/out.bin");
    EXPECT_EQ(script->files[0].size, 3);
    EXPECT_TRUE(script->compiled_outputs.empty());
}

// Kept at namespace scope because the hook is a plain function pointer, to which a capturing
// lambda cannot convert.
int beanbridge_calls = 0;

TEST_F(AdapterScripts, BeanbridgeIsPreparedBeforeItsFirstScript) {
    beanbridge_calls = 0;
    set_beanbridge_hook([] { ++beanbridge_calls; });
    examine(adapter_script("b1", "result 0\n", 4, "beanbridge"));
    examine(adapter_script("b2", "result 0\n", 4, "beanbridge"));
    // Two scripts were examined, yet the hook ran once.
    EXPECT_EQ(beanbridge_calls, 1);
}

}  // namespace
