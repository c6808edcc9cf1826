// Loading and asking execution adapters through the staged test adapters:
// every result path, initialisation failures, a missing or incomplete
// library, names that would leave the TSEA folder, one load and one close
// per adapter.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/msgcat/msgcat.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/diagnostics/master_settings.h"
#include "runmaster/workload/adapters/tsea_adapters.h"

namespace {

// Drives the adapter loader with test libraries whose answers come from files. Each test gets its
// own temporary folder as the datapath: answer() writes a file named after the script id there,
// ask() queries the adapter, and calls() reads back the log of the adapter functions that ran. The
// loaded adapters are state of the whole process, so they are reset before and after every test.
class TseaAdapters : public ::testing::Test {
protected:
    void SetUp() override {
        mc_set_pid(1);
        reset_master_settings_for_tests();
        reset_master_diagnostics_for_tests();
        reset_tsea_adapters_for_tests();
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/tsea-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        log_ = dir_ + "/calls";
        setenv("TEST_ADAPTER_LOG", log_.c_str(), 1);
        unsetenv("TEST_ADAPTER_INIT");
        // Kept so that TearDown can put it back: one test unsets the variable, and a later SetUp
        // in the same process would fail without it.
        const char *root = std::getenv("VELM_ZRHOME");
        ASSERT_NE(root, nullptr);
        root_ = root;
    }
    void TearDown() override {
        reset_tsea_adapters_for_tests();
        unsetenv("TEST_ADAPTER_LOG");
        unsetenv("TEST_ADAPTER_INIT");
        setenv("VELM_ZRHOME", root_.c_str(), 1);
        std::system(("rm -rf " + dir_).c_str());
    }
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // query reads it.
    void answer(const std::string &id, const std::string &text) { std::ofstream(dir_ + "/" + id) << text; }
    // A log that was never created reads as an empty string, which is how a test shows that no
    // adapter function ran.
    std::string calls() {
        std::ifstream in(log_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int ask(const char *adapter, const std::string &id, TaskInfo *info, const char **text) {
        return stTaskGetInfo(adapter, dir_.c_str(), id.c_str(), info, text);
    }
    std::string dir_, log_, root_;
};

TEST_F(TseaAdapters, FilledAnswerGivesCountsAndArrays) {
    answer("s1", "datapool pool1 0x6\ndatapool pool2 1\nsyncpoint sp1\nsharedvar v1\nsharedvar v2\n");
    TaskInfo info;
    // Starts non-null so that the null check below proves that the call itself clears the pointer.
    const char *text = "unset";
    ASSERT_EQ(ask("test_adapter", "s1", &info, &text), 1);
    EXPECT_EQ(text, nullptr);
    ASSERT_EQ(info.n_datapools, 2);
    EXPECT_STREQ(info.datapool_names[1], "pool2");
    // The answer gives this flag as 0x6, so the hexadecimal form has to arrive as the number 6.
    EXPECT_EQ(info.datapool_flags[0], 6);
    ASSERT_EQ(info.n_syncpoints, 1);
    EXPECT_STREQ(info.syncpoint_names[0], "sp1");
    ASSERT_EQ(info.n_sharedvars, 2);
    EXPECT_STREQ(info.sharedvar_names[1], "v2");
}

// A failure may come with or without a text, and the 7 shows that a result outside -1 to 1 is
// handed on unchanged.
TEST_F(TseaAdapters, ResultsAndTextsPassThrough) {
    struct Case {
        const char *answer;
        int result;
        const char *text;
    } cases[] = {
        {"result 0\n", 0, nullptr},
        {"result -1\nerror the project is locked\n", -1, "the project is locked"},
        {"result -1\n", -1, nullptr},
        {"result 7\n", 7, nullptr},
    };
    int k = 0;
    for (const Case &c : cases) {
        std::string id = "case" + std::to_string(k++);
        answer(id, c.answer);
        TaskInfo info;
        const char *text = nullptr;
        EXPECT_EQ(ask("test_adapter", id, &info, &text), c.result) << c.answer;
        if (c.text == nullptr)
            EXPECT_EQ(text, nullptr) << c.answer;
        else
            EXPECT_STREQ(text, c.text);
    }
}

// The second query reuses the loaded adapter but still initialises it again, hence two init lines.
// The second close finds the adapter inactive and calls nothing, hence one close line.
TEST_F(TseaAdapters, LoadedOnceInitialisedBeforeEveryQueryClosedOnce) {
    answer("a", "result 0\n");
    TaskInfo info;
    const char *text = nullptr;
    ask("test_adapter", "a", &info, &text);
    ask("test_adapter", "a", &info, &text);
    stCloseTaskGetInfo("test_adapter");
    stCloseTaskGetInfo("test_adapter");
    EXPECT_EQ(calls(), "init\nquery " + dir_ + " a\ninit\nquery " + dir_ + " a\nclose\n");
}

// The refused initialisation ends the query with its own 0, so the 1 in the answer file is never
// seen and the log holds no query line.
TEST_F(TseaAdapters, FailedInitialisationReturnsItsResultAndLeavesAdapterInactive) {
    answer("a", "result 1\n");
    setenv("TEST_ADAPTER_INIT", "0", 1);
    TaskInfo info;
    const char *text = nullptr;
    EXPECT_EQ(ask("test_adapter", "a", &info, &text), 0);
    EXPECT_STREQ(text, "init refused");
    stCloseTaskGetInfo("test_adapter");  // inactive: not closed
    EXPECT_EQ(calls(), "init\n");
}

// With no initialisation function to call, the query runs directly and its log line is the only
// one expected.
TEST_F(TseaAdapters, AdapterWithoutInitIsActiveAtOnce) {
    answer("a", "result 0\n");
    TaskInfo info;
    const char *text = nullptr;
    EXPECT_EQ(ask("test_adapter_bare", "a", &info, &text), 0);
    stCloseTaskGetInfo("test_adapter_bare");
    EXPECT_EQ(calls(), "query " + dir_ + " a\n");
}

// The dot in the name keeps a second ".so" from being appended, which would make the loader look
// for test_adapter.so.so.
TEST_F(TseaAdapters, NameWithExtensionIsLoadedAsGiven) {
    answer("a", "result 0\n");
    TaskInfo info;
    const char *text = nullptr;
    EXPECT_EQ(ask("test_adapter.so", "a", &info, &text), 0);
}

TEST_F(TseaAdapters, LoadFailuresGiveTheirMessages) {
    std::string error;
    EXPECT_EQ(load_tsea("no_such_adapter", &error), nullptr);
    // rfind from position 0 can match only at the start, so this compares the prefix and leaves
    // out the loader's own text, which differs between systems.
    EXPECT_EQ(error.rfind("RMA-15-203 cannot load the execution adapter " + root_ + "/TSEA/no_such_adapter.so: ", 0),
              0u)
        << error;
    // This library does open; the failure comes later, at the lookup of its query function.
    EXPECT_EQ(load_tsea("test_adapter_noquery", &error), nullptr);
    EXPECT_EQ(error.rfind(
                  "RMA-15-204 the execution adapter " + root_ + "/TSEA/test_adapter_noquery.so has no TaskGetInfo", 0),
              0u)
        << error;
    // The root is read from the environment at each new load, so unsetting it takes effect here.
    // No earlier load in this test put test_adapter in the list, so the query cannot be answered
    // from there.
    unsetenv("VELM_ZRHOME");
    TaskInfo info;
    const char *text = nullptr;
    EXPECT_EQ(ask("test_adapter", "a", &info, &text), -1);
    EXPECT_STREQ(text, "RMA-15-202 VELM_ZRHOME is not set: no execution adapter can be loaded");
    EXPECT_EQ(calls(), "");
}

TEST_F(TseaAdapters, NamesThatLeaveTheFolderAreRefused) {
    // "../TSEA/test_adapter" would reach a real adapter: refused all the same.
    for (const char *name : {"../TSEA/test_adapter", "sub/test_adapter", "..\\TSEA\\test_adapter", "..", ""}) {
        std::string error;
        EXPECT_EQ(load_tsea(name, &error), nullptr) << name;
        // The refusal shares number 203 with a failed open, so the reason text is checked as well
        // to tell the two apart.
        EXPECT_NE(error.find("RMA-15-203"), std::string::npos) << name;
        EXPECT_NE(error.find("must be a plain file name"), std::string::npos) << name;
    }
    EXPECT_EQ(calls(), "");
}

}  // namespace
