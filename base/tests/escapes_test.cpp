#include "base/escapes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Escapes, EachForm) {
    using namespace std::string_literals;
    const struct {
        std::string text, decoded;
    } cases[] = {
        {R"(a\bc\fd\ne\rf\tg)", "a\bc\fd\ne\rf\tg"},
        {R"(\q\\\")", "q\\\""},   // other characters stand for themselves
        {R"(\101\1012)", "AA2"},  // at most three octal digits
        {R"(\0x)", "\0x"s},
        {R"(\18)", "\0018"},   // an octal escape ends at a non-octal digit
        {R"(\777)", "\377"},   // above 0377: the low eight bits
        {R"(\7)", "\7"},       // octal digits at the end of the text
        {R"(end\)", "end\\"},  // a lone backslash at the end stays
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zr::decode_escapes(c.text), c.decoded);
    }
}

TEST(Escapes, OctalDigitsStopAtTheEndGiven) {
    const char text[] = "1234";
    const char *next = nullptr;
    EXPECT_EQ(zr::decode_escape(text, text + 2, &next), '\012');
    EXPECT_EQ(next, text + 2);
    EXPECT_EQ(zr::decode_escape(text, text + 4, &next), '\123');
    EXPECT_EQ(next, text + 3);
}

}  // namespace

namespace {

// The character-at-a-time form reads no further than the escape and gives
// back the character that ended an octal one.
TEST(Escapes, StreamedEscapesReadOnlyTheirOwnCharacters) {
    const struct {
        const char *after_backslash;
        int decoded;
        const char *left;
    } cases[] = {
        {"n+", '\n', "+"}, {"t", '\t', ""},   {"1018", 'A', "8"}, {"18", 1, "8"},
        {"7", 7, ""},      {"777", 0xFF, ""}, {"q", -1, "q"},     {"\\", -1, "\\"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.after_backslash);
        std::string rest = c.after_backslash + 1;
        std::size_t at = 0;
        auto next = [&] { return at < rest.size() ? static_cast<unsigned char>(rest[at++]) : -1; };
        auto unread = [&](int d) {
            if (d >= 0) --at;
        };
        EXPECT_EQ(zr::decode_streamed_escape(static_cast<unsigned char>(c.after_backslash[0]), next, unread),
                  c.decoded);
        if (c.decoded < 0)  // nothing read: the caller still holds the character
            rest.insert(0, 1, c.after_backslash[0]);
        EXPECT_EQ(rest.substr(c.decoded < 0 ? 0 : at), c.left);
    }
}

}  // namespace
