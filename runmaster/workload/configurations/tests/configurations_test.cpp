// Test-case configurations: the operators, the configuration file and its
// errors, the local computer's properties and the match matrix.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "runmaster/workload/configurations/configurations.h"
#include "runmaster/workload/configurations/local_computer.h"
#include "tests/fixtures/master_fatal_capture.h"

namespace {

ComputerConfiguration computer(std::initializer_list<ConfigProperty> pairs) {
    ComputerConfiguration c;
    c.pairs.assign(pairs.begin(), pairs.end());
    return c;
}

// The first pair of that name wins. The pointer refers into `c`, so it lasts only as long as that
// configuration, and it is null for an absent name.
const std::string *value_of(const ComputerConfiguration &c, const std::string &name) {
    for (const ConfigProperty &p : c.pairs)
        if (p.name == name) return &p.value;
    return nullptr;
}

// Each test gets its own directory as the install root, so site properties come only from a file
// the test writes. The configuration tables outlive a test, so they are reset both before and
// after it.
class Configurations : public ::testing::Test {
protected:
    void SetUp() override {
        reset_configurations();
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/configs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        const char *root = std::getenv("VELM_ZRHOME");
        // Copied before setenv, which may invalidate the pointer from getenv. `had_root_` tells an
        // unset variable from an empty one when it is restored.
        saved_root_ = root != nullptr ? root : "";
        had_root_ = root != nullptr;
        setenv("VELM_ZRHOME", dir_.c_str(), 1);
    }
    void TearDown() override {
        reset_configurations();
        if (had_root_)
            setenv("VELM_ZRHOME", saved_root_.c_str(), 1);
        else
            unsetenv("VELM_ZRHOME");
        // rmdir removes only an empty directory, so a file under a new name needs its own removal
        // here. Failure for a file the test did not write is ignored.
        std::remove((dir_ + "/qmsconfig.csv").c_str());
        std::remove((dir_ + "/configs.csv").c_str());
        rmdir(dir_.c_str());
    }
    std::string write(const std::string &name, const std::string &text) {
        std::string path = dir_ + "/" + name;
        // Binary mode keeps "\r\n" and a missing final line end as given. The unnamed stream
        // closes at the end of this statement, so the file is complete before its path is
        // returned, and a second write replaces the first.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string dir_, saved_root_;
    bool had_root_ = false;
    launch_test::DiagnosticCapture capture_;
};

TEST_F(Configurations, OperatorsCompareNumbersTextsAndContents) {
    const ComputerConfiguration c =
        computer({{"mem", "1024"}, {"zero", "0"}, {"big", "2000+"}, {"os", "Debian GNU/Linux"}, {"mem", "1"}});
    struct Case {
        const char *property, *op, *value;
        bool holds;
    } cases[] = {
        {"mem", ">=", "512", true},  // numbers: 1024 >= 512 (texts would say otherwise)
        {"mem", "<", "512", false},        {"mem", "<=", "1024", true},
        {"mem", ">", "1024", false},       {"mem", "<>", "1024", false},
        {"mem", "=", "1024", true},    // the first property of that name counts
        {"zero", ">=", "512", false},  // 0 is not a nonzero number: "0" < "512" as texts
        {"zero", "<", "512", true},        {"os", "<", "Debian GNU/Linux 12", true},  // a prefix is smaller
        {"os", ">", "Debian", true},       {"os", "<>", "debian gnu/linux", true},
        {"big", "=", "2000", false},       {"big", "Has", "2000", true},
        {"big", "Has Not", "+", false},    {"os", "Has Not", "BSD", true},
        {"absent", "<>", "x", false},  // no such property: fails whatever the operator
        {"absent", "Has Not", "x", false},
    };
    for (const Case &k : cases) {
        ConfigCondition cond{k.property, config_operator_number(k.op), k.value};
        // 0 stands for an unknown operator text. Stopping here keeps such a row from reaching
        // condition_holds.
        ASSERT_NE(cond.op, 0) << k.op;
        EXPECT_EQ(condition_holds(c, cond), k.holds) << k.property << " " << k.op << " " << k.value;
    }
    // The operator texts are matched with their case: "Has" is known, "has" is not.
    EXPECT_EQ(config_operator_number("has"), 0);
    EXPECT_STREQ(config_operator_name(CONFIG_HAS_NOT), "Has Not");
    // A configuration without conditions is satisfied by any computer; the matrix test relies on
    // the same rule for "Free".
    EXPECT_TRUE(configuration_satisfied(c, TestCaseConfiguration{}));
    EXPECT_EQ(capture_.fatal_of([&] { condition_holds(c, {"mem", 9, "1"}); }), "19-403");
}

// The same rows are read with both line ends. A carriage return left on a row would show up as
// "Lin\r" in the last value.
TEST_F(Configurations, FileIsReadWithLfOrCrLfLineEnds) {
    for (const char *end : {"\n", "\r\n"}) {
        std::string e = end;
        // The third field of a configuration row says how many condition rows follow it: 2 after
        // "Big" and 0 after "Any", so four rows make two configurations.
        std::string path =
            write("configs.csv", "Big,uid-1,2" + e + "_QMS60,>=,512" + e + "_QMS55,Has,Lin" + e + "Any,uid-2,0" + e);
        // The second pass reads without a reset in between, so the count of 2 also shows that a
        // read replaces the earlier entries instead of adding to them.
        read_configurations(path, 2);
        ASSERT_EQ(configuration_count(), 2);
        const TestCaseConfiguration &big = tc_config_entry(0);
        EXPECT_EQ(big.name, "Big");
        EXPECT_EQ(big.uid, "uid-1");
        ASSERT_EQ(big.conditions.size(), 2u);
        EXPECT_EQ(big.conditions[1].property, "_QMS55");
        EXPECT_EQ(big.conditions[1].op, CONFIG_HAS);
        EXPECT_EQ(big.conditions[1].value, "Lin");
        EXPECT_TRUE(tc_config_entry(1).conditions.empty());
    }
    // Entries are numbered from 0, so with two of them 2 is the first number out of range.
    EXPECT_EQ(capture_.fatal_of([] { tc_config_entry(2); }), "19-404");
}

// Each row gives a file text, the number of configurations asked for and the code of the fatal
// error expected from reading it.
TEST_F(Configurations, FileErrors) {
    struct Case {
        const char *text;
        int count;
        const char *error;
    } cases[] = {
        {"Name,,1\n", 1, "19-297"},                                        // empty uid
        {",uid,1\n", 1, "19-296"},           {"Name,uid\n", 1, "19-298"},  // count missing (next field is column 0)
        {"Name,uid,x\n", 1, "19-298"},       {"Name,uid,1\n,>=,1\n", 1, "19-299"},
        {"Name,uid,1\np,,1\n", 1, "19-400"}, {"Name,uid,1\np,=>,1\n", 1, "19-401"},
        {"Name,uid,1\np,=,\n", 1, "19-402"}, {"Name,uid,1\np,=,1\n", 2, "19-296"},  // fewer configurations than counted
        {"Name,uid,0\n", 0, "19-294"},
    };
    for (const Case &c : cases) {
        std::string path = write("configs.csv", c.text);
        EXPECT_EQ(capture_.fatal_of([&] { read_configurations(path, c.count); }), c.error) << c.text;
    }
    EXPECT_EQ(capture_.fatal_of([&] { read_configurations(dir_ + "/none.csv", 1); }), "19-295");
}

// The expected values are asked from the running system instead of being fixed, so the test does
// not depend on one machine.
TEST_F(Configurations, LocalPropertiesComeFromThisSystem) {
    ComputerConfiguration c = local_properties(linux_local_facts());
    const char *order[] = {"_QMS55", "_QMS56", "_QMS57", "_QMS60", "_QMS61", "_QMS63", "_QMS53", "_QMS54"};
    ASSERT_EQ(c.pairs.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(c.pairs[i].name, order[i]);
    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    EXPECT_EQ(*value_of(c, "_QMS55"), u.sysname);
    EXPECT_EQ(*value_of(c, "_QMS57"), u.release);
    EXPECT_EQ(*value_of(c, "_QMS61"), std::to_string(sysconf(_SC_NPROCESSORS_ONLN)));
    // Both factors are widened before the multiplication, so the product is formed in an unsigned
    // 64-bit type.
    unsigned long long bytes = static_cast<unsigned long long>(sysconf(_SC_PHYS_PAGES)) *
                               static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
    EXPECT_EQ(*value_of(c, "_QMS60"), memory_text(bytes));
    // strtoull stops at the first character that is not a digit, so "2000+" also reads as 2000.
    // With 8 GiB the text is 8589934592 / 1048576 + 1 = 8193.
    EXPECT_EQ(std::strtoull(value_of(c, "_QMS60")->c_str(), nullptr, 10), bytes / 1048576 + 1);
    EXPECT_FALSE(value_of(c, "_QMS56")->empty());
    EXPECT_EQ(*value_of(c, "_QMS53"), "0x0");
}

TEST_F(Configurations, PropertyTexts) {
    // The division drops the remainder before 1 is added: 1999 MB gives 2000 and the plus sign,
    // one byte less gives 1998 + 1 = 1999, and 2000 MB gives a plain 2001.
    EXPECT_EQ(memory_text(1999ULL * 1048576), "2000+");
    EXPECT_EQ(memory_text(1999ULL * 1048576 - 1), "1999");
    EXPECT_EQ(memory_text(2000ULL * 1048576), "2001");
    EXPECT_EQ(processor_text(ARCH_INTEL, 4), "Intel 80486");
    EXPECT_EQ(processor_text(ARCH_INTEL, 3), "Intel");
    EXPECT_EQ(processor_text(ARCH_INTEL, 6), "Pentium");
    EXPECT_EQ(processor_text(ARCH_MIPS, 3), "MIPS R3000");
    EXPECT_EQ(processor_text(ARCH_MIPS, 4), "MIPS R4000");
    EXPECT_EQ(processor_text(ARCH_MIPS, 5), "MIPS");
    EXPECT_EQ(processor_text(ARCH_PPC, 604), "PPC 604");
    EXPECT_EQ(processor_text(ARCH_OTHER, 1), "Unavailable");
    // The optional texts are left unset here, which is what makes _QMS56 "Unavailable" below.
    LocalFacts f;
    f.screen_width = 1280;
    f.screen_height = 1024;
    // The depth is bits per pixel times planes: 8 * 3 = 24.
    f.bits_per_pixel = 8;
    f.colour_planes = 3;
    ComputerConfiguration c = local_properties(f);
    EXPECT_EQ(*value_of(c, "_QMS56"), "Unavailable");
    EXPECT_EQ(*value_of(c, "_QMS53"), "1280x1024");
    EXPECT_EQ(*value_of(c, "_QMS54"), "24");
}

TEST_F(Configurations, SitePropertiesFollowTheLocalOnes) {
    // Covers a surplus third column, both line ends, a blank line that is skipped and an
    // unfinished last row. That makes three pairs after the eight local ones, hence 11.
    write("qmsconfig.csv", "site,lab,ignored\r\nrack,7\n\nlast,row");  // no final line end
    std::optional<ComputerConfiguration> c = make_local_configuration();
    ASSERT_TRUE(c.has_value());
    ASSERT_EQ(c->pairs.size(), 11u);
    EXPECT_EQ(c->first_site_pair, 8);
    EXPECT_EQ(c->pairs[8].name, "site");
    EXPECT_EQ(c->pairs[8].value, "lab");
    EXPECT_EQ(c->pairs[10].name, "last");
    EXPECT_EQ(c->pairs[10].value, "row");

    // An empty value breaks the row, and one broken row leaves no configuration at all, not even
    // the local properties.
    write("qmsconfig.csv", "site,\n");
    EXPECT_FALSE(make_local_configuration().has_value());
    // Without an install root the broken file is not looked at, so only the local properties
    // remain and `first_site_pair` is -1.
    unsetenv("VELM_ZRHOME");
    c = make_local_configuration();
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->pairs.size(), 8u);
    EXPECT_EQ(c->first_site_pair, -1);
}

TEST_F(Configurations, MatrixSaysWhichComputerSatisfiesWhichConfiguration) {
    // No computer count has been set yet, so agent number 1 is refused.
    EXPECT_EQ(capture_.fatal_of([] { set_computer_configuration(1, computer({})); }), "19-291");
    write("qmsconfig.csv", "lab,north\n");
    std::string path = write("configs.csv",
                             "North,u1,1\nlab,=,north\nTwoCpu,u2,1\n_QMS61,>=,2\n"
                             "Free,u3,0\n");
    read_configurations(path, 3);
    // Agents are numbered from 1. Number 0 is the local computer, which do_computer_configs fills
    // in itself, so two agents give three computers.
    set_computer_count(2);
    set_computer_configuration(1, computer({{"lab", "south"}, {"_QMS61", "8"}}), "agent-a");
    EXPECT_EQ(capture_.fatal_of([] { do_computer_configs(); }), "19-292");  // agent 2 has none
    set_computer_configuration(2, computer({{"lab", "north"}, {"_QMS61", "1"}}), "agent-b");
    do_computer_configs();
    EXPECT_EQ(computer_config_count(), 3);
    // The first argument is the computer and the second the configuration, both counted from 0.
    EXPECT_EQ(config_match(0, 0), 1);  // local: lab=north from qmsconfig.csv
    EXPECT_EQ(config_match(1, 0), 0);
    EXPECT_EQ(config_match(2, 0), 1);
    EXPECT_EQ(config_match(1, 1), 1);
    EXPECT_EQ(config_match(2, 1), 0);
    EXPECT_EQ(config_match(0, 1), sysconf(_SC_NPROCESSORS_ONLN) >= 2 ? 1 : 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(config_match(i, 2), 1);
    // A computer number past the end counts as no match and is not an error.
    EXPECT_EQ(config_match(3, 0), 0);

    // The site file is read again on each call, so a row broken after a good run is still noticed.
    write("qmsconfig.csv", "broken\n");
    EXPECT_EQ(capture_.fatal_of([] { do_computer_configs(); }), "19-306");
}

}  // namespace
