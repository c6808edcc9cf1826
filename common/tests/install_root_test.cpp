/*
 * Checks how the install root is read, cached and put on PATH, and how strings and string vectors
 * are copied. The root comes from VELM_ZRHOME and is kept after the first read, so a test that
 * changes the variable must reset the cache before it looks again. The PATH tests set the
 * variable, call add_root_to_path and read the result back from the process environment.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/install_root.h"

namespace {

// A folder counts as present only when a separator (':' or ';') or an end of the text bounds it on
// both sides; otherwise it goes in front, followed by ':'. With PATH "c:/ab" and folder "c:/a" the
// match stops before 'b', so the result is "c:/a:c:/ab". In "x/dirx:dir" the search must go on
// past the first hit to find the whole element.
TEST(AddRootToPath, AddsOnlyWhenNotAWholeElement) {
    struct {
        const char *path, *directory, *expected;
    } cases[] = {
        {"c:/a;c:/ab", "c:/ab", "c:/a;c:/ab"},  // after ';'
        {"c:/ab", "c:/a", "c:/a:c:/ab"},        // prefix of a longer element
        {"x/dirx:dir", "dir", "x/dirx:dir"},    // inside first, whole later
        {"aaa:x", "aa", "aa:aaa:x"},            // one character into an element
        {"/bin:/usr/bin", "/usr/bin", "/bin:/usr/bin"},
        {"/opt/zr;/bin", "/opt/zr", "/opt/zr;/bin"},
        {"/bin", "/opt/zr", "/opt/zr:/bin"},
        {"/bin", "", "/bin"},  // an empty folder adds nothing
    };
    for (auto &c : cases) {
        setenv("PATH", c.path, 1);
        add_root_to_path(c.directory);
        EXPECT_STREQ(std::getenv("PATH"), c.expected) << c.path << " + " << c.directory;
    }
}

TEST(AddRootToPathRoot, UsesInstallRootAndSkipsEmptyRoot) {
    setenv("PATH", "/bin", 1);
    unsetenv("VELM_ZRHOME");
    reset_install_root_cache_for_tests();
    // Null stands for the install root, which is empty while the variable is unset.
    add_root_to_path(nullptr);
    EXPECT_STREQ(std::getenv("PATH"), "/bin");  // no empty element, no ":/bin"

    setenv("VELM_ZRHOME", "/opt/zr", 1);
    reset_install_root_cache_for_tests();
    add_root_to_path(nullptr);
    EXPECT_STREQ(std::getenv("PATH"), "/opt/zr:/bin");
}

TEST(AddRootToPathRoot, UnsetPathKeepsTheDefaultSearchWithoutEmptyElement) {
    unsetenv("PATH");
    add_root_to_path("/opt/zr");
    std::string path = std::getenv("PATH");
    EXPECT_EQ(path.rfind("/opt/zr:", 0), 0u) << path;
    // An empty PATH element means the current folder, so neither a double nor a trailing ':' may
    // appear.
    EXPECT_EQ(path.find("::"), std::string::npos);
    EXPECT_NE(path.back(), ':');
    setenv("PATH", "/usr/bin:/bin", 1);
}

TEST(InstallRoot, ReadOnceAndCached) {
    setenv("VELM_ZRHOME", "/first", 1);
    reset_install_root_cache_for_tests();
    EXPECT_STREQ(get_install_root(), "/first");
    setenv("VELM_ZRHOME", "/second", 1);
    // Still the first value, because the cache was not reset after the change.
    EXPECT_STREQ(get_install_root(), "/first");
    unsetenv("VELM_ZRHOME");
    reset_install_root_cache_for_tests();
    EXPECT_STREQ(get_install_root(), "");
    EXPECT_STREQ(get_install_root_dos(), "");
}

// "/X=" with a letter X becomes "X:", so "/c=/prog" gives "c:/prog"; a digit there, as in "/1=/x",
// leaves the text unchanged.
TEST(InstallRoot, DriveLetterForm) {
    struct {
        const char *root, *dos;
    } cases[] = {{"/c=/prog", "c:/prog"}, {"c:/prog", "c:/prog"}, {"/usr/x", "/usr/x"},
                 {"/D=", "D:"},           {"/1=/x", "/1=/x"},     {"/", "/"}};
    for (auto &c : cases) {
        setenv("VELM_ZRHOME", c.root, 1);
        reset_install_root_cache_for_tests();
        EXPECT_STREQ(get_install_root(), c.root);
        EXPECT_STREQ(get_install_root_dos(), c.dos) << c.root;
        EXPECT_EQ(drive_letter_form(c.root), c.dos);
    }
    // Drops the cached "/" of the last case.
    reset_install_root_cache_for_tests();
}

TEST(CodePage, CopiesAreIdentityAndVectorsEndWithNull) {
    // Null gives an allocated empty string, which the caller frees like any other copy.
    char *empty = oem_to_ansi_dup(nullptr);
    EXPECT_STREQ(empty, "");
    std::free(empty);
    char *copy = oem_to_ansi_dup("r\xe9sum\xe9");
    EXPECT_STREQ(copy, "r\xe9sum\xe9");
    std::free(copy);

    char a[] = "A=1", b[] = "B=2";
    char *vector[] = {a, b, nullptr};
    char **converted = oem_to_ansi_vector(vector);
    ASSERT_NE(converted, nullptr);
    EXPECT_STREQ(converted[0], "A=1");
    EXPECT_STREQ(converted[1], "B=2");
    EXPECT_EQ(converted[2], nullptr);
    EXPECT_NE(converted[0], a);
    // The strings are separate allocations, so they are freed before the array that holds them.
    for (char **p = converted; *p; ++p) std::free(*p);
    std::free(converted);
}

}  // namespace
