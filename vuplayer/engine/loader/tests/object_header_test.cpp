// The header of an object file: the release table and its descriptor
// blocks, the header bits, the field checks, and files that are missing,
// truncated or cut inside a section.
#include "vuplayer/engine/loader/tests/loader_test_support.h"

namespace {

// A minimal current-release file: one string, the three constants, and a
// code block that is only its end word.
std::vector<uint8_t> minimal_file(const std::string &path) {
    VuObjectBuilder b;
    b.emit(OP_end);
    b.write(path);
    return read_file_bytes(path);
}

// A release-1 image: the 48-byte header with no blocks, then S1, S2, S5,
// 12-byte variable records (S7) and the code.
struct OldRecord {
    uint32_t name;
    uint16_t code;
    uint32_t value;
};
std::vector<uint8_t> release1_file(uint32_t release_word, const std::vector<OldRecord> &records,
                                   const std::string &names) {
    std::vector<uint8_t> f(48, 0);
    auto add = [&f](uint32_t w) {
        for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(w >> (8 * i)));
    };
    put_word(f, 0, release_word);
    put_word(f, 4, static_cast<uint32_t>(records.size()));  // global count
    put_word(f, 12, 8);                                     // S1: one string
    put_word(f, 16, static_cast<uint32_t>(names.size()));
    put_word(f, 20, 12);
    put_word(f, 28, static_cast<uint32_t>(12 * records.size()));
    put_word(f, 32, 4);
    add(3);  // kind 3, offset 0: the empty string
    add(0);
    f.insert(f.end(), names.begin(), names.end());
    add(0);
    add(1);
    add(0xffffffff);
    for (const OldRecord &r : records) {
        add(r.name);
        add(r.code);  // code, then 16 bits of flags
        add(r.value);
    }
    add(0);  // code: end
    return f;
}

TEST_F(LoaderTest, ReleaseTableDecidesBlocksAndErrors) {
    std::vector<uint8_t> good = minimal_file(path("a.vux"));
    ASSERT_NE(load("a.vux"), nullptr) << error_.describe();
    EXPECT_EQ(scripts_.back()->release, 33u);
    EXPECT_FALSE(scripts_.back()->old_format);
    EXPECT_FALSE(scripts_.back()->source_positions);
    ImageHeader header = read_image_header(path("a.vux").c_str());
    EXPECT_EQ(header.release, 33u);
    EXPECT_EQ(header.prefix_size, 132u);
    EXPECT_EQ(header.prefix.header.s14_size, 4u);

    struct Case {
        uint32_t word;
        const char *error;
    } cases[] = {
        {0xa0000019, "user 177"},           // release 25
        {0xa0000022, "user 178"},           // even
        {0xa0000023, "user 178"},           // 35
        {0xa0000021 | 0x40, "user 175"},    // outside the valid mask
        {0x20000021, "user 178"},           // release bits missing
        {0xa0000021 | 0x8000, "user 176"},  // unsupported header flag
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = good;
        put_word(bytes, 0, c.word);
        EXPECT_EQ(kind_and_number(load_error_of_bytes(bytes)), c.error) << std::hex << c.word;
    }
}

TEST_F(LoaderTest, CompatibilityFromReleaseAndHeaderBits) {
    std::vector<uint8_t> good = minimal_file(path("a.vux"));
    put_word(good, 0, 0xa0000021 | 0x40000 | 0x200000);
    LoadedScript *s = load_bytes(good);
    ASSERT_NE(s, nullptr) << error_.describe();
    EXPECT_EQ(s->image_compat, unsigned{IMAGE_COMPAT_R31 | IMAGE_COMPAT_R33_34});
}

TEST_F(LoaderTest, HeaderFieldChecks) {
    std::vector<uint8_t> good = minimal_file(path("a.vux"));
    struct Case {
        std::size_t offset;
        uint32_t value;
        const char *error;
    } cases[] = {
        {12, 0x80000008u, "user 179"},  // negative string table size
        {28, 20, "user 179"},           // variable table not whole records
        {32, 0, "user 179"},            // no code at all
        {8, 4, "user 180"},             // entry at the code's end
        {8, 2, "user 179"},             // entry not a word offset
        {92, 0xffffffffu, "user 179"},  // negative datapool count
        {32, 400, "system 40"},         // code runs past the end of the file
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = good;
        put_word(bytes, c.offset, c.value);
        EXPECT_EQ(kind_and_number(load_error_of_bytes(bytes)), c.error) << c.offset;
    }
}

TEST_F(LoaderTest, MissingAndTruncatedFiles) {
    EXPECT_EQ(kind_and_number(load_error_of("none.vux")), "system 39");
    std::vector<uint8_t> good = minimal_file(path("a.vux"));
    for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{47}, std::size_t{100}, good.size() - 1}) {
        std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<long>(cut));
        EXPECT_EQ(kind_and_number(load_error_of_bytes(bytes)), "system 40") << cut;
    }
    EXPECT_EQ(error_.saved_errno, 0);  // a short read is the user's, not the system's
}

