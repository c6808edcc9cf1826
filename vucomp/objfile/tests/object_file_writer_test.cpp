// The object-file writer through its own input records: one file with
// every section filled, checked field by field; its swapped twin checked
// record by record; the empty file, "-s", "-C"; and the failures that must
// leave no output behind.
#include "vucomp/objfile/object_file_writer.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/msgcat/msgcat.h"
#include "vucomp/objfile/object_file_lists.h"
#include "vucomp/objfile/tests/object_file_reader.h"

namespace vuobj {
namespace {

class ObjectFileWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/objfile_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        native_ = dir_ + "/t.vux";
        swapped_ = dir_ + "/t.xuv";
        reset_object_file_writer();
        mc_set_pid(15);  // the compiler's catalog
    }
    void TearDown() override {
        reset_object_file_writer();
        unlink(native_.c_str());
        unlink(swapped_.c_str());
        rmdir(dir_.c_str());
    }

    // Writes the contents to both outputs and reads them back.
    void write_both(const ObjectFileContents &contents) {
        set_object_output_paths(native_.c_str(), swapped_.c_str());
        open_object_outputs();
        write_object_file(contents);
        native_bytes_ = read_file(native_);
        swapped_bytes_ = read_file(swapped_);
    }

    static std::vector<uint8_t> read_file(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    static bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

    std::string dir_, native_, swapped_;
    std::vector<uint8_t> native_bytes_, swapped_bytes_;
};

SymbolInput symbol(const char *name, uint16_t type, uint32_t value, uint32_t flags) {
    SymbolInput s;
    s.name = name;
    s.type = type;
    s.value = value;
    s.flags = flags;
    return s;
}

ArgumentCodes codes(uint16_t argc, std::vector<uint32_t> packed) {
    return ArgumentCodes{argc, static_cast<uint16_t>((argc + 4) / 5 * 5), std::move(packed)};
}

DimensionRecord dimension(int32_t initial, int32_t limit, int32_t step, int32_t element_size, uint16_t element_type,
                          uint16_t fixed_length) {
    DimensionRecord d{};
    d.initial_size = initial;
    d.limit = limit;
    d.growth_step = step;
    d.element_size = element_size;
    d.bitmap_words = step == 0 ? 1 : 0;
    d.element_type = element_type;
    d.fixed_string_length = fixed_length;
    d.initialiser_stride = 4;
    return d;
}

// A script with something in every section. The layout the tests expect
// is worked out by hand in the comments of FieldByField.
ObjectFileContents full_contents() {
    ObjectFileContents c;
    c.global_count = 250;
    c.entry_offset = 8;
    c.feature_flags = FEATURE_ALWAYS | FEATURE_HTTP | FEATURE_IIOP;
    c.strings = {{STRING_FILE_NAME, ""}, {STRING_OUTSIDE_ROUTINE, "hi"}, {STRING_INSIDE_ROUTINE, "x"}};
    c.constants = {0, 1, -1, 0x01020304};

    SymbolInput ext_f = symbol("ext_f", 0, 99, 0x120);
    ext_f.external.library_index = 0;
    ext_f.external.arguments = codes(2, {0x41});
    SymbolInput ext_a = symbol("ext_a", 0x11, 99, 0x60);
    ext_a.external.dimensions = {dimension(10, 10, 0, 4, 1, 8)};
    ext_a.external.declared = 8;
    SymbolInput f = symbol("f", 0, 3, 0x100);
    f.arguments = codes(1, {1});
    SymbolInput strlen_sym = symbol("strlen", 0, 7, 0x400);
    strlen_sym.routine_entry = 37;
    strlen_sym.arguments = codes(1, {1});
    SymbolInput sv = symbol("sv", 0, 0, 0x2);
    SymbolInput arr = symbol("arr", 0x10, 0xffffffffu, 0x2040);
    c.symbols = {ext_f, ext_a, f, strlen_sym, sv, arr};
    c.libraries = {"libx.so"};

    DatapoolConfig dp{"dp", DATAPOOL_RANDOM | DATAPOOL_WRAP, {}};
    dp.columns.push_back({"c2", true, "", 7});
    dp.columns.push_back({"c1", false, "v", 0});
    c.datapools = {dp};
    c.sync_points = {"sp2", "sp1"};
    c.servers = {{"lab", "val"}};
    c.idl_repositories = {"repo"};
    c.cookie_caches = {CookieCache{{Cookie{"n", "v", "p", "d", std::nullopt}}}};
    c.code = {0x04030201u, 0};

    // One array constant: a fixed int array of 2 with both elements set.
    ArrayObjectRecord object{};
    object.parent_index = -1;
    object.highest_set = 1;
    object.allocated = 2;
    object.storage = 32;
    object.bitmap = 1;
    object.flags = 0x5;
    object.element_count = 2;
    object.element_type = 0;
    c.array_objects = {object};
    c.array_data.record(dimension(2, 2, 0, 4, 0, 0), DIMENSION_RECORD_FIELDS);
    c.array_data.u32(5);
    c.array_data.u32(6);
    c.array_data.u32(0x3);

    c.line_table.u32(0);
    c.line_table.text("a.s");
    c.line_table.u32(1);
    c.line_table.u32(8);
    return c;
}

TEST_F(ObjectFileWriterTest, FieldByField) {
    write_both(full_contents());
    const FileView v(native_bytes_, false);
    ASSERT_EQ(native_bytes_.size(), 677u);

    // Header.
    const uint32_t header[12] = {0xa0000021u, 250, 8, 24, 42, 16, 32, 96, 8, 0, 0, 16};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(v.u32(4 * i), header[i]) << "header word " << i;
    // Blocks A to F.
    const uint32_t blocks[21] = {1,   658, 3,                      // A: shared at S19
                                 0,   0,   44, 44,                 // B: S3, S4, S17, S18
                                 4,   76,                          // C: S8, S9
                                 422, 43,  1,  465, 16, 2, 0x203,  // D
                                 481, 41,                          // E: S12
                                 522, 1,   40};                    // F: S13
    for (int i = 0; i < 21; ++i) EXPECT_EQ(v.u32(48 + 4 * i), blocks[i]) << "block word " << i;

    // S1 at 132: newest string first; S2 texts at 156.
    EXPECT_EQ(v.u16(132), 2);
    EXPECT_EQ(v.u16(134), 0);
    EXPECT_EQ(v.u32(136), 4u);  // "x"
    EXPECT_EQ(v.u16(140), 1);
    EXPECT_EQ(v.u32(144), 1u);  // "hi"
    EXPECT_EQ(v.u16(148), 3);
    EXPECT_EQ(v.u32(152), 0u);  // ""
    EXPECT_EQ(v.text(156 + 1), "hi");
    EXPECT_EQ(v.text(156 + 4), "x");
    // Symbol names after the pool (S7 order), then the library.
    EXPECT_EQ(v.text(156 + 6), "ext_f");
    EXPECT_EQ(v.text(156 + 20), "strlen");
    EXPECT_EQ(v.text(156 + 30), "arr");
    EXPECT_EQ(v.text(156 + 34), "libx.so");

    // S5 at 198.
    EXPECT_EQ(v.u32(198), 0u);
    EXPECT_EQ(v.u32(206), 0xffffffffu);
    EXPECT_EQ(v.u32(210), 0x01020304u);

    // S6 at 214: f, then strlen.
    EXPECT_EQ(v.u32(214), 0u);  // f's entry offset
    EXPECT_EQ(v.u16(218), 1);
    EXPECT_EQ(v.u16(220), 5);
    EXPECT_EQ(v.u32(222), 0u);
    EXPECT_EQ(v.u32(226), 1u);
    EXPECT_EQ(v.u32(230), 37u);  // strlen's built-in number

    // S7 at 246: {name offset, type, 0, value, flags}.
    struct Expected {
        uint32_t name;
        uint16_t type;
        uint32_t value;
        uint32_t flags;
    };
    const Expected symbols[] = {{6, 0, 12, 0x120},     // ext_f: its declaration record in S9
                                {12, 0x11, 60, 0x60},  // ext_a
                                {18, 0, 0, 0x100},     // f: its descriptor in S6
                                {20, 0, 16, 0x400},    // strlen
                                {27, 0, 0, 0x2},       // sv
                                {30, 0x10, 0xffffffffu, 0x2040}};
    for (int i = 0; i < 6; ++i) {
        const std::size_t at = 246 + 16 * i;
        EXPECT_EQ(v.u32(at), symbols[i].name) << i;
        EXPECT_EQ(v.u16(at + 4), symbols[i].type) << i;
        EXPECT_EQ(v.u16(at + 6), 0) << i;
        EXPECT_EQ(v.u32(at + 8), symbols[i].value) << i;
        EXPECT_EQ(v.u32(at + 12), symbols[i].flags) << i;
    }

    // S8 at 342: the library name's offset in S2.
    EXPECT_EQ(v.u32(342), 34u);

    // S9 at 346: ext_f's arguments {2, 5, 0} + one code word, its
    // declaration; ext_a's dimension record, its declaration.
    EXPECT_EQ(v.u16(346), 2);
    EXPECT_EQ(v.u16(348), 5);
    EXPECT_EQ(v.u32(350), 0u);
    EXPECT_EQ(v.u32(354), 0x41u);
    EXPECT_EQ(v.u32(358), 0u);           // library 0
    EXPECT_EQ(v.u32(362), 0u);           // arguments at S9 offset 0
    EXPECT_EQ(v.u32(366), 0u);           // no dimensions
    EXPECT_EQ(v.u32(374), 10u);          // dimension: initial size
    EXPECT_EQ(v.u16(394), 1);            // element type
    EXPECT_EQ(v.u16(396), 8);            // fixed string length
    EXPECT_EQ(v.u32(402), 0xffffffffu);  // innermost: no inner record
    EXPECT_EQ(v.u32(406), 0u);
    EXPECT_EQ(v.u32(410), 0xffffffffu);  // no arguments
    EXPECT_EQ(v.u32(414), 28u);          // outermost dimension record
    EXPECT_EQ(v.u32(418), 8u);           // string:8

    // S10 at 422: the configuration, then its columns newest first.
    EXPECT_EQ(v.u32(422), 3u);
    EXPECT_EQ(v.text(426), "dp");
    EXPECT_EQ(v.u32(429), 0x3u);
    EXPECT_EQ(v.u32(433), 2u);
    EXPECT_EQ(v.text(441), "c2");
    EXPECT_EQ(v.u32(444), 0x80000001u);
    EXPECT_EQ(v.u32(448), 7u);
    EXPECT_EQ(v.text(456), "c1");
    EXPECT_EQ(v.u32(459), 2u);
    EXPECT_EQ(v.text(463), "v");

    // S11 at 465: newest first.
    EXPECT_EQ(v.text(469), "sp2");
    EXPECT_EQ(v.text(477), "sp1");

    // S12 at 481: server list {1, 16, "lab", "val"}, IDL list {2, 9, "repo"}.
    EXPECT_EQ(v.u32(481), 1u);
    EXPECT_EQ(v.u32(485), 16u);
    EXPECT_EQ(v.text(493), "lab");
    EXPECT_EQ(v.text(501), "val");
    EXPECT_EQ(v.u32(505), 2u);
    EXPECT_EQ(v.u32(509), 9u);
    EXPECT_EQ(v.text(517), "repo");

    // S13 at 522: {missing name, 0, 1 cookie}, then five strings.
    EXPECT_EQ(v.u32(522), 0u);
    EXPECT_EQ(v.u32(526), 0u);
    EXPECT_EQ(v.u32(530), 1u);
    EXPECT_EQ(v.text(538), "n");
    EXPECT_EQ(v.text(556), "d");
    EXPECT_EQ(v.u32(558), 0u);  // no secure field

    // S14 at 562.
    EXPECT_EQ(v.u32(562), 0x04030201u);
    // S17 at 570: parent and dimension 0, storage and bitmap as given.
    EXPECT_EQ(v.u32(570), 0u);
    EXPECT_EQ(v.u32(574), 0xffffffffu);
    EXPECT_EQ(v.u32(590), 32u);
    EXPECT_EQ(v.u32(598), 1u);
    EXPECT_EQ(v.u32(602), 5u);
    // S18 at 614: the dimension record, then the elements and the bitmap.
    EXPECT_EQ(v.u32(614), 2u);
    EXPECT_EQ(v.u32(646), 5u);
    EXPECT_EQ(v.u32(654), 3u);
    // S19 at 658, S20 at 661 (the line record after the file name is not
    // aligned).
    EXPECT_EQ(v.text(658), "sv");
    EXPECT_EQ(v.u32(661), 0u);
    EXPECT_EQ(v.text(665), "a.s");
    EXPECT_EQ(v.u32(669), 1u);
    EXPECT_EQ(v.u32(673), 8u);
}

TEST_F(ObjectFileWriterTest, SwappedTwinIsTheNativeFileSwappedRecordByRecord) {
    const ObjectFileContents contents = full_contents();
    write_both(contents);
    ASSERT_EQ(native_bytes_.size(), swapped_bytes_.size());
    // The twin read in its own byte order gives the same file.
    const std::vector<FieldSpan> spans = walk_object_file(native_bytes_, contents);
    std::size_t at = 0;
    for (const FieldSpan &span : spans) {
        ASSERT_EQ(span.offset, at) << "fields do not follow each other";
        for (std::size_t i = 0; i < span.width; ++i) {
            const std::size_t j = span.width == 1 ? 0 : span.width - 1 - i;
            ASSERT_EQ(swapped_bytes_[span.offset + i], native_bytes_[span.offset + j])
                << span.what << " at " << span.offset;
        }
        at += span.width;
    }
    EXPECT_EQ(at, native_bytes_.size());
}

TEST_F(ObjectFileWriterTest, EmptyScriptStillHasEveryBlock) {
    ObjectFileContents c;
    c.constants = {0, 1, -1};
    c.strings = {{STRING_FILE_NAME, ""}};
    write_both(c);
    const FileView v(native_bytes_, false);
    // 8 (S1) + 1 (S2) + 12 (S5): every later section starts at 153.
    ASSERT_EQ(native_bytes_.size(), 153u);
    EXPECT_EQ(v.u32(0), 0xa0000021u);
    EXPECT_EQ(v.u32(8), 0u);                               // no routine
    EXPECT_EQ(v.u32(44), 0u);                              // no line table
    const std::size_t offsets[] = {52, 84, 96, 112, 120};  // S19, S10, S11, S12, S13
    for (std::size_t at : offsets) EXPECT_EQ(v.u32(at), 153u) << at;
    EXPECT_EQ(v.u32(108), FEATURE_ALWAYS);  // set even when not asked for
    EXPECT_EQ(v.u32(60), 0u);
    EXPECT_EQ(v.u32(64), 0u);
    EXPECT_EQ(v.u32(132 + 8 + 1 + 8), 0xffffffffu);  // the constants start 0, 1, -1
}

TEST_F(ObjectFileWriterTest, WithoutSwappedPathOnlyOneFile) {
    set_object_output_paths(native_.c_str(), nullptr);
    EXPECT_FALSE(swapped_output_wanted());
    open_object_outputs();
    write_object_file(full_contents());
    EXPECT_EQ(read_file(native_).size(), 677u);
    EXPECT_FALSE(exists(swapped_));
}

TEST_F(ObjectFileWriterTest, CompatibilityReleases) {
    const struct {
        const char *release;
        uint32_t word;
    } cases[] = {{"1", 0xa0010021u},   {"2.0", 0xa0020021u}, {"3.0", 0xa0100021u}, {"3.1", 0xa0040021u},
                 {"3.2", 0xa0080021u}, {"3.3", 0xa0200021u}, {"3.4", 0xa0200021u}, {"3.7", 0xa0000021u},
                 {"3", 0xa0000021u},   {"4.0", 0xa0000021u}, {"5.1", 0xa0000021u}};
    for (const auto &c : cases) EXPECT_EQ(release_word_for(c.release), c.word) << c.release;
    // Each "-C" replaces the one before.
    set_compatibility_release("1");
    set_compatibility_release("3.2");
    EXPECT_EQ(compiled_release_word(), 0xa0080021u);
}

TEST_F(ObjectFileWriterTest, UnacceptedReleaseIsFatal) {
    EXPECT_EXIT(release_word_for("0.9"), ::testing::ExitedWithCode(255), "0\\.9 is not supported");
    EXPECT_EXIT(release_word_for("6.0"), ::testing::ExitedWithCode(255), "6\\.0");
    EXPECT_EXIT(release_word_for("x"), ::testing::ExitedWithCode(255), "");
}

TEST_F(ObjectFileWriterTest, GrammarListsAreWrittenNewestFirst) {
    reset_object_file_lists();
    EXPECT_EQ(add_sync_point("first"), 1u);
    EXPECT_EQ(add_sync_point("second"), 2u);
    add_idl_repository("r1");
    add_idl_repository("r2");
    ObjectFileContents c;
    collect_object_file_lists(c);
    EXPECT_EQ(c.sync_points, (std::vector<std::string>{"second", "first"}));
    EXPECT_EQ(c.idl_repositories, (std::vector<std::string>{"r2", "r1"}));
    reset_object_file_lists();
}

TEST_F(ObjectFileWriterTest, UnopenableOutputIsFatalAndRemovesTheOther) {
    // The native file opens, the twin's folder does not exist.
    const std::string bad = dir_ + "/missing/t.xuv";
    EXPECT_EXIT(
        {
            set_object_output_paths(native_.c_str(), bad.c_str());
            open_object_outputs();
        },
        ::testing::ExitedWithCode(255), "cannot open the output file .*missing/t\\.xuv");
    EXPECT_FALSE(exists(native_));
}

// Writes the full contents (677 bytes) with files limited to `limit` bytes;
// the limit also holds for the captured error output, so it leaves room for
// the message.
void write_under_size_limit(const std::string &native, const std::string &swapped, rlim_t limit) {
    std::signal(SIGXFSZ, SIG_IGN);
    set_object_output_paths(native.c_str(), swapped.c_str());
    open_object_outputs();
    struct rlimit size_limit;
    size_limit.rlim_cur = limit;
    size_limit.rlim_max = limit;
    setrlimit(RLIMIT_FSIZE, &size_limit);
    write_object_file(full_contents());
    std::exit(0);
}

TEST_F(ObjectFileWriterTest, BothOutputsNamingOneFileIsFatal) {
    const std::string again = dir_ + "/./t.vux";
    EXPECT_EXIT(
        {
            set_object_output_paths(native_.c_str(), again.c_str());
            open_object_outputs();
        },
        ::testing::ExitedWithCode(255), "cannot open the output file .*t\\.vux");
    EXPECT_FALSE(exists(native_));
}

TEST_F(ObjectFileWriterTest, OutputThatIsNoRegularFileIsRefusedAndKept) {
    const std::string fifo = dir_ + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EXIT(
        {
            set_object_output_paths(native_.c_str(), fifo.c_str());
            open_object_outputs();
        },
        ::testing::ExitedWithCode(255), "cannot open the output file .*pipe");
    EXPECT_TRUE(exists(fifo));
    EXPECT_FALSE(exists(native_));
    unlink(fifo.c_str());
}

TEST_F(ObjectFileWriterTest, FailedWriteIsFatalAndLeavesNoOutput) {
    // A file size limit makes the writes fail as a full disk would.
    EXPECT_EXIT(write_under_size_limit(native_, swapped_, 400), ::testing::ExitedWithCode(255),
                "cannot write .*t\\.vux completely");
    EXPECT_FALSE(exists(native_));
    EXPECT_FALSE(exists(swapped_));
}

TEST_F(ObjectFileWriterTest, FailedCompilationRemovesTheOutputs) {
    set_object_output_paths(native_.c_str(), swapped_.c_str());
    open_object_outputs();
    ASSERT_TRUE(exists(native_));
    EXPECT_TRUE(close_object_outputs(false));
    EXPECT_FALSE(exists(native_));
    EXPECT_FALSE(exists(swapped_));
}

}  // namespace
}  // namespace vuobj
