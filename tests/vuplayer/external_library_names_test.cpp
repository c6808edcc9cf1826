// An "-e" library named without an extension: vucomp binds the script's
// external_C names in it and the staged vuplayer opens the same file when
// it loads the object file, so the script that compiled also runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ExternalLibraryNames : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vuplayer_extlib_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Runs a command line with its output and error in files; its status.
    int shell(const std::string &command, const std::string &name) {
        std::string line = command + " > '" + dir_ + "/" + name + ".out' 2> '" + dir_ + "/" + name + ".err'";
        int status = std::system(line.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string dir_;
};

TEST_F(ExternalLibraryNames, CompilerAndPlayerOpenTheSameFile) {
    // The library exists only under the name both programs compute.
    std::filesystem::copy_file(EXTERNAL_TEST_LIB, dir_ + "/userlib.dll");
    std::ofstream(dir_ + "/calls.s") << "external_C int func ext_add(a, b) int a, b; { }\n"
                                        "{ print ext_add(2, 40); }\n";
    const std::string object = dir_ + "/calls.vux";
    ASSERT_EQ(
        shell(std::string(VUCOMP_PROGRAM) + " -e '" + dir_ + "/userlib' -o '" + object + "' '" + dir_ + "/calls.s'",
              "vucomp"),
        0)
        << slurp(dir_ + "/vucomp.err");
    EXPECT_EQ(shell(std::string(VUPLAYER_PROGRAM) + " -d '" + dir_ + "' '" + object + "'", "vuplayer"), 0)
        << slurp(dir_ + "/vuplayer.err");
    EXPECT_EQ(slurp(dir_ + "/vuplayer.err"), "");
    EXPECT_EQ(slurp(dir_ + "/vuplayer.out"), "42 ");
}

}  // namespace