TEST_F(LoaderTest, ReleaseOneImageHasNoCountsBlock) {
    // Names: "" at 0, "Escape_seq" at 1, "count" at 12.
    std::string names = std::string("\0Escape_seq\0count\0", 18);
    std::vector<uint8_t> bytes = release1_file(0xa0000001, {{12, 259, 5}, {1, 282, 12}}, names);
    LoadedScript *s = load_bytes(bytes);
    ASSERT_NE(s, nullptr) << error_.describe();
    EXPECT_TRUE(s->old_format);
    EXPECT_FALSE(s->source_positions);
    EXPECT_EQ(s->image_compat, unsigned{IMAGE_COMPAT_R1});
    // The first record is symbol 2 (the global count), the next symbol 1.
    VuVariable *count = s->variable(2);
    ASSERT_NE(count, nullptr);
    EXPECT_STREQ(count->name, "count");
    EXPECT_EQ(count->type, VU_TYPE_INT);
    EXPECT_EQ(vu_int(count->value), 5);
    VuVariable *escape = s->variable(1);
    EXPECT_EQ(escape->type, VU_ENV_TYPE_LIST);  // bank-typed in release 1
    EXPECT_EQ(escape->flags, VU_VAR_ENVIRONMENT);
    EXPECT_EQ(escape->value, 11);  // the services' number

    std::vector<uint8_t> flagged = bytes;
    put_word(flagged, 0, 0xa0000001 | 0x8000);
    EXPECT_EQ(kind_and_number(load_error_of_bytes(flagged)), "user 174");

    std::vector<uint8_t> code260 = release1_file(0xa0000001, {{12, 260, 5}}, names);
    EXPECT_EQ(kind_and_number(load_error_of_bytes(code260)), "program 190");
    std::vector<uint8_t> code999 = release1_file(0xa0000001, {{12, 999, 5}}, names);
    EXPECT_EQ(kind_and_number(load_error_of_bytes(code999)), "program 191");
}

}  // namespace

namespace {

// A release-15 image: header and blocks A and B, 12-byte variable records,
// single-word argument types and two-cell source positions.
TEST_F(LoaderTest, OldFormatRoutinesAndSourcePositions) {
    std::vector<uint8_t> f(76, 0);
    auto add = [&f](uint32_t w) {
        for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(w >> (8 * i)));
    };
    const std::string names("\0f\0s.s\0", 7);  // "" at 0, "f" at 1, "s.s" at 3
    const std::vector<uint32_t> code = {OP_end, OP_send, 2, 9, OP_end};
    put_word(f, 0, 0xa000000f);
    put_word(f, 4, 1);    // one global symbol
    put_word(f, 8, 4);    // entry: the send
    put_word(f, 12, 16);  // S1: two strings
    put_word(f, 16, static_cast<uint32_t>(names.size()));
    put_word(f, 20, 12);  // S5
    put_word(f, 24, 16);  // S6: head and one word of types
    put_word(f, 28, 12);  // S7: one old record
    put_word(f, 32, static_cast<uint32_t>(4 * code.size()));
    add(1);  // string 2 (kind 1) at 3, then string 1 (kind 3) at 0
    add(3);
    add(3);
    add(0);
    f.insert(f.end(), names.begin(), names.end());
    for (uint32_t c : {0u, 1u, 0xffffffffu}) add(c);
    add(0);              // S6: entry offset 0
    add(7 | 10u << 16);  // argc 7, argm 10
    add(0);
    add(0x41);  // the single word of argument types
    add(1);     // S7: name "f", code 275 (integer function), value 0
    add(275);
    add(0);
    for (uint32_t w : code) add(w);

    LoadedScript *s = load_bytes(f);
    ASSERT_NE(s, nullptr) << error_.describe();
    EXPECT_TRUE(s->old_format);
    EXPECT_TRUE(s->source_positions);
    EXPECT_EQ(s->image_compat, 0u);
    VuVariable *fn = s->variable(1);
    EXPECT_EQ(fn->flags, VU_VAR_FUNCTION);
    auto *r = vu_ptr<VuRoutine>(fn->value);
    EXPECT_EQ(r->argc, 7);
    EXPECT_EQ(r->arg_types[0], 0x41u);  // expanded: the word, then zeros
    EXPECT_EQ(r->arg_types[1], 0u);
    EXPECT_EQ(s->code[2].pointer, s->strings[2]);  // the send's file symbol
    EXPECT_EQ(s->code[3].word, 9);
    EXPECT_EQ(s->code[4].handler, nullptr);
}

}  // namespace
