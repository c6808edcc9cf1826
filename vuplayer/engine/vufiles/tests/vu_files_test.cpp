// The open mode letters (which texts open accepts, the C mode it passes,
// the entry's mode bits) and the table's life: growth and script end.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "vuplayer/engine/diagnostics/player_state.h"
#include "vuplayer/engine/vufiles/vu_file_table.h"
#include "vuplayer/engine/vufiles/vufiles_builtins.h"

namespace {

TEST(OpenMode, LettersGiveModeBitsAndTheCMode) {
    struct Case {
        const char *text;
        bool accepted;
        uint16_t bits;
        const char *c_mode;
    };
    const uint16_t R = VU_FILE_READABLE, W = VU_FILE_WRITABLE, P = VU_FILE_KEEP_OPEN;
    const Case cases[] = {
        {"r", true, R, "r"},
        {"w", true, W, "w"},
        {"a", true, W, "a"},
        {"r+", true, R | W, "r+"},
        {"a+", true, R | W, "a+"},
        {"rp", true, R | P, "r"},
        {"pw+", true, W | R | P, "w+"},
        {"w+p", true, W | R | P, "w+"},
        {"rw", false, 0, ""},
        {"r++", false, 0, ""},
        {"x", false, 0, ""},
        {"+r", false, 0, ""},
        {"rpp", false, 0, ""},
        {"", false, 0, ""},
        {"p", false, 0, ""},
        {"rb", false, 0, ""},
    };
    for (const Case &c : cases) {
        uint16_t bits = 0;
        char c_mode[4] = "?";
        ASSERT_EQ(parse_open_mode(c.text, &bits, c_mode), c.accepted) << c.text;
        if (!c.accepted) continue;
        EXPECT_EQ(bits, c.bits) << c.text;
        EXPECT_EQ(std::string(c_mode), c.c_mode) << c.text;
    }
}

}  // namespace

namespace {

// Script files opened with "p" survive the end of the script; the others
// are closed, and a full table grows by twelve entries.
TEST(VuFileTable, ScriptEndKeepsOnlyKeepOpenFiles) {
    char pattern[] = "/tmp/vufiles_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string dir = pattern;
    player_state().user_dir = dir + "/user";  // created by the set-up
    init_vu_files();
    struct stat info {};
    ASSERT_EQ(stat(player_state().user_dir.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));

    std::vector<std::size_t> taken;
    for (int i = 0; i < 6; ++i) {
        std::size_t index = take_free_entry();
        VuFileEntry &entry = vu_file_entries()[index];
        entry.stream = std::fopen("/dev/null", "r");
        entry.mode = VU_FILE_READABLE | (i == 2 ? VU_FILE_KEEP_OPEN : 0);
        entry.path = strdup("/dev/null");
        taken.push_back(index);
    }
    EXPECT_EQ(taken.front(), VU_FILE_RESERVED);
    EXPECT_EQ(taken.back(), 12u);
    EXPECT_EQ(vu_file_entries().size(), 24u);

    close_script_files();
    for (std::size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(vu_file_entries()[taken[i]].mode != 0, i == 2) << taken[i];
    EXPECT_NE(check_vu_file(static_cast<int32_t>(taken[2]), VU_FILE_READABLE, "fgetc()"), nullptr);
    // The reserved entries stay.
    EXPECT_EQ(vu_file_entries()[1].mode, VU_FILE_WRITABLE);
    EXPECT_EQ(take_free_entry(), VU_FILE_RESERVED);
    close_vu_file_entry(taken[2]);
    std::filesystem::remove_all(dir);
}

}  // namespace
