// The printable form of raw bytes: which bytes open a run, how a printable
// byte joins a run, and how decoding gives up a malformed run.
#include <gtest/gtest.h>

#include <string>

#include "vuplayer/emulations/sockets/printable_bytes.h"

namespace {

using namespace std::string_literals;

struct EscapeCase {
    std::string bytes;
    std::string text;
};

TEST(EscapeBytes, WritesRunsOfSpecialBytesInHex) {
    const EscapeCase cases[] = {
        {"\x00\x01\x42"s, "`0001`B"},
        {"\x41\x00"s, "`4100`"},          // a printable first byte joins the run after it
        {"\n", "\n"},
        {"GET / HTTP/1.0\r\n\r\n", "GET / HTTP/1.0\r\n\r\n"},
        {"xa\"b\tc", "xa\"b\tc"},         // kept outside a run
        {"a\"b"s, "`6122`b"},             // the first byte joins the run after it
        {"ab\x01"s, "ab`01`"},            // a printable byte outside a run stays
        {"\x01x\x02y"s, "`017802`y"},     // inside a run it joins a following run
        {"\x01\n"s, "`010a`"},            // inside a run every special byte is hex
        {"\n\x01"s, "`0a01`"},            // the first byte counts as inside a run
        {"a`b\\c", "`6160625c`c"},
        {"xa`b", "xa`60`b"},
        {"\xff\xfe"s, "`fffe`"},
        {"", ""},
    };
    for (const EscapeCase &c : cases) EXPECT_EQ(escape_bytes(c.bytes), c.text) << c.text;
    EXPECT_EQ(escape_bytes(nullptr, 5), "");
}

TEST(DecodeHexEscapes, DecodesRunsAndKeepsMalformedOnes) {
    const EscapeCase cases[] = {
        {"\x00\x01" "B"s, "`0001`B"},
        {"a\r\nb"s, "a`0D0a`b"},          // either case
        {"`zz", "`zz"},
        {"x`zz`y", "x`zz`y"},             // a non-digit gives the run up
        {"ab`01", "ab`01"},               // the text ends inside the run
        {"`0`", "`0`"},                   // an odd digit count
        {"12", "``12"},                   // an empty run stands for nothing
        {"plain", "plain"},
    };
    for (const EscapeCase &c : cases) EXPECT_EQ(decode_hex_escapes(c.text), c.bytes) << c.text;
}

TEST(PrintableForm, RoundTripsEveryByte) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    all += "tail\n";
    EXPECT_EQ(decode_hex_escapes(escape_bytes(all)), all);
}

}  // namespace
