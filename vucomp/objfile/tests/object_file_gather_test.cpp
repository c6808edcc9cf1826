// write_object_file() over the compiler's own tables: symbols with their
// descriptors and declarations, pools, code, line table, and an array
// constant of two dimensions made from a literal with repeats.
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/msgcat/msgcat.h"
#include "vucomp/calls/argument_descriptor.h"
#include "vucomp/calls/external_libraries.h"
#include "vucomp/calls/routine_descriptors.h"
#include "vucomp/code/code_buffer.h"
#include "vucomp/constants/array_constants.h"
#include "vucomp/constants/constant_table.h"
#include "vucomp/constants/string_pool.h"
#include "vucomp/objfile/line_table.h"
#include "vucomp/objfile/object_file_lists.h"
#include "vucomp/objfile/object_file_writer.h"
#include "vucomp/objfile/tests/object_file_reader.h"
#include "vucomp/symbols/symbol_table.h"

namespace vuobj {
namespace {

void reset_compiler_tables() {
    reset_symbol_tables();
    reset_routine_descriptors();
    reset_external_libraries();
    reset_array_constants();
    compiled_code().clear();
    reset_line_table();
    reset_object_file_lists();
    reset_object_file_writer();
    init_constants();
    init_string_pool();
}

ArgDescriptor arguments(int count, const char *signature) {
    ArgDescriptor args;
    parse_signature(args, count, signature);
    args.argc = static_cast<uint16_t>(count);
    return args;
}

class ObjectFileGatherTest : public ::testing::Test {
protected:
    void SetUp() override {
        mc_set_pid(15);
        reset_compiler_tables();
        char pattern[] = "/tmp/objfile_gather_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        reset_compiler_tables();
        unlink((dir_ + "/t.vux").c_str());
        unlink((dir_ + "/t.xuv").c_str());
        rmdir(dir_.c_str());
    }

