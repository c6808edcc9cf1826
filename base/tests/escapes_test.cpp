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
        {R"(\q\\\")", "q\\\""},                // other characters stand for themselves
        {R"(\101\1012)", "AA2"},               // at most three octal digits
        {R"(\0x)", "\0x"s},
        {R"(\18)", "\0018"},                   // an octal escape ends at a non-octal digit
        {R"(\777)", "\377"},                   // above 0377: the low eight bits
        {R"(\7)", "\7"},                       // octal digits at the end of the text
        {R"(end\)", "end\\"},                  // a lone backslash at the end stays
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
