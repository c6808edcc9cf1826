// The verbosity letters ("a" and the letters it leaves out) and the "-I"
// stop letters.
#include <gtest/gtest.h>

#include "runmaster/diagnostics/master_settings.h"

// These tests set the verbosity and stop letters through their setters and read them back one
// letter at a time, after a reset because the settings are process-wide.
TEST(MasterSettings, LetterASetsOnlyTheMarkedSwitches) {
    reset_master_settings_for_tests();
    EXPECT_TRUE(set_master_verbosity("a"));
    for (char on : std::string("pischt")) EXPECT_TRUE(master_verbosity(on)) << on;
    for (char off : std::string("zwSP")) EXPECT_FALSE(master_verbosity(off)) << off;
    EXPECT_TRUE(set_master_verbosity("zP"));
    EXPECT_TRUE(master_verbosity('z'));
    EXPECT_TRUE(master_verbosity('P'));
    // A letter that is no switch makes the call return false.
    EXPECT_FALSE(set_master_verbosity("q"));
    clear_master_verbosity();
    EXPECT_FALSE(master_verbosity('p'));
}

TEST(MasterSettings, StopLettersGivenEvenWhenEmpty) {
    reset_master_settings_for_tests();
    EXPECT_FALSE(stop_letters_given());
    EXPECT_FALSE(stop_letter('A'));
    // An empty list still counts as given, which differs from never having set one.
    set_stop_letters("");
    EXPECT_TRUE(stop_letters_given());
    EXPECT_FALSE(stop_letter('A'));
    set_stop_letters("fA");
    EXPECT_TRUE(stop_letter('A'));
    EXPECT_TRUE(stop_letter('f'));
    EXPECT_FALSE(stop_letter('S'));
}
