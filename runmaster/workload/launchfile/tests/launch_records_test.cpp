// The launch file's records: what each sets or installs, and the fatal
// error of every malformed record; then what follows the records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "runmaster/workload/configurations/configurations.h"
#include "runmaster/workload/csv/option_files.h"
#include "runmaster/workload/launchfile/launch_folders.h"
#include "runmaster/workload/launchfile/launch_records.h"
#include "runmaster/workload/launchfile/launch_settings.h"
#include "runmaster/workload/registry/install_registry.h"
#include "tests/fixtures/master_fatal_capture.h"
#include "runmaster/diagnostics/master_setting_table.h"

namespace {

// The three records finish_launch_file demands, so a test that appends other records to these gets
// past its errors 144 to 146.
const char *const kRequired = "b;build;folder;log\r\np;proj;/data/store;scripts;pools;sds\r\nI;7\r\n";

// The settings, the registry and the reader's own state outlive a single test, so the fixture
// clears them before each one. It also gives each test a new folder to serve as VELM_ZRHOME and
// for its input files.
class LaunchRecords : public ::testing::Test {
protected:
    // Static and separate from SetUp because the table-driven tests call it again between rows;
    // without it a source, list or alias from one row would be a duplicate in the next. A
    // ZR_MASTER_ variable counts only once read_master_setting_table has run, so a change to the
    // environment is followed by that call.
    static void clear_state() {
        reset_launch_settings();
        reset_install_registry();
        reset_launch_file_state();
        reset_configurations();
        reset_option_files();
        unsetenv("ZR_MASTER_ACCT_UPDATE_RATE");
        read_master_setting_table();
        unsetenv("ZR_MASTER_KEEP_TMP_RESULTS");
        read_master_setting_table();
    }
    void SetUp() override {
        clear_state();
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/launchrec-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        const char *root = std::getenv("VELM_ZRHOME");
        // An unset variable and an empty one are kept apart so that TearDown can restore either.
        // The value is copied into a string because the setenv below may invalidate the pointer
        // getenv returned.
        had_root_ = root != nullptr;
        saved_root_ = had_root_ ? root : "";
        // The new folder holds no plug-in, which is what makes the well-formed "V" record end in
        // 19-503 whatever is installed on the machine running the tests.
        setenv("VELM_ZRHOME", dir_.c_str(), 1);
    }
    void TearDown() override {
        if (had_root_)
            setenv("VELM_ZRHOME", saved_root_.c_str(), 1);
        else
            unsetenv("VELM_ZRHOME");
        unsetenv("ZR_MASTER_ACCT_UPDATE_RATE");
        read_master_setting_table();
        set_master_launch_mode(false);
        // A test that writes a file under another name must add it here: rmdir removes only empty
        // folders, so one forgotten file would leave the whole folder behind.
        const std::string files[] = {"launch.tmp", "options.csv", "tools.csv", "configs.csv", "local/agentlogfiles"};
        // Results are ignored because a test creates only some of these. The last name is a
        // folder, which POSIX remove also deletes when it is empty. The rmdir calls then go from
        // the innermost folder outwards.
        for (const std::string &f : files) std::remove((dir_ + "/" + f).c_str());
        rmdir((dir_ + "/local/run").c_str());
        rmdir((dir_ + "/local").c_str());
        rmdir(dir_.c_str());
        reset_install_registry();
        reset_configurations();
    }
    // Binary mode keeps "\r\n", "\r" and "\n" exactly as the test spells them. The temporary
    // stream is destroyed at the end of its statement, so the text is on disk before the path is
    // returned.
    std::string write(const std::string &name, const std::string &text) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Reads the text as a launch file's records.
    void read(const std::string &text) {
        std::string path = write("launch.tmp", text);
        std::FILE *f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        // Closes the stream on every way out of the scope, including an exception that leaves
        // read_launch_records, which a plain fclose after the call would miss.
        struct Closer {
            std::FILE *f;
            ~Closer() { std::fclose(f); }
        } closer{f};
        read_launch_records(f, path.c_str());
    }
    // Runs one text from a clean state and returns its fatal error as "component-number", for
    // example "16-050". A test that needs state from earlier records calls read directly instead.
    std::string fatal_of_records(const std::string &text) {
        clear_state();
        return capture_.fatal_of([&] { read(text); });
    }
    std::string dir_, saved_root_;
    bool had_root_ = false;
    launch_test::DiagnosticCapture capture_;
};

TEST_F(LaunchRecords, EveryRecordSetsItsSettingsAndInstallsItsEntries) {
    // The line ends are mixed on purpose: "\r\n", a lone "\n" after the "b" record and a lone "\r"
    // between "A" and "Q" each end a record, and the blank line after "L" is skipped.
    read(
        "L;C:\\logs\\master.log;C:\\logs\\users\\\r\n\r\n"
        "b;build 1;folder;log\n"
        "p;C:\\proj;C:\\data\\store\\;/scripts;/pools;/sds\r\n"
        "I;suite;with;semicolons\r\n"
        "A;1\rQ;2\r\nu;250\r\n"
        "o;opts.csv;3\r\nT;tools.csv;2\r\nf;configs.csv;4\r\n"
        "s;src1;/vu;vutype;VU;adp;2\r\n"
        "s;src2;/java;jtype;Java;beanbridge;16\r\n"
        "O;src2;script.one;2;out/a.class;out/b;c.class\r\n"
        "C;list1;2;host1;host2\r\nC;empty;0\r\n"
        "c;host1;10.0.0.1\r\nc;host2;10.0.0.2\r\n"
        "g;1;2;3;4;5;6;7\r\n");
    const LaunchSettings &s = launch_settings();
    EXPECT_EQ(s.masterlogfile_path, "C:\\logs\\master.log");
    EXPECT_EQ(s.userlogdir_path, "C:\\logs\\users");
    // With no "R" record the results and the test log go where "L" says; the local relocation test
    // covers the other choice.
    EXPECT_EQ(s.results_dir, "C:\\logs\\users");
    EXPECT_EQ(s.test_log_path, "C:\\logs\\master.log");
    EXPECT_EQ(s.build_name, "build 1");
    EXPECT_EQ(s.log_name, "log");
    EXPECT_EQ(s.project_path, "C:\\proj");
    EXPECT_EQ(s.testdatastore_path, "C:\\data");  // trailing backslash and last component gone
    EXPECT_EQ(s.qms_datapools_path, "/pools");
    EXPECT_EQ(s.suite_uid, "suite;with;semicolons");  // the last field runs to the line end
    EXPECT_EQ(s.config_processing, 1);
    EXPECT_EQ(s.pcq_code_coverage, 2);
    EXPECT_EQ(s.acct_update_rate, 250);
    EXPECT_EQ(s.options_file, "opts.csv");
    EXPECT_EQ(s.options_count, 3);
    EXPECT_EQ(s.tool_options_count, 2);
    EXPECT_EQ(s.config_file, "configs.csv");
    EXPECT_EQ(s.config_count, 4);
    EXPECT_EQ(s.gui_field[6], "7");
    EXPECT_FALSE(s.local_relocation);

    ASSERT_EQ(source_count(), 2);
    EXPECT_EQ(run_vu_source()->source_uid, "src1");
    EXPECT_EQ(find_source("src2")->tsea, "beanbridge");
    // The last field of the "s" record, 16 here, arrives as SCRIPT_ADAPTER_64, while src1 with 2
    // is the one run_vu_source finds.
    EXPECT_EQ(find_source("src2")->ts_type, SCRIPT_ADAPTER_64);
    CompiledOutputSet *outputs = find_compiled_output_set("src2", "script.one");
    ASSERT_NE(outputs, nullptr);
    // The count 2 splits the rest of the record: the first output ends at its semicolon, and the
    // second, being last, keeps the one inside "out/b;c.class".
    EXPECT_EQ(outputs->outputs, (std::vector<std::string>{"out/a.class", "out/b;c.class"}));
    EXPECT_EQ(find_computer_list("list1")->computers, (std::vector<std::string>{"host1", "host2"}));
    // A count of 0 still installs the list, so the lookup finds an entry with no computers.
    EXPECT_TRUE(find_computer_list("empty")->computers.empty());
    EXPECT_EQ(find_computer_alias("host2")->address, "10.0.0.2");
    EXPECT_TRUE(launch_record_seen('I'));
    // Follows from the update rate of 250; a rate of 0 would turn monitoring off.
    EXPECT_TRUE(resource_monitoring_on());
}

TEST_F(LaunchRecords, LocalRelocationMovesResultsAndTestLog) {
    setenv("ZR_MASTER_KEEP_TMP_RESULTS", "", 1);
    read_master_setting_table();
    // "R" stands before "L" here, so the later "L" must not take the results folder and test log
    // back to the shared paths. Those paths are still kept in userlogdir_path, apart from the
    // local ones.
    read("R;/tmp/local/master.log;/tmp/local/users/\r\nL;/share/master.log;/share/users\r\n");
    const LaunchSettings &s = launch_settings();
    EXPECT_TRUE(s.local_relocation);
    EXPECT_TRUE(s.keep_local);
    EXPECT_EQ(s.local_userlogdir_path, "/tmp/local/users");
    EXPECT_EQ(s.results_dir, "/tmp/local/users");
    EXPECT_EQ(s.test_log_path, "/tmp/local/master.log");
    EXPECT_EQ(s.userlogdir_path, "/share/users");
    unsetenv("ZR_MASTER_KEEP_TMP_RESULTS");
    read_master_setting_table();
}

TEST_F(LaunchRecords, UpdateRateRecordOverridesTheEnvironment) {
    setenv("ZR_MASTER_ACCT_UPDATE_RATE", "40", 1);
    read_master_setting_table();
    // There is no "u" record, so the 40 from the environment stands. The state isn't cleared
    // between the reads of this test, since each read starts the rate again from the setting
    // table.
    read("b;x;y;z\r\n");
    EXPECT_EQ(launch_settings().acct_update_rate, 40);
    EXPECT_TRUE(resource_monitoring_on());
    // An explicit 0 replaces the 40 and isn't taken for a missing value, so monitoring goes off.
    read("u;0\r\n");
    EXPECT_EQ(launch_settings().acct_update_rate, 0);
    EXPECT_FALSE(resource_monitoring_on());
    unsetenv("ZR_MASTER_ACCT_UPDATE_RATE");
    read_master_setting_table();
    read("b;x;y;z\r\n");
    EXPECT_EQ(launch_settings().acct_update_rate, 0);
    // The highest rate accepted; 32768 is error 16-058 in the table of malformed records.
    read("u;32767\r\n");
    EXPECT_EQ(launch_settings().acct_update_rate, 32767);
}

TEST_F(LaunchRecords, EveryMalformedRecordHasItsFatalError) {
    // 41 characters are too many for a source uid or a computer name, and 260 for a log path. The
    // uid and the path share error 16-197, while a name in a computer list has its own, 16-166.
    const std::string long_name(41, 'n');
    const std::string long_path(260, 'p');
    // Rows with two records test duplicates, where the first record is valid and the second
    // collides: the same alias name gives 16-053, but the same address under another name 16-054.
    // After a count of 0 the record must end, so even the bare semicolon of "C;list;0;" is 16-171.
    struct Case {
        std::string text;
        const char *error;
    } cases[] = {
        {"L;only\r\n", "16-050"},
        {"l\r\n", "16-050"},
        {"R;one\r\n", "16-191"},
        {"b;a;b\r\n", "16-056"},
        {"p;1;2;3;4\r\n", "16-136"},
        {"I\r\n", "16-132"},
        {"A\r\n", "16-157"},
        {"A;2\r\n", "16-157"},
        {"A;x\r\n", "16-157"},
        {"Q;3\r\n", "16-133"},
        {"Q;-1\r\n", "16-133"},
        {"u;32768\r\n", "16-058"},
        {"u;-1\r\n", "16-058"},
        {"u\r\n", "16-058"},
        {"o;file\r\n", "16-130"},
        {"o;file;many\r\n", "16-130"},
        {"T;file\r\n", "16-184"},
        {"f;file\r\n", "16-128"},
        {"s;u;d;t;n;a\r\n", "16-055"},
        {"s;u;d;t;n;a;8\r\n", "16-139"},
        {"s;u;d;t;n;a;2\r\ns;u;d2;t;n;a;32\r\n", "16-137"},
        {"s;" + long_name + ";d;t;n;a;2\r\n", "16-197"},
        {"L;" + long_path + ";dir\r\n", "16-197"},
        {"O;src;id\r\n", "16-156"},
        {"O;src;id;0\r\n", "16-158"},
        {"O;src;id;2;only\r\n", "16-159"},
        {"O;src;id;2;;b\r\n", "16-159"},
        {"O;src;id;1;a\r\nO;src;id;1;b\r\n", "16-160"},
        {"C;list\r\n", "16-129"},
        {"C;list;-1\r\n", "16-163"},
        {"C;list;0;extra\r\n", "16-171"},
        {"C;list;0;\r\n", "16-171"},
        {"C;list;0 x\r\n", "16-171"},
        {"C;list;3;a;b\r\n", "16-165"},
        {"C;list;1;" + long_name + "\r\n", "16-166"},
        {"C;list;1;a\r\nC;list;1;b\r\n", "16-164"},
        {"c;name\r\n", "16-052"},
        {"c;h;1.2.3.4\r\nc;h;5.6.7.8\r\n", "16-053"},
        {"c;h1;1.2.3.4\r\nc;h2;1.2.3.4\r\n", "16-054"},
        {"V;host\r\n", "16-193"},
        {"V;host;a;b;c;d\r\n", "19-503"},  // no virtual host control plug-in installed
        {"g;1;2;3;4;5;6\r\n", "16-142"},
        {"r\r\n", "16-057"},
        {"r;anything\r\n", "16-057"},
        {"x;1\r\n", "16-059"},
        {"L;a;b\r\nZ\r\n", "16-059"},
    };
    for (const Case &c : cases) EXPECT_EQ(fatal_of_records(c.text), c.error) << c.text;
}

// The test logs and results folders of "L" and "R" records: from the root
// they are the host's choice, relative ones stay in the run folder, and
// each names its file or folder so that a results folder's agent-log and
// attached-files folders lie beside it.
TEST_F(LaunchRecords, TestLogsAndResultsFoldersStayInTheRunFolder) {
    // Error 198 is for a relative path that climbs above its start: "results/../../elsewhere" goes
    // one level down, back to the start, then one above it. Error 199 is for a path that ends
    // without a name of its own, as "results/.." does. Both separators count, and ".." inside an
    // absolute path such as "/data/../store/x.tlg" is accepted.
    struct Case {
        const char *text;
        const char *error;
    } cases[] = {
        {"L;../x.tlg;results\r\n", "16-198"},
        {"l;logs\\..\\..\\x.tlg;results\r\n", "16-198"},
        {"L;x.tlg;../results\r\n", "16-198"},
        {"L;x.tlg;results/../../elsewhere\r\n", "16-198"},
        {"R;../local.tlg;local/results\r\n", "16-198"},
        {"R;local.tlg;local/../../results\r\n", "16-198"},
        {"L;x.tlg;.\r\n", "16-199"},
        {"L;x.tlg;results/..\r\n", "16-199"},
        {"L;x.tlg;/\r\n", "16-199"},
        {"L;x.tlg;/data/run/..\r\n", "16-199"},
        {"L;x.tlg;\r\n", "16-199"},
        {"L;logs/;results\r\n", "16-199"},
        {"R;;local/results\r\n", "16-199"},
        {"L;/data/run/x.tlg;/data/run/results/\r\nR;/tmp/local/x.tlg;/tmp/local/results\r\n", ""},
        {"L;/data/../store/x.tlg;/data/run/results\r\n", ""},
        {"L;logs/x.tlg;runs/7/results\\\r\n", ""},
        {"L;C:\\logs\\x.tlg;C:\\logs\\users\\\r\n", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(fatal_of_records(c.text), c.error) << c.text;
    std::string line;
    clear_state();
    // The first record is valid, so the message has to give 2 as the record number; fields count
    // from 1 after the letter. The path is quoted as written in the file, not resolved.
    capture_.fatal_of([&] { read("L;x.tlg;results\r\nR;../local.tlg;local\r\n"); }, &line);
    EXPECT_NE(line.find("record 2: field 1 of the \"R\" record climbs out of the run folder: ../local.tlg"),
              std::string::npos)
        << line;
}

TEST_F(LaunchRecords, UnknownLetterNamesTheLetterAndItsNumber) {
    std::string line;
    capture_.fatal_of([&] { read("L;a;b\r\nx\r\n"); }, &line);
    // 120 is the character code of "x"; the number identifies the byte even when the letter can't
    // be printed.
    EXPECT_NE(line.find("'x' (120)"), std::string::npos) << line;
}

TEST_F(LaunchRecords, RequiredRecordsAreCheckedAfterTheLast) {
    // Each row leaves out one required record: "I" gives 144, "p" 145 and "b" 146.
    struct Case {
        const char *text;
        const char *error;
    } cases[] = {
        {"b;b;f;l\r\np;1;2;3;4;5\r\n", "16-144"},
        {"b;b;f;l\r\nI;1\r\n", "16-145"},
        {"p;1;2;3;4;5\r\nI;1\r\n", "16-146"},
    };
    for (const Case &c : cases) {
        clear_state();
        // Read outside the capture because the records themselves are valid; only
        // finish_launch_file can tell that one is absent.
        read(c.text);
        EXPECT_EQ(capture_.fatal_of([] { finish_launch_file(); }), c.error) << c.text;
    }
    clear_state();
    read(kRequired);
    EXPECT_EQ(capture_.fatal_of([] { finish_launch_file(); }), "");
}

TEST_F(LaunchRecords, FinishReadsTheNamedFilesAndMakesTheLocalAgentFolder) {
    std::string options = write("options.csv", "t,jtype,1,opt,1\r\n");
    std::string tools = write("tools.csv", "src2,tool,1,name,value\r\n");
    // Ten bytes with the line end, which is the size expected of config_file_status below.
    std::string configs = write("configs.csv", "Any,u1,0\r\n");
    mkdir((dir_ + "/local").c_str(), 0700);
    // Outside launch mode agent_logfiles_dir is a fatal error; TearDown switches the mode off
    // again.
    set_master_launch_mode(true);
    // Each count of 1 matches the single line of its file. The "s" record shares "jtype" with
    // options.csv and "src2" with tools.csv, which ties the option sets to this source.
    read(std::string(kRequired) + "s;src2;/java;jtype;Java;beanbridge;16\r\n" + "o;" + options + ";1\r\nT;" + tools +
         ";1\r\nf;" + configs + ";1\r\nR;" + dir_ + "/local/master.log;" + dir_ + "/local/run\\\r\n");
    finish_launch_file();
    EXPECT_EQ(find_source("src2")->tso_idx, 0);
    EXPECT_EQ(tto_entry(0)->source_uid, "src2");
    EXPECT_EQ(configuration_count(), 1);
    EXPECT_EQ(config_file_status().st_size, 10);
    // The agent folder lies beside the results folder: "local/run\" loses its trailing separator
    // and last component, then "agentlogfiles" is added to "local".
    EXPECT_EQ(agent_logfiles_dir(1), dir_ + "/local/agentlogfiles");
    struct stat st;
    ASSERT_EQ(stat(agent_logfiles_dir(1).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The last octal digit holds the permissions of other users: 0750 would pass, 0755 would leave
    // 5 and fail.
    EXPECT_EQ(st.st_mode & 0007, 0u);  // not open to others
}

TEST_F(LaunchRecords, LogFoldersAndDatapoolsPath) {
    // The fourth field of "p" is left empty, so the datapools path is missing although the record
    // is valid.
    read(
        "L;/share/run/master.log;/share/run/users\r\nR;/tmp/x/m.log;/tmp/x/users\r\n"
        "p;proj;/store;scripts;;sds\r\n");
    // These three run before launch mode is switched on and get the errors for calling them
    // outside it.
    EXPECT_EQ(capture_.fatal_of([] { attached_logfiles_dir(0); }), "19-328");
    EXPECT_EQ(capture_.fatal_of([] { agent_logfiles_dir(0); }), "19-338");
    EXPECT_EQ(capture_.fatal_of([] { get_datapools_path(); }), "19-207");
    set_master_launch_mode(true);
    // Index 0 is the side of the "L" record and index 1 that of "R".
    EXPECT_EQ(attached_logfiles_dir(0), "/share/run/attachedlogfiles");
    EXPECT_EQ(attached_logfiles_dir(1), "/tmp/x/attachedlogfiles");
    EXPECT_EQ(agent_logfiles_dir(0), "/share/run/agentlogfiles");
    // In launch mode the error changes from 207 to 208, now for the empty path, until the setting
    // is filled in below.
    EXPECT_EQ(capture_.fatal_of([] { get_datapools_path(); }), "19-208");
    launch_settings().qms_datapools_path = "/pools";
    EXPECT_STREQ(get_datapools_path(), "/pools");

    // The folders are cached once worked out, so without this reset the calls below could return
    // the "/share/run" paths from above.
    reset_launch_file_state();
    launch_settings().local_relocation = false;
    // Set directly, not through a record, so that only the joined path is tested: the parent has
    // 250 characters, and "/agentlogfiles" makes it 264, "/attachedlogfiles" 267.
    launch_settings().userlogdir_path = std::string(250, 'd') + "/users";
    EXPECT_EQ(capture_.fatal_of([] { agent_logfiles_dir(0); }), "16-192");
    EXPECT_EQ(capture_.fatal_of([] { attached_logfiles_dir(0); }), "16-180");
}

TEST_F(LaunchRecords, FirstByteChoosesHowEventsAreLogged) {
    // The first byte must itself be "L" or "l": a blank line, skipped between records, is error 49
    // at the start of the file. In the failing rows both logging flags stay false.
    struct Case {
        const char *text;
        const char *error;
        bool log_events, log_to_file;
    } cases[] = {
        {"L;m.log;users\r\n", "", true, true},
        {"l;m.log;users\r\n", "", true, false},
        {"", "16-048", false, false},
        {"b;x;y;z\r\n", "16-049", false, false},
        {"\r\nL;m;u\r\n", "16-049", false, false},
    };
    for (const Case &c : cases) {
        clear_state();
        std::string path = write("launch.tmp", c.text);
        std::FILE *f = nullptr;
        // The stream is assigned inside the lambda, so it stays null after a fatal error and the
        // block below runs only for a file that opened.
        EXPECT_EQ(capture_.fatal_of([&] { f = open_launch_stream(path.c_str()); }), c.error) << c.text;
        EXPECT_EQ(launch_settings().log_events, c.log_events) << c.text;
        EXPECT_EQ(launch_settings().log_to_file, c.log_to_file) << c.text;
        if (f != nullptr) {
            read_launch_records(f, path.c_str());  // the first byte is still the first letter
            std::fclose(f);
            EXPECT_EQ(launch_settings().userlogdir_path, "users");
        }
    }
    // A file that can't be opened is reported as a system error, hence the prefix 18 in place of
    // 16.
    EXPECT_EQ(capture_.fatal_of([&] { open_launch_stream((dir_ + "/none").c_str()); }), "18-135");
}

// Both separators work: "/a/b/" first becomes "/a/b", then "/a". A name with no separator left
// gives ".", so a path built on the result stays relative to the current folder.
TEST(ParentDirectory, DropsOneTrailingSeparatorAndTheLastComponent) {
    EXPECT_EQ(parent_directory("C:\\data\\store\\"), "C:\\data");
    EXPECT_EQ(parent_directory("C:\\data\\store"), "C:\\data");
    EXPECT_EQ(parent_directory("/a/b/"), "/a");
    EXPECT_EQ(parent_directory("name"), ".");
    EXPECT_EQ(parent_directory("name\\"), ".");
}

}  // namespace
