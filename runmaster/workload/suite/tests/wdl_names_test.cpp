// The text routines of the conversion: escaping, path_dirname and WDL names.
#include <gtest/gtest.h>

#include "runmaster/workload/suite/wdl_names.h"

// Pins the text routines to exact results, partly through tables of literal cases whose loops
// print the failing input. The tests share no state, so they can run in any order.
TEST(WdlNames, EscapeDoublesBackslashesAndEscapesQuotes) {
    EXPECT_EQ(escape_backslashes("C:\\data\\run"), "C:\\\\data\\\\run");
    EXPECT_EQ(escape_backslashes("say \"hi\""), "say \\\"hi\\\"");
    EXPECT_EQ(escape_backslashes("\""), "\\\"");
    EXPECT_EQ(escape_backslashes("a\nb"), "a\\nb");
    EXPECT_EQ(escape_backslashes(""), "");
}

// The two store cases show that a trailing separator makes no difference, and "/top" that a
// leading one is kept.
TEST(WdlNames, DirnameDropsTheLastComponent) {
    const struct {
        const char *path, *dir;
    } cases[] = {
        {"C:\\data\\store\\", "C:\\data"},
        {"C:\\data\\store", "C:\\data"},
        {"/a/b/c", "/a/b"},
        {"/a/b/", "/a"},
        {"name", "."},
        {"name/", "."},
        {"/top", "/"},
        {"", "."},
    };
    for (const auto &c : cases) EXPECT_EQ(path_dirname(c.path), c.dir) << c.path;
}

// "_g" and "2g" are valid but need backquotes, because only a letter may start a plain name.
TEST(WdlNames, QuoteLeavesPlainNamesAndBackquotesOthers) {
    const struct {
        const char *name;
        bool ok;
        const char *out;
    } cases[] = {
        {"Group1", true, "Group1"},
        {"g_2", true, "g_2"},
        {"_g", true, "`_g`"},
        {"2g", true, "`2g`"},
        {"my group", true, "`my group`"},
        {"a-b", true, "`a-b`"},
        {"a`b", false, ""},
        {"a\"b", false, ""},
        {"", false, ""},
        {"a\nb", false, ""},
    };
    for (const auto &c : cases) {
        std::string out;
        EXPECT_EQ(quote_wdl_name(c.name, out), c.ok) << c.name;
        // For refused names the return value alone is checked.
        if (c.ok) {
            EXPECT_EQ(out, c.out);
        }
    }
}

// In the last two cases the "$" is followed by a backslash or by nothing, so neither is a
// reference.
TEST(WdlNames, EnvironmentReferencesAreFound) {
    EXPECT_TRUE(has_environment_reference("$HOME/x"));
    EXPECT_TRUE(has_environment_reference("a${X}"));
    EXPECT_FALSE(has_environment_reference("\\\\server\\C$\\dir"));
    EXPECT_FALSE(has_environment_reference("cost 5$"));
}
