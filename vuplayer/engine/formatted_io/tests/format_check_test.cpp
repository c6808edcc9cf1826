// The format walk: rewriting for the C library (long conversions, input
// widths, no "D"/"O"), the output pieces, the input slots, and each error
// the walk reports, by its catalog number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "platform/msgcat/msgcat.h"
#include "vuplayer/engine/formatted_io/format_check.h"
#include "tests/fixtures/fatal_capture.h"

namespace {

using zrtest::FatalExit;

// The plain codes stand for values and the R codes for variables passed by reference. Output cases
// use the former and input cases the latter, except where the error table mixes them to provoke a
// type error.
constexpr uint32_t I = VU_ARG_INT, S = VU_ARG_STRING, IR = VU_ARG_INT_REF, SR = VU_ARG_STRING_REF;

class FormatCheck : public ::testing::Test {
protected:
    // The installed handler turns a fatal error into a FatalExit exception, so error_of can read
    // the message and the test program goes on to its next case.
    void SetUp() override {
        mc_set_pid(12);
        set_fatal_exit_handler(zrtest::throw_fatal_exit);
    }

    // The catalog identity of the error the walk stops with ("" when none).
    std::string error_of(const char *format, FormatDirection direction, std::vector<uint32_t> types) {
        ::testing::internal::CaptureStderr();
        // Both ways out of this function must end the capture, because googletest allows only one
        // stderr capture at a time and the error table calls this function once per row.
        try {
            check_format("printf()", format, direction, types.data(), static_cast<uint32_t>(types.size()));
        } catch (const FatalExit &) {
            std::string err = ::testing::internal::GetCapturedStderr();
            // The prefix has 7 characters and the number 3, hence the 10 taken below. A message
            // without the prefix is returned whole, so a failed comparison shows what was really
            // printed.
            std::size_t at = err.find("VUP-36-");
            return at == std::string::npos ? err : err.substr(at, 10);
        }
        ::testing::internal::GetCapturedStderr();
        return "";
    }
};

// Four values give five pieces: each conversion closes a piece together with the text before it,
// and what follows the last conversion becomes a text piece that takes no value.
TEST_F(FormatCheck, OutputIntegersBecomeLongAndPiecesHoldOneConversion) {
    std::vector<uint32_t> types = {I, S, I, I};
    CheckedFormat f = check_format("printf()", "a %d b %5.2s %lx %c%% end", FormatDirection::output, types.data(), 4);
    EXPECT_EQ(f.text, "a %ld b %5.2s %lx %c%% end");
    ASSERT_EQ(f.items.size(), 5u);
    EXPECT_EQ(f.items[0].piece, "a %ld");
    EXPECT_EQ(f.items[0].kind, FormatItemKind::signed_integer);
    EXPECT_EQ(f.items[1].piece, " b %5.2s");
    // The value is an index into the types: "%5.2s" is the second conversion, so it reads value 1.
    EXPECT_EQ(f.items[1].value, 1u);
    EXPECT_EQ(f.items[2].kind, FormatItemKind::unsigned_integer);
    EXPECT_EQ(f.items[3].kind, FormatItemKind::character);
    EXPECT_EQ(f.items[3].value, 3u);
    EXPECT_EQ(f.items[4].kind, FormatItemKind::text);
    // The doubled percent sign is kept, so a text piece is still format text and not the
    // characters to print.
    EXPECT_EQ(f.items[4].piece, "%% end");
}

// A string or set conversion without a width gets 100, while "%3c" keeps its own. "%D" turns into
// "%ld" and "%X" into "%lX". Seven conversions leave six items, since "%*d" stores nothing.
TEST_F(FormatCheck, InputStringsGetWidthAndLongForms) {
    std::vector<uint32_t> types = {SR, IR, IR, IR, SR, IR};
    CheckedFormat f = check_format("sscanf()", "%s %*d %d %D%X %[a-z] %3c", FormatDirection::input, types.data(), 6);
    EXPECT_EQ(f.text, "%100s %*ld %ld %ld%lX %100[a-z] %3c");
    ASSERT_EQ(f.items.size(), 6u);
    EXPECT_EQ(f.items[0].kind, FormatItemKind::scan_string);
    EXPECT_EQ(f.items[0].width, 100u);
    // The suppressed conversion takes no value: "%d" fills the second.
    EXPECT_EQ(f.items[1].kind, FormatItemKind::scan_integer);
    EXPECT_EQ(f.items[1].value, 1u);
    // Counting only the conversions that store, "%s" has value 0, "%d" 1, "%D" 2 and "%X" 3.
    EXPECT_EQ(f.items[3].value, 3u);
    EXPECT_EQ(f.items[4].kind, FormatItemKind::scan_string);
    EXPECT_EQ(f.items[5].kind, FormatItemKind::scan_character);
    EXPECT_EQ(f.items[5].width, 3u);  // the slot holds every character read
}

// For "%lD" only the letter changes, giving "%ld" and not "%lld". Flags and width, as in "%-08lu",
// pass through unchanged.
TEST_F(FormatCheck, ExplicitLongIsNotDoubled) {
    std::vector<uint32_t> types = {IR, IR};
    EXPECT_EQ(check_format("sscanf()", "%ld%lD", FormatDirection::input, types.data(), 2).text, "%ld%ld");
    std::vector<uint32_t> out = {I};
    EXPECT_EQ(check_format("printf()", "%-08lu", FormatDirection::output, out.data(), 1).text, "%-08lu");
}

TEST_F(FormatCheck, ErrorsByCatalogNumber) {
    struct Case {
        const char *format;
        FormatDirection direction;
        std::vector<uint32_t> types;
        const char *error;
    };
    const FormatDirection O = FormatDirection::output, N = FormatDirection::input;
    // Number 220 is a conversion that is not allowed, 222 a format that ends inside a conversion,
    // 221 a set without its closing bracket, 038 too few values and 039 a value of the wrong type.
    // The last two rows must pass: "%%" and suppressed conversions need no value.
    const Case cases[] = {
        {"%-+d", O, {I}, "VUP-36-220"},  // one flag only
        {"%f", O, {I}, "VUP-36-220"},    // no floating point
        {"%i", O, {I}, "VUP-36-220"},
        {"%lc", O, {I}, "VUP-36-220"},  // "l" takes only integers
        {"%5.2.1s", O, {S}, "VUP-36-220"},
        {"%-5s", N, {SR}, "VUP-36-220"},                   // input has no flags
        {"%0s", N, {SR}, "VUP-36-220"},                    // width 0 would mean no limit
        {"%99999999999999999999d", O, {I}, "VUP-36-220"},  // bounded widths
        {"%70000s", N, {SR}, "VUP-36-220"},
        {"abc %", O, {}, "VUP-36-222"},
        {"%5", N, {}, "VUP-36-222"},
        {"%[abc", N, {SR}, "VUP-36-221"},
        {"%d %d", O, {I}, "VUP-36-038"},
        {"%d", O, {S}, "VUP-36-039"},
        {"%s", O, {I}, "VUP-36-039"},
        {"%d", N, {I}, "VUP-36-039"},  // input needs a variable
        {"%s", N, {IR}, "VUP-36-039"},
        {"%d %s %%", O, {I, S}, ""},
        {"%*s%*d", N, {}, ""},
    };
    for (const Case &c : cases) EXPECT_EQ(error_of(c.format, c.direction, c.types), c.error) << c.format;
}

// Both calls pass 64 types, so the 64th conversion is refused for the limit itself and not for a
// missing value.
TEST_F(FormatCheck, AtMostSixtyThreeInputSlots) {
    std::string format;
    std::vector<uint32_t> types(64, IR);
    for (int i = 0; i < 63; ++i) format += "%d";
    EXPECT_EQ(check_format("sscanf()", format.c_str(), FormatDirection::input, types.data(), 64).items.size(), 63u);
    format += "%d";
    EXPECT_EQ(error_of(format.c_str(), FormatDirection::input, types), "VUP-36-220");
}

}  // namespace
