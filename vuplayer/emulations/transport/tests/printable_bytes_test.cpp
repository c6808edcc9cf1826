// The printable form of raw bytes: which bytes open a run, how a printable
// byte joins a run, and how decoding gives up a malformed run.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>
#include <string>

#include "vuplayer/emulations/transport/printable_bytes.h"

namespace {

using namespace std::string_literals;

struct EscapeCase {
    std::string bytes;
    std::string text;
};

TEST(EscapeBytes, WritesRunsOfSpecialBytesInHex) {
    const EscapeCase cases[] = {
        {"\x00\x01\x42"s, "`0001`B"},
        {"\x41\x00"s, "`4100`"},  // a printable first byte joins the run after it
        {"\n", "\n"},
        {"GET / HTTP/1.0\r\n\r\n", "GET / HTTP/1.0\r\n\r\n"},
        {"xa\"b\tc", "xa\"b\tc"},      // kept outside a run
        {"a\"b"s, "`6122`b"},          // the first byte joins the run after it
        {"ab\x01"s, "ab`01`"},         // a printable byte outside a run stays
        {"\x01x\x02y"s, "`017802`y"},  // inside a run it joins a following run
        {"\x01\n"s, "`010a`"},         // inside a run every special byte is hex
        {"\n\x01"s, "`0a01`"},         // the first byte counts as inside a run
        {"a`b\\c", "`6160625c`c"},
        {"xa`b", "xa`60`b"},
        {"\xff\xfe"s, "`fffe`"},
        {"", ""},
    };
    for (const EscapeCase &c : cases) EXPECT_EQ(escape_bytes(c.bytes), c.text) << c.text;
    EXPECT_EQ(escape_bytes(nullptr, 5), "");
}

// The rule of escape_bytes stated byte by byte, as the plain definition
// the copying implementation must match.
std::string escape_byte_by_byte(const std::string &bytes) {
    auto special = [](unsigned char c) { return c < 0x20 || c > 0x7e || c == '`' || c == '"' || c == '\\'; };
    auto kept = [](unsigned char c) {
        return c == '\n' || c == '\r' || c == '\t' || c == '"' || c == '\b' || c == '\f';
    };
    std::string out;
    bool in_run = false;
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        bool next_special = i + 1 < n && special(static_cast<unsigned char>(bytes[i + 1]));
        bool hex = special(c) ? in_run || !kept(c) || (i == 0 && next_special) : (in_run || i == 0) && next_special;
        if (hex) {
            if (!in_run) out += '`';
            in_run = true;
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", c);
            out += pair;
        } else {
            if (in_run) out += '`';
            in_run = false;
            out += static_cast<char>(c);
        }
    }
    if (in_run) out += '`';
    return out;
}

TEST(EscapeBytes, MatchesTheByteByByteRuleOnEveryShortTextAndLongRuns) {
    // Every text of up to six bytes over bytes of each kind.
    const std::string alphabet = "a\n\x01\"`"s;
    std::vector<std::string> texts = {""};
    for (int length = 1; length <= 6; ++length) {
        std::vector<std::string> longer;
        for (const std::string &t : texts)
            if (t.size() == static_cast<std::size_t>(length - 1))
                for (char c : alphabet) longer.push_back(t + c);
        for (const std::string &t : longer) ASSERT_EQ(escape_bytes(t), escape_byte_by_byte(t)) << t;
        texts.insert(texts.end(), longer.begin(), longer.end());
    }
    // Long texts: runs far longer than the run buffer, long plain stretches.
    std::mt19937 random(12);
    for (int round = 0; round < 200; ++round) {
        std::string t;
        while (t.size() < 3000) {
            std::size_t stretch = random() % 700;
            bool binary = random() % 2 == 0;
            for (std::size_t k = 0; k < stretch; ++k)
                t += binary ? static_cast<char>(random() % 256) : static_cast<char>('a' + random() % 26);
        }
        ASSERT_EQ(escape_bytes(t), escape_byte_by_byte(t)) << round;
    }
}

TEST(DecodeHexEscapes, DecodesRunsAndKeepsMalformedOnes) {
    const EscapeCase cases[] = {
        {"\x00\x01"
         "B"s,
         "`0001`B"},
        {"a\r\nb"s, "a`0D0a`b"},  // either case
        {"`zz", "`zz"},
        {"x`zz`y", "x`zz`y"},  // a non-digit gives the run up
        {"ab`01", "ab`01"},    // the text ends inside the run
        {"`0`", "`0`"},        // an odd digit count
        {"12", "``12"},        // an empty run stands for nothing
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
