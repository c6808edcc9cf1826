// The test script and tool options files, their errors, and "tso.csv"
// written and read back.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "runmaster/workload/csv/csv_file.h"
#include "runmaster/workload/csv/option_files.h"
#include "runmaster/workload/launchfile/launch_settings.h"
#include "runmaster/workload/registry/install_registry.h"
#include "tests/fixtures/master_fatal_capture.h"

namespace {

// Runs the option file readers and the "tso.csv" writer on small files in a temporary directory
// and checks the sets they leave in the install registry. The registry, launch settings and kept
// file sizes are global, so clear() brings them to a known start before each test and before each
// error case. Fatal errors are caught by capture_, which gives them back as "class-number" text,
// so one test can go through many failures.
class OptionFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/optfiles-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        clear();
    }
    void TearDown() override {
        // rmdir only removes an empty directory, so the files go first. Removing one that a test
        // never wrote does no harm.
        for (const char *f : {"options.csv", "tools.csv", "tso.csv"}) std::remove((dir_ + "/" + f).c_str());
        rmdir(dir_.c_str());
        reset_install_registry();
    }
    // The sources have to be registered again after the reset, since the records refer to them.
    // java1 and java2 share jtype so that a type set can reach both; vu has a type of its own.
    void clear() {
        reset_install_registry();
        reset_launch_settings();
        reset_option_files();
        add_source("java1", "/j1", "jtype", "Java", "beanbridge", 16, "");
        add_source("java2", "/j2", "jtype", "Java", "beanbridge", 16, "");
        add_source("vu", "", "vutype", "VU", "", 2, "");
    }
    std::string write(const char *name, const std::string &text) {
        std::string path = dir_ + "/" + name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string dir_;
    launch_test::DiagnosticCapture capture_;
};

TEST_F(OptionFiles, ScriptOptionSetsOfEachRecordType) {
    // The pairs may follow on separate lines or on the record's own line, and both line ends are
    // accepted. The "a" record has one field more than the others, the script between source and
    // count.
    std::string path = write("options.csv",
                             "t,jtype,2\r\nheap,64\r\n_QMS_TSO_EXEC_COPY_TO_AGENT_FILELIST,lib.jar\r\n"
                             "\r\n"  // an empty line before a set is passed over
                             "s,java2,1\nheap,128\n"
                             "a,vu,scripts/login,1,user,\"smith, j\"\r\n");
    read_test_script_options(path, 3);
    ASSERT_EQ(tso_count(), 3);
    // "t": both Java sources take the set and its copy list.
    EXPECT_EQ(find_source("java1")->tso_idx, 0);
    EXPECT_EQ(find_source("java1")->copy_to_filelist, "lib.jar");
    EXPECT_EQ(tso_entry(0)->ts_type_name, "Java");
    // "s": the new set is java2's, with the type set merged in behind it.
    const ScriptSource &j2 = *find_source("java2");
    EXPECT_EQ(j2.tso_idx, 1);
    // Both sets have heap, yet only two pairs remain: the source's own value, 128, wins over the
    // type's 64, and only the missing copy option is added.
    ASSERT_EQ(tso_entry(1)->pairs.size(), 2u);
    EXPECT_EQ(tso_entry(1)->pairs[0].value, "128");
    EXPECT_EQ(tso_entry(1)->pairs[1].name, kCopyToAgentOption);
    EXPECT_EQ(j2.copy_to_filelist, "lib.jar");
    // "a": kept by (source, script) for the conversion.
    EXPECT_EQ(find_tso("vu", "scripts/login"), 2);
    EXPECT_EQ(tso_entry(2)->pairs[0].value, "smith, j");
    // A set for one script is not attached to the source as a whole, so the source's index stays
    // at -1.
    EXPECT_EQ(find_source("vu")->tso_idx, -1);
}

TEST_F(OptionFiles, ScriptOptionsFileErrors) {
    // The same fault has a different number by place: a bad field is 147 in the leading fields and
    // 178 among the pairs, and an early end is 152 or 177. The first field must be the exact
    // letter: "ts" gives 175 and "x" gives 149.
    struct Case {
        const char *text;
        int count;
        const char *error;
    } cases[] = {
        {"ts,jtype,1,a,b\r\n", 1, "16-175"},
        {"x,jtype,1,a,b\r\n", 1, "16-149"},
        {"t,none,1,a,b\r\n", 1, "16-150"},
        {"s,none,1,a,b\r\n", 1, "16-176"},
        {"a,none,id,1,a,b\r\n", 1, "16-179"},
        {"t,jtype,0\r\n", 1, "16-151"},
        {"t,jtype,many\r\n", 1, "16-151"},
        {"t,jtype,1,a,b\r\n", 2, "16-152"},  // ended before set 2
        {"t,jtype", 1, "16-152"},
        {"t,j\"type,1\r\n", 1, "16-147"},    // bad field
        {"t,jtype,2,a,b\r\n", 1, "16-177"},  // ended inside the pairs
        {"t,jtype,1,a\"x,b\r\n", 1, "16-178"},
    };
    for (const Case &c : cases) {
        // Without this, sets left by one case could still be there when the next one is read.
        clear();
        std::string path = write("options.csv", c.text);
        EXPECT_EQ(capture_.fatal_of([&] { read_test_script_options(path, c.count); }), c.error) << c.text;
    }
    EXPECT_EQ(capture_.fatal_of([&] { read_test_script_options(dir_ + "/none.csv", 1); }), "18-205");
}

