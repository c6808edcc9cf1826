// Declarations and the lists they build: symbol types, flags and values,
// initialisers, array shapes with their dimension records and
// initial data, datapool configurations, cookie caches and server lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/vucomp/corpus/compile_run.h"

namespace corpus {
namespace {

// Flags of a plain declaration without an initialiser. The bit lies just above the low six that an
// initialiser keeps, so an initialised variable loses it: 0x40 becomes 0x2000, not 0x2040.
constexpr uint32_t DECLARED = 0x40;
constexpr uint32_t OWNS_VALUE = 0x2000;
// The limit recorded for a dimension with no upper bound, such as [] or [2..]; it is the largest
// 32-bit signed value.
constexpr int32_t NO_LIMIT = 0x7fffffff;

// Shared first step of the tests here. A failed compilation is recorded as a test failure and an
// empty view is returned, so the caller goes on and may report further mismatches that follow from
// the first one. Warnings are not checked for.
ObjectFileView compiled(const std::string &source) {
    Compilation result = compile_script(source);
    EXPECT_EQ(result.status, 0) << source << "\n" << result.diagnostics;
    if (!result.object) {
        ADD_FAILURE() << "no object file: " << result.read_error;
        return {};
    }
    return *result.object;
}

// Copies a record out of raw section bytes with memcpy, so the offset needs no alignment. An
// offset that does not fit records a failure and yields a zeroed record instead of reading past
// the end.
template <typename T>
T record_at(const std::vector<uint8_t> &bytes, std::size_t offset) {
    T value{};
    // The second test subtracts rather than adds, so a huge offset cannot overflow the sum and
    // pass. The first test must come before it to keep the subtraction from wrapping.
    if (offset <= bytes.size() && sizeof(T) <= bytes.size() - offset)
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
    else
        ADD_FAILURE() << "record at " << offset << " past " << bytes.size();
    return value;
}

// The top-level object of array constant `index` (-1 first, S17 newest
// first, so -1 is the last record).
vuobj::ArrayObjectRecord array_constant(const ObjectFileView &view, int32_t index) {
    std::size_t count = view.array_objects.size() / sizeof(vuobj::ArrayObjectRecord);
    // With five records, index -1 gives position 4 and index -5 gives position 0. An index outside
    // the list gives an offset past the end, which record_at reports.
    std::size_t position = count - static_cast<std::size_t>(-index);
    return record_at<vuobj::ArrayObjectRecord>(view.array_objects, position * sizeof(vuobj::ArrayObjectRecord));
}

// The first three words of a dimension record. A plain [3] is {3, 3, 0}, while [1..5, 4] is {1, 5,
// 4}: start size, upper limit and growth step.
struct Dimension {
    int32_t initial, limit, growth;
    bool operator==(const Dimension &) const = default;
};
// Lets a failed EXPECT_EQ print the three numbers instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const Dimension &d) {
    return out << "{" << d.initial << ", " << d.limit << ", " << d.growth << "}";
}

// The dimension records of an array constant, outermost first: they end
// where its elements begin.
std::vector<Dimension> dimensions_of(const ObjectFileView &view, int32_t index, int levels) {
    vuobj::ArrayObjectRecord object = array_constant(view, index);
    uint32_t elements = 0;
    // The word at byte 20 of the object record is the offset in array_data where the elements
    // begin.
    std::memcpy(&elements, reinterpret_cast<const uint8_t *>(&object) + 20, 4);
    std::vector<Dimension> dims;
    for (int level = 0; level < levels; ++level) {
        // Each level takes 32 bytes just before the elements. With two levels the outer record
        // starts 64 bytes before them and the inner one 32. The arithmetic is 32-bit unsigned, so
        // too small an element offset wraps to a huge one and record_at fails the test.
        std::size_t at = elements - 32u * static_cast<uint32_t>(levels - level);
        int32_t words[3] = {record_at<int32_t>(view.array_data, at), record_at<int32_t>(view.array_data, at + 4),
                            record_at<int32_t>(view.array_data, at + 8)};
        // Only the first 12 of the 32 bytes are compared; the rest of the record is not looked at.
        dims.push_back({words[0], words[1], words[2]});
    }
    return dims;
}

// Reads the first elements of an array constant as 4-byte words. For an int array they are the
// values, for a string array they are string-pool indexes to pass to string_at. The result has
// `count` entries even when a read fails, as record_at then gives 0.
std::vector<int32_t> element_words(const ObjectFileView &view, int32_t index, std::size_t count) {
    vuobj::ArrayObjectRecord object = array_constant(view, index);
    uint32_t elements = 0;
    std::memcpy(&elements, reinterpret_cast<const uint8_t *>(&object) + 20, 4);
    std::vector<int32_t> words;
    for (std::size_t i = 0; i < count; ++i) words.push_back(record_at<int32_t>(view.array_data, elements + 4 * i));
    return words;
}

// The fallback is static because the function returns a reference; it also makes a bad index show
// up as a readable text mismatch.
const std::string &string_at(const ObjectFileView &view, uint32_t index) {
    static const std::string none = "<no such string>";
    return index < view.strings.size() ? view.strings[index].text : none;
}

TEST(CorpusDeclarations, ScalarTypesFlagsAndInitialisers) {
    ObjectFileView view = compiled(
        "int i; int n = -3, p = 5; string s = \"init\"; persistent int q;\n"
        "shared int h, k;\n{ i = n + p + q + h + k; }\n");
    EXPECT_EQ(view.symbol("i").type, 0);
    EXPECT_EQ(view.symbol("i").flags, DECLARED);
    // Symbol values are unsigned words, so a negative initialiser has to be cast back before it is
    // compared.
    EXPECT_EQ(static_cast<int32_t>(view.symbol("n").value), -3);
    // An initialiser keeps the flags' low six bits and sets 0x2000.
    EXPECT_EQ(view.symbol("n").flags, OWNS_VALUE);
    EXPECT_EQ(view.symbol("p").flags, OWNS_VALUE);
    EXPECT_EQ(view.symbol("p").value, 5u);
    EXPECT_EQ(view.symbol("s").type, 1);
    EXPECT_EQ(string_at(view, view.symbol("s").value), "init");
    EXPECT_EQ(view.symbol("s").flags, OWNS_VALUE);
    // A persistent variable keeps 0x40 and adds bit 1.
    EXPECT_EQ(view.symbol("q").flags, 0x41u);
    // A shared variable has flag 2 alone, without 0x40.
    EXPECT_EQ(view.symbol("h").flags, 0x2u);
    // For shared variables the value is a slot number in declaration order, so h has 0 and k has
    // 1, matching the count of two below.
    EXPECT_EQ(view.symbol("h").value, 0u);
    EXPECT_EQ(view.symbol("k").value, 1u);
    EXPECT_EQ(view.prefix.shared.shared_count, 2u);
    EXPECT_EQ(view.shared_names.size(), 2u);
}

TEST(CorpusDeclarations, ArrayShapesGiveDimensionRecords) {
    // One array for each shape: fixed, open with a start size, bounded with a step, fully open,
    // and two-dimensional. Constants are numbered in declaration order, so a new array must go
    // last or the expected indexes shift.
    ObjectFileView view = compiled("int fixed[3], open_[2..], bounded[1..5, 4], empty[], grid[2][3];\n{ ; }\n");
    struct Expected {
        const char *name;
        int32_t constant;
        std::vector<Dimension> dims;
    } expected[] = {
        {"fixed", -1, {{3, 3, 0}}},         {"open_", -2, {{2, NO_LIMIT, 16}}},   {"bounded", -3, {{1, 5, 4}}},
        {"empty", -4, {{0, NO_LIMIT, 16}}}, {"grid", -5, {{2, 2, 0}, {3, 3, 0}}},
    };
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.name);
        const vuobj::SymbolRecord &symbol = view.symbol(e.name);
        // Each dimension adds 0x10 to the element type, and int is 0, so `fixed` has type 0x10 and
        // `grid` 0x20.
        EXPECT_EQ(symbol.type, 0x10 * e.dims.size());
        EXPECT_EQ(static_cast<int32_t>(symbol.value), e.constant);
        EXPECT_EQ(symbol.flags & OWNS_VALUE, OWNS_VALUE);
        EXPECT_EQ(dimensions_of(view, e.constant, static_cast<int>(e.dims.size())), e.dims);
    }
    // There is one top-level record per array, so `grid` adds one and not two.
    EXPECT_EQ(view.prefix.arrays.s17_size, 5u * sizeof(vuobj::ArrayObjectRecord));
}

