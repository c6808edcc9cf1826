#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/msgcat/msgcat.h"
#include "vucomp/constants/string_pool.h"
#include "vucomp/driver/diagnostics.h"
#include "vucomp/driver/removable_paths.h"
#include "vucomp/driver/source_files.h"
#include "vucomp/driver/temporary_folder.h"
#include "vucomp/lexer/lexer.h"
#include "vucomp/lexer/source_position.h"
#include "vucomp/objfile/line_table.h"

namespace {

using ::testing::HasSubstr;

// A folder with a fake edgcpfe (a shell script written by each test) put
// first on PATH, and a source under a subfolder.
class DriverSourceFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vucomp-sources-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        mkdir((folder_ + "/bin").c_str(), 0700);
        mkdir((folder_ + "/dir").c_str(), 0700);
        mkdir((folder_ + "/tmp").c_str(), 0700);
        source_ = folder_ + "/dir/a.s";
        write(source_, "#if 0\nit's\n#endif\nx\n");
        const char *path = std::getenv("PATH");
        saved_path_ = path != nullptr ? path : "";
        setenv("PATH", (folder_ + "/bin:" + saved_path_).c_str(), 1);
        setenv("TMPDIR", (folder_ + "/tmp").c_str(), 1);
        forget_temporary_folder_for_tests();
        forget_all_removable_paths();
        mc_set_pid(15);
        reset_diagnostics_for_tests();
        set_compiler_phase(PHASE_COMPILE);
        reset_lexer();
        reset_line_table();
        init_string_pool();
    }
    void TearDown() override {
        close_current_source();
        setenv("PATH", saved_path_.c_str(), 1);
        unsetenv("TMPDIR");
        std::string command = "rm -rf '" + folder_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    static void write(const std::string &path, const std::string &text) {
        std::ofstream out(path);
        out << text;
    }
    static std::string read(const std::string &path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void fake_preprocessor(const std::string &body) {
        std::string script = folder_ + "/bin/edgcpfe";
        write(script, "#!/bin/sh\n" + body + "\n");
        chmod(script.c_str(), 0700);
    }
    SourceSettings settings(bool preprocess = true) {
        SourceSettings s;
        s.preprocess = preprocess;
        s.include_option = "-I/root/include";
        s.definitions = {"-DA=1", "-DB"};
        return s;
    }
    // Entries of the private temporary folder's parent (the mkdtemp folder).
    std::string temporary_entries() {
        std::string command = "find '" + folder_ + "/tmp' -mindepth 1 > '" + folder_ + "/list'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return read(folder_ + "/list");
    }

    std::string folder_;
    std::string source_;
    std::string saved_path_;
};

// The fake copies its input to its output as cpp would, after a marker,
// and records the argument vector it received.
TEST_F(DriverSourceFiles, PreprocessesABlankedCopyNamedAfterTheBaseName) {
    fake_preprocessor("printf '%s\\n' \"$@\" > '" + folder_ +
                      "/args'\n"
                      "for last; do :; done\n"
                      "out=$(printf '%s\\n' \"$@\" | sed -n '/^-o$/{n;p;}')\n"
                      "{ echo '# 1 \"a.s\"'; cat \"$last\"; } > \"$out\"");
    start_source_list({source_}, settings());
    ASSERT_EQ(next_source_file(), 1);
    // The copy's own "#line 1" names the user's source over the marker the
    // preprocessor wrote for the copy.
    EXPECT_EQ(current_source_name(), source_);
    std::string args = read(folder_ + "/args");
    EXPECT_THAT(args, HasSubstr("--diag_suppress=9\n--preprocess\n-IInclude\n-I/root/include\n"
                                "-DA=1\n-DB\n-o\n"));
    EXPECT_THAT(args, HasSubstr("/blank_a.s\n"));
    EXPECT_THAT(args, HasSubstr(folder_ + "/tmp/vucomp-"));
    // The blanked copy and the capture are gone; the output stays while read.
    std::string entries = temporary_entries();
    EXPECT_THAT(entries, ::testing::Not(HasSubstr("blank_a.s")));
    EXPECT_THAT(entries, HasSubstr("cpp-output.i"));
    // The copy had its "#if 0" body blanked: the lexer sees only x.
    EXPECT_NE(lex_token(), 0);
    EXPECT_EQ(lex_token(), 0);
    EXPECT_EQ(next_source_file(), 0);
    EXPECT_THAT(temporary_entries(), ::testing::Not(HasSubstr("cpp-output.i")));
}

TEST_F(DriverSourceFiles, PreprocessorFailuresAreError256) {
    struct Case {
        const char *script;
        const char *text;
    } cases[] = {
        {"echo 'a.s:1: error: oops' >&2", "VUC-39-256: preprocessor error: a.s:1: error: oops\n"},
        {"exit 3", "VUC-39-256: preprocessor error: edgcpfe ended with exit status 3\n"},
        {"kill -9 $$", "VUC-39-256: preprocessor error: edgcpfe was ended by signal 9\n"},
        {nullptr,
         "VUC-39-256: preprocessor error: VUC-38-077: cannot execute the preprocessor "
         "edgcpfe, errno 2\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        if (c.script != nullptr)
            fake_preprocessor(c.script);
        else
            unlink((folder_ + "/bin/edgcpfe").c_str());
        start_source_list({source_}, settings());
        EXPECT_EXIT(next_source_file(), ::testing::ExitedWithCode(255),
                    HasSubstr(std::string("fatal program compilation error: \n") + c.text));
    }
    // Every temporary went with the fatal exit.
    EXPECT_EQ(temporary_entries(), "");
}

// An abort (a failed check, an uncaught exception) goes through SIGABRT:
// the private folder goes with it, and the process still ends by the
// signal.
TEST_F(DriverSourceFiles, AbortRemovesThePrivateFolder) {
    EXPECT_EXIT(
        {
            install_signal_handlers();
            std::string output = temporary_path("cpp-output.i");
            record_removable_file(output.c_str());
            std::fclose(std::fopen(output.c_str(), "w"));
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EQ(temporary_entries(), "");
}

TEST_F(DriverSourceFiles, UnreadableSourceIsSystemError75) {
    start_source_list({folder_ + "/missing.s"}, settings());
    EXPECT_EXIT(next_source_file(), ::testing::ExitedWithCode(255),
                HasSubstr("fatal system compilation error: \nVUC-38-075: cannot read the source "
                          "file " +
                          folder_ + "/missing.s, No such file or directory\n"));
}

TEST_F(DriverSourceFiles, WithoutPreprocessingTheSourceIsReadAsItStands) {
    std::string markers_only = folder_ + "/dir/empty.s";
    write(markers_only, "# 5 \"z.s\"\n");
    start_source_list({markers_only, source_}, settings(false));
    // The first source holds only a marker and is skipped.
    ASSERT_EQ(next_source_file(), 1);
    EXPECT_EQ(std::string(current_source_name()), source_);
    EXPECT_EQ(temporary_entries(), "");
    EXPECT_EQ(next_source_file(), 0);
}

}  // namespace
