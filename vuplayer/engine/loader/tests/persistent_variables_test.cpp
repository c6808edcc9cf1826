// Persistent variables across the scripts of one user: a value assigned in
// one script is the next script's starting value, a changed type is a user
// error, and the kept strings outlive the image they came from.
#include "vuplayer/engine/loader/tests/loader_test_support.h"

#include "vuplayer/engine/loader/persistent_variables.h"

namespace {

void write_script(const std::string &path, uint16_t type, uint32_t flags) {
    VuObjectBuilder b;
    b.add_symbol("other", VU_TYPE_INT, 0, 0xc0);
    b.add_symbol("kept", type, 0, flags);
    b.emit(OP_end);
    b.write(path);
}

TEST_F(LoaderTest, PersistentValuesReachTheNextScript) {
    write_script(path("a.vux"), VU_TYPE_INT, VU_VAR_PERSISTENT | 0xc0);
    write_script(path("b.vux"), VU_TYPE_INT, VU_VAR_PERSISTENT | 0xc0);
    write_script(path("c.vux"), VU_TYPE_STRING, VU_VAR_PERSISTENT | 0xc0);

    LoadedScript *first = &load_script(path("a.vux").c_str());
    VuVariable *kept = first->variable(2);
    ASSERT_STREQ(kept->name, "kept");
    kept->value = vu_word(1234);  // what assign_int_var leaves
    kept->flags &= ~VU_VAR_NOT_ASSIGNED;
    free_image();
    EXPECT_EQ(current_script(), nullptr);
    EXPECT_EQ(persistent_variable_count(), 1u);

    LoadedScript *second = &load_script(path("b.vux").c_str());
    EXPECT_EQ(vu_int(second->variable(2)->value), 1234);
    EXPECT_EQ(second->variable(2)->flags & VU_VAR_NOT_ASSIGNED, 0u);
    free_image();

    // Declared as a string in the third script: user error 184, through the
    // player's fatal path.
    EXPECT_THROW(load_script(path("c.vux").c_str()), FatalExit);
}

TEST_F(LoaderTest, KeptStringsAreCopiesOfTheImageConstants) {
    VuObjectBuilder b;
    uint32_t text = b.add_string("carried");
    b.add_symbol("kept", VU_TYPE_STRING, text, VU_VAR_PERSISTENT | 0x2000);
    b.emit(OP_end);
    b.write(path("a.vux"));
    write_script(path("b.vux"), VU_TYPE_STRING, VU_VAR_PERSISTENT | 0xc0);

    load_script(path("a.vux").c_str());
    free_image();
    LoadedScript &second = load_script(path("b.vux").c_str());
    auto *value = vu_ptr<VuString>(second.variable(2)->value);
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value->text, "carried");
    EXPECT_FALSE(string_is_constant(value));
}

TEST_F(LoaderTest, UnassignedPersistentVariablesKeepNothing) {
    write_script(path("a.vux"), VU_TYPE_INT, VU_VAR_PERSISTENT | 0xc0);
    load_script(path("a.vux").c_str());
    free_image();
    LoadedScript &again = load_script(path("a.vux").c_str());
    EXPECT_NE(again.variable(2)->flags & VU_VAR_NOT_ASSIGNED, 0u);
}

TEST_F(LoaderTest, SharedPersistentVariablesAreRefused) {
    write_script(path("a.vux"), VU_TYPE_INT, VU_VAR_PERSISTENT | VU_VAR_SHARED);
    std::vector<uint8_t> bytes = read_file_bytes(path("a.vux"));
    put_word(bytes, 48, 1);
    EXPECT_EQ(kind_and_number(load_error_of_bytes(bytes)), "program 201");
}

}  // namespace

namespace {

// A kept string array: its elements were the image's string constants and
// must be the list's own copies once that image is gone.
TEST_F(LoaderTest, KeptArraysOwnTheirStrings) {
    VuObjectBuilder a;
    uint32_t x = a.add_string("x-text");
    uint32_t y = a.add_string("y-text");
    int32_t constant =
        a.add_int_array({static_cast<int32_t>(x), static_cast<int32_t>(y)}, 0x7fffffff, 16, VU_TYPE_STRING);
    a.add_symbol("names", 0x11, static_cast<uint32_t>(constant), VU_VAR_PERSISTENT | 0x2000);
    a.emit(OP_end);
    a.write(path("a.vux"));
    VuObjectBuilder b;
    int32_t empty = b.add_int_array({}, 0x7fffffff, 16, VU_TYPE_STRING);
    b.add_symbol("names", 0x11, static_cast<uint32_t>(empty), VU_VAR_PERSISTENT | 0x2000);
    b.emit(OP_end);
    b.write(path("b.vux"));

    load_script(path("a.vux").c_str());
    free_image();
    LoadedScript &second = load_script(path("b.vux").c_str());
    auto *names = vu_ptr<VuArray>(second.variable(1)->value);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->parent, second.variable(1));
    EXPECT_EQ(names->highest_set, 1);
    VuString *first = string_elements(names)[0];
    EXPECT_STREQ(first->text, "x-text");
    EXPECT_FALSE(string_is_constant(first));
    EXPECT_STREQ(string_elements(names)[1]->text, "y-text");
}

}  // namespace