TEST(CorpusDeclarations, ArrayInitialisersWithRepeats) {
    ObjectFileView view = compiled(
        "int k[3] = {7, 8, 9}; int r[4] = {1:3, 2}; string sa[2] = {\"p\", \"q\"};\n"
        "{ ; }\n");
    EXPECT_EQ(element_words(view, -1, 3), (std::vector<int32_t>{7, 8, 9}));
    // In an initialiser `1:3` means the value 1 three times, so {1:3, 2} fills all four elements.
    EXPECT_EQ(element_words(view, -2, 4), (std::vector<int32_t>{1, 1, 1, 2}));
    std::vector<int32_t> strings = element_words(view, -3, 2);
    // The two lookups below index this vector directly, so its size is settled first.
    ASSERT_EQ(strings.size(), 2u);
    EXPECT_EQ(string_at(view, static_cast<uint32_t>(strings[0])), "p");
    EXPECT_EQ(string_at(view, static_cast<uint32_t>(strings[1])), "q");
    // 0x11 is one dimension (0x10) plus the string type (1).
    EXPECT_EQ(view.symbol("sa").type, 0x11);
}

// Recorded columns: EXCLUDE and OVERRIDE ones, and all of them when the
// configuration itself has OVERRIDE or EXCLUDE.
TEST(CorpusDeclarations, DatapoolConfigurationsRecordColumns) {
    ObjectFileView view = compiled(
        "string v;\n"
        "DATAPOOL_CONFIG \"dp1\" DP_SHARED DP_WRAP {\n"
        "  INCLUDE, \"c1\", \"string\", \"v1\";\n"
        "  OVERRIDE, \"c2\", \"string\", \"v2\";\n"
        "  EXCLUDE, \"c3\", \"string\", v;\n"
        "}\n"
        "DATAPOOL_CONFIG \"dp2\" OVERRIDE { INCLUDE, \"d1\", \"string\", \"w1\"; }\n"
        "{ ; }\n");
    EXPECT_EQ(view.prefix.datapools.datapool_count, 2u);
    ByteCursor list(view.datapools);
    // The cursor moves on with each read, so the expectations must stay in layout order: first a
    // name, flag word and recorded-column count for each configuration, newest first, then the
    // columns.
    EXPECT_EQ(list.string(), "dp2");
    EXPECT_EQ(list.word(), vuobj::DATAPOOL_OVERRIDE_EXCLUDE);
    EXPECT_EQ(list.word(), 1u);
    EXPECT_EQ(list.string(), "dp1");
    EXPECT_EQ(list.word(), vuobj::DATAPOOL_SHARED | vuobj::DATAPOOL_WRAP);
    // Two and not three: c1 is a plain INCLUDE column of a configuration without OVERRIDE or
    // EXCLUDE, so it is not recorded.
    EXPECT_EQ(list.word(), 2u);
    // d1 is an INCLUDE column as well, but dp2 itself has OVERRIDE. Columns follow the order of
    // their configurations, and within dp1 the newest, c3, comes before c2.
    EXPECT_EQ(list.string(), "d1");
    EXPECT_EQ(list.string(), "w1");
    EXPECT_EQ(list.string(), "c3");
    // A value taken from a variable is stored as this marker word and the variable's symbol index;
    // a literal value, as for c2 below, is stored as a string in the same place.
    EXPECT_EQ(list.word(), vuobj::DATAPOOL_VALUE_FROM_VARIABLE);
    EXPECT_EQ(list.word(), static_cast<uint32_t>(view.index_of("v")));
    EXPECT_EQ(list.string(), "c2");
    EXPECT_EQ(list.string(), "v2");
    EXPECT_TRUE(list.at_end());
}