    std::vector<uint8_t> read(const char *name) {
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    std::string dir_;
};

TEST_F(ObjectFileGatherTest, CompilerTablesBecomeTheFile) {
    // A read-only variable before the boundary is not written.
    define_symbol("_error", TYPE_INT, SYM_READONLY, 1);
    mark_builtin_boundary();
    const int builtin = add_builtin_descriptor(37, arguments(1, "s"));
    define_symbol("strlen", TYPE_INT, SYM_FIXED_BUILTIN, builtin);
    const int routine = add_routine_descriptor(arguments(2, "is"));
    routine_descriptor(routine).entry_offset = 4;
    define_symbol("f", TYPE_INT, SYM_FUNCTION, routine);
    register_library("libx.so");
    const int external = add_external_declaration(0, 0);
    external_declaration(external).dimension_count = 1;
    external_declaration(external).dimension_sizes[0] = 4;
    define_symbol("ext", type_with_dimensions(TYPE_INT, 1), SYM_EXTERNAL_C | SYM_DECLARED, external);

    // grid = { { 7, 8 : 2 } : 2 } with default levels: both levels grow, so
    // the rows are embedded array objects.
    CompilerArray *row = new_literal_array(VU_TYPE_INT);
    set_elements(row, 7, 1);
    set_elements(row, 8, 2);
    CompilerArray *grid = new_literal_array(0x10, row);
    set_elements(grid, row, 2);
    const int32_t grid_index = make_array_constant(grid);
    release_array(row);
    release_array(grid);
    define_symbol("grid", type_with_dimensions(TYPE_INT, 2), SYM_ARRAY | SYM_DECLARED, grid_index);

    add_string_constant("hello", STRING_KIND_OUTSIDE_ROUTINE);
    add_int_constant(42);
    emit_word(1);
    emit_word(0);
    line_table_add_file("a.s");
    line_table_add_line(1, 8);
    add_sync_point("sp");
    set_feature_flag(FEATURE_SQL);

    const std::string native = dir_ + "/t.vux", swapped = dir_ + "/t.xuv";
    set_object_output_paths(native.c_str(), swapped.c_str());
    open_object_outputs();
    write_object_file();
    const std::vector<uint8_t> file = read("t.vux"), twin = read("t.xuv");
    const FileView v(file, false);

    EXPECT_EQ(v.u32(4), 5u);      // global count, the read-only variable included
    EXPECT_EQ(v.u32(12), 16u);    // S1: the empty string and "hello"
    EXPECT_EQ(v.u32(20), 16u);    // S5: 0, 1, -1, 42
    EXPECT_EQ(v.u32(28), 64u);    // S7: four written symbols
    EXPECT_EQ(v.u32(32), 8u);     // S14
    EXPECT_EQ(v.u32(108), 0x5u);  // features
    EXPECT_EQ(v.u32(104), 1u);    // sync points

    // S7 newest first: grid, ext, f, strlen.
    const std::size_t s7 = 132 + v.u32(12) + v.u32(16) + v.u32(20) + v.u32(24);
    EXPECT_EQ(v.u32(s7 + 8), 0xffffffffu);  // grid: array constant -1
    EXPECT_EQ(v.u16(s7 + 4), 0x20);
    EXPECT_EQ(v.u32(s7 + 16 + 8), 32u);  // ext: its declaration after one dimension record
    EXPECT_EQ(v.u32(s7 + 32 + 8), 0u);   // f: first descriptor of S6
    EXPECT_EQ(v.u32(s7 + 48 + 8), 16u);  // strlen: after f's 12 + 4 bytes
    // S6: f {4, 2, 5, 0, codes}, strlen {37, 1, ...}.
    const std::size_t s6 = s7 - v.u32(24);
    EXPECT_EQ(v.u32(s6), 4u);
    EXPECT_EQ(v.u16(s6 + 4), 2);
    EXPECT_EQ(v.u16(s6 + 6), 5);
    EXPECT_EQ(v.u32(s6 + 12), 1u << 6);  // i then s
    EXPECT_EQ(v.u32(s6 + 16), 37u);
    // S9 after S8 (one library): ext's fixed dimension of 4, then its record.
    const std::size_t s9 = s7 + 64 + 4;
    EXPECT_EQ(v.u32(s9), 4u);
    EXPECT_EQ(v.u32(s9 + 4), 4u);
    EXPECT_EQ(v.u32(s9 + 8), 0u);
    EXPECT_EQ(v.u32(s9 + 28), 0xffffffffu);
    EXPECT_EQ(v.u32(s9 + 32), 0u);           // library 0
    EXPECT_EQ(v.u32(s9 + 36), 0xffffffffu);  // data: no arguments
    EXPECT_EQ(v.u32(s9 + 40), 0u);           // outermost dimension at S9 offset 0

    // S17: the grid's object; S18: its two dimension records before its
    // elements, two row objects pointing at rows of 7 8 8.
    const uint32_t s18_size = v.u32(72), s19 = v.u32(52);
    const std::size_t s18 = s19 - s18_size, s17 = s18 - 44;
    ASSERT_EQ(v.u32(68), 44u);
    const uint32_t elements = v.u32(s17 + 20);
    EXPECT_EQ(v.u32(s17), 0u);
    EXPECT_EQ(v.u32(s17 + 8), 0u);
    EXPECT_EQ(v.u32(s17 + 16), 2u);  // allocated rows
    EXPECT_EQ(v.u16(s17 + 40), 0x10);
    ASSERT_GE(elements, 64u);
    EXPECT_EQ(v.u16(s18 + elements - 64 + 20), 0x10);  // outer level: int arrays
    EXPECT_EQ(v.u16(s18 + elements - 32 + 20), 0);     // inner level: ints
    EXPECT_EQ(v.u32(s18 + elements - 64 + 28), 0u);    // inner words are 0 in S18
    for (int r = 0; r < 2; ++r) {
        const std::size_t object = s18 + elements + 44 * r;
        const uint32_t row_words = v.u32(object + 20);
        EXPECT_EQ(v.u32(s18 + row_words), 7u) << r;
        EXPECT_EQ(v.u32(s18 + row_words + 4), 8u) << r;
        EXPECT_EQ(v.u32(s18 + row_words + 8), 8u) << r;
    }

    // The twin, record by record.
    ObjectFileContents shape;
    shape.symbols.resize(4);
    ASSERT_EQ(file.size(), twin.size());
    std::size_t at = 0;
    for (const FieldSpan &span : walk_object_file(file, shape)) {
        ASSERT_EQ(span.offset, at);
        for (std::size_t i = 0; i < span.width; ++i) {
            const std::size_t j = span.width == 1 ? 0 : span.width - 1 - i;
            ASSERT_EQ(twin[span.offset + i], file[span.offset + j]) << span.what << " at " << span.offset;
        }
        at += span.width;
    }
    EXPECT_EQ(at, file.size());
}

}  // namespace
}  // namespace vuobj
