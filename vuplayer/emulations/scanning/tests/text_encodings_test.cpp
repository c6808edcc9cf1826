// URL encoding and the hexadecimal and mixed forms of raw bytes.
#include <gtest/gtest.h>

#include <string>

#include "vuplayer/emulations/scanning/text_encodings.h"
#include "vuplayer/emulations/transport/printable_bytes.h"

namespace {

TEST(TextEncodings, UrlEncode) {
    struct Case {
        std::string text, toggles, encoded;
    } cases[] = {
        {"a b&c=d", "", "a+b%26c%3Dd"},
        {"a b", " ", "a%20b"},
        {"x&y", "&", "x&y"},  // toggled off
        {"kept-*.@_AZaz09", "", "kept-*.@_AZaz09"},
        {"keep.this", ".", "keep%2Ethis"},  // toggled on
        {"!\"#$%&'()+,/:;<=>?[\\]^`", "", "%21%22%23%24%25%26%27%28%29%2B%2C%2F%3A%3B%3C%3D%3E%3F%5B%5C%5D%5E%60"},
        {std::string("\x01\x1f\x80\xff", 4), "", "%01%1F%80%FF"},
        {"", "", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(url_encode(c.text, c.toggles), c.encoded) << c.text;
}

TEST(TextEncodings, MixedToHex) {
    struct Case {
        std::string text, hex;
    } cases[] = {
        {"", ""},
        {"ab", "`6162`"},
        {"a`0D0a`b", "`610D0a62`"},  // a correct run is copied as it stands
        {"a`0g`", "`6160306760`"},   // malformed: the backquote becomes 60
        {"`0d0", "`60306430`"},      // never closed
        {"`0d0`", "`6030643060`"},   // odd digits
        {"``x", "`78`"},             // an empty run
    };
    for (const Case &c : cases) EXPECT_EQ(mixed_to_hex(c.text), c.hex) << c.text;
}

// hex2mixedstring shows its bytes in the sockets' mixed form; its rules:
TEST(TextEncodings, MixedFormOfHex2mixedstring) {
    struct Case {
        std::string bytes, mixed;
    } cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"line\r\n\t\"q\"", "line\r\n\t\"q\""},  // raw outside a run
        {std::string("a\0b", 3), "`6100`b"},     // the first byte joins the run
        {std::string("xa\0b", 4), "xa`00`b"},    // outside a run a printable byte stands as itself
        {std::string("\x01"
                     "a\x02"
                     "b",
                     4),
         "`016102`b"},                         // a printable byte inside a run stays there
        {std::string("\x01\n", 2), "`010a`"},  // inside a run even a newline is hex
        {"`\\", "`605c`"},
        {"\xff", "`ff`"},
    };
    for (const Case &c : cases) EXPECT_EQ(escape_bytes(c.bytes), c.mixed) << c.mixed;
}

TEST(TextEncodings, HexDecode) {
    HexDecode ok = decode_hex_text("`6162000a`");
    EXPECT_EQ(ok.status, HexDecode::OK);
    EXPECT_EQ(ok.bytes, std::string("ab\0\n", 4));
    EXPECT_EQ(decode_hex_text("``").bytes, "");
    EXPECT_EQ(decode_hex_text("").status, HexDecode::NO_LEADING_BACKQUOTE);
    EXPECT_EQ(decode_hex_text("61`").status, HexDecode::NO_LEADING_BACKQUOTE);
    EXPECT_EQ(decode_hex_text("`").status, HexDecode::NO_TRAILING_BACKQUOTE);
    EXPECT_EQ(decode_hex_text("`61").status, HexDecode::NO_TRAILING_BACKQUOTE);
    HexDecode bad = decode_hex_text("`61zz`");
    EXPECT_EQ(bad.status, HexDecode::BAD_DIGIT);
    EXPECT_EQ(bad.position, 3u);
    EXPECT_EQ(bad.digit, 'z');
    HexDecode odd = decode_hex_text("`616`");
    EXPECT_EQ(odd.status, HexDecode::BAD_DIGIT);
    EXPECT_EQ(odd.digit, '`');
    // Round trip through both forms.
    const std::string bytes("GET /\x01\x02 x\r\n", 11);
    HexDecode back = decode_hex_text(mixed_to_hex(escape_bytes(bytes)));
    EXPECT_EQ(back.bytes, bytes);
}

}  // namespace