TEST(CorpusDeclarations, CookieCachesAndServerList) {
    ObjectFileView view = compiled(
        "COOKIE_CACHE {\n"
        "  \"n1\" = \"v1\", \"p1\", \"d1\";\n"
        "  \"n2\" = \"v2\", \"p2\", \"d2\", \"sec\";\n"
        "}\n"
        "INFO SERVER \"l1\" = \"s1\", \"l2\" = \"s2\";\n"
        "{ ; }\n");
    EXPECT_EQ(view.prefix.cookies.cookie_cache_count, 1u);
    ByteCursor cookies(view.cookies);
    EXPECT_EQ(cookies.string(), "<missing>");
    EXPECT_EQ(cookies.word(), 0u);
    EXPECT_EQ(cookies.word(), 2u);
    // Entries come newest first with five texts each. n1 was written without a fifth text, so
    // "<missing>" takes that place and keeps the entries equally long.
    for (const char *text : {"n2", "v2", "p2", "d2", "sec", "n1", "v1", "p1", "d1", "<missing>"})
        EXPECT_EQ(cookies.string(), text);
    EXPECT_TRUE(cookies.at_end());

    ByteCursor info(view.info);
    EXPECT_EQ(info.word(), vuobj::INFO_SERVER_LIST);
    // Size of the list in bytes: each two-character text counts for seven, so four of them give
    // 28.
    EXPECT_EQ(info.word(), 4u * (4 + 3));
    // The pairs are newest first, yet inside a pair the name still comes before its value.
    for (const char *text : {"l2", "s2", "l1", "s1"}) EXPECT_EQ(info.string(), text);
    EXPECT_TRUE(info.at_end());
}

}  // namespace
}  // namespace corpus
