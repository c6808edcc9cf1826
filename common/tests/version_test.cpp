/*
 * Pins the version numbers, the banner, the reading of release texts and the release list. The
 * version stands here both in the constants and in the banner text, so a version change must
 * update both.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/version.h"
#include "platform/msgcat/msgcat.h"

namespace {

TEST(Version, Constants) {
    EXPECT_STREQ(get_version_string(), "2006.0.0.790");
    EXPECT_EQ(get_build_number(), 790);
    EXPECT_EQ(get_version_major(), 2006);
    EXPECT_EQ(get_version_minor(), 0);
    EXPECT_EQ(get_version_point(), 0);
    EXPECT_EQ(get_version_patch(), 0);
}

TEST(Version, BannerText) {
    testing::internal::CaptureStderr();
    // The banner goes to standard error, so that stream is captured around the call.
    print_version_banner();
    std::string banner = testing::internal::GetCapturedStderr();
    // The name, then a rule as long as the name plus 12 (28 + 12 = 40, under
    // the 47 dashes), padded to that width, then the version line.
    EXPECT_EQ(banner,
              "\n\t\t\tStrova Virtual User Tool Set\n"
              "\t\t\t----------------------------------------\n"
              "\t\t\tDelta                         = 2006.0.0.790\n"
              "\n");
}

// Each part is one digit: "10" gives major 1 and, having no dot, minor -1. A missing major digit
// gives 0, a missing minor digit -1, and the two are independent, as "x.1" gives 0 and 1.
TEST(Version, ReleaseDigits) {
    struct {
        const char *text;
        int major, minor;
    } cases[] = {{"4.1", 4, 1}, {"4", 4, -1},   {"3.5", 3, 5}, {"", 0, -1},     {"x.1", 0, 1},
                 {"4.", 4, -1}, {"4.x", 4, -1}, {"10", 1, -1}, {"2.0.1", 2, 0}, {nullptr, 0, -1}};
    for (auto &c : cases) {
        EXPECT_EQ(release_major_digit(c.text), c.major) << (c.text ? c.text : "null");
        EXPECT_EQ(release_minor_digit(c.text), c.minor) << (c.text ? c.text : "null");
    }
}

TEST(Version, ReleaseListComesFromTheCatalogWithItsIdentity) {
    std::string list = release_list_text();
    std::string expected = std::string(mc_get_msg_identity(0, 10, 3, 3)) + " " + mc_get_msg_text(10, 3, 3);
    EXPECT_EQ(list, expected);
    EXPECT_NE(list.find("3.5"), std::string::npos);
}

}  // namespace