TEST_F(OptionFiles, ToolOptionSetsRecordThePositionAfterTheirCount) {
    // Ends in the separator after the count, so its length, 17, is the offset of the first name
    // when the pairs share the record's line.
    const std::string first = "java1,tool.one,2,";
    const std::string text = first + "a,1,b,2\r\n\r\njava2,tool.two,1\r\nc,3\r\n";
    std::string path = write("tools.csv", text);
    long size = read_tool_options(path, 2);
    EXPECT_EQ(size, static_cast<long>(text.size()));
    EXPECT_EQ(tool_options_file_size(), size);
    ASSERT_EQ(tto_count(), 2);
    EXPECT_EQ(tto_entry(0)->opt_cnt, 2);
    EXPECT_EQ(tto_entry(0)->offset, static_cast<long>(first.size()));
    EXPECT_EQ(find_tto("java2", "tool.two"), 1);
    // With the pairs on their own line the offset lies past the CR LF: 17 + 9 + 2 + 18 = 46, the c
    // of "c,3".
    EXPECT_EQ(tto_entry(1)->offset, static_cast<long>(text.find("c,3")));

    // A record that ends before its count is 152, as in the script options file, while a zero
    // count and an unknown source have numbers of their own here.
    struct Case {
        const char *text;
        const char *error;
    } cases[] = {
        {"java1,t,0\r\n", "16-185"},
        {"nobody,t,1,a,b\r\n", "16-186"},
        {"java1,t\r\n", "16-152"},
        {"java1,\"t,1\r\n", "16-147"},
    };
    for (const Case &c : cases) {
        clear();
        std::string p = write("tools.csv", c.text);
        EXPECT_EQ(capture_.fatal_of([&] { read_tool_options(p, 1); }), c.error) << c.text;
    }
    EXPECT_EQ(capture_.fatal_of([&] { read_tool_options(dir_ + "/none.csv", 1); }), "18-326");
}

TEST_F(OptionFiles, TsoFileIsWrittenAndReadsBack) {
    EXPECT_EQ(write_tso_csv(dir_), 0);  // no option sets: no file
    EXPECT_NE(access((dir_ + "/tso.csv").c_str(), F_OK), 0);

    // A set with a type name gets it as the first column of every row; the plain set's row has
    // just name and value, so rows differ in width.
    int typed = add_option_set(2);
    tso_entry(typed)->ts_type_name = "Java";
    tso_entry(typed)->pairs = {{"heap", "64"}, {"args", "-a \"b\",c"}};
    int plain = add_option_set(1);
    tso_entry(plain)->pairs = {{"user", "smith"}};
    long size = write_tso_csv(dir_);
    std::ifstream in(dir_ + "/tso.csv", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), "Java,heap,64\r\nJava,args,\"-a \"\"b\"\",c\"\r\nuser,smith\r\n");
    EXPECT_EQ(size, static_cast<long>(bytes.str().size()));
    EXPECT_EQ(tso_csv_size(), size);
    EXPECT_EQ(tso_entry(typed)->csv_offset, 0);
    // The typed rows take 14 and 24 bytes, so the plain set starts at 38.
    EXPECT_EQ(tso_entry(plain)->csv_offset, static_cast<long>(bytes.str().find("user")));

    // Each set's rows read back from its offset.
    CsvHandle *h = csvfopen((dir_ + "/tso.csv").c_str(), CSV_READ, tso_entry(typed)->csv_offset, nullptr);
    ASSERT_NE(h, nullptr);
    CsvField f;
    // Records count from 0 at the offset, so the limit of 2 keeps the typed set's two rows. The
    // first field of the next row is read but not stored.
    std::vector<std::string> fields;
    while (csv_read_field(h, &f) == 0 && f.record < 2) fields.emplace_back(f.text, f.length);
    csvfclose(h);
    EXPECT_EQ(fields, (std::vector<std::string>{"Java", "heap", "64", "Java", "args", "-a \"b\",c"}));

    // The file is written without multiline mode, where the writer refuses line ends; the refusal
    // surfaces as internal error 327.
    tso_entry(plain)->pairs[0].value = "two\r\nlines";
    EXPECT_EQ(capture_.fatal_of([&] { write_tso_csv(dir_); }), "19-327");
}

}  // namespace
