// A whole image through the loader: strings, constants, variables bound by
// their flags, routines and built-ins, shared slots, arrays, lists; and the
// records that do not fit their areas.
#include "vuplayer/engine/loader/tests/loader_test_support.h"

#include "common/install_root.h"
#include "vuplayer/engine/machine/builtin_table.h"

namespace {

// The value word of a symbol with this bit is the index of a string or array constant, and binding
// replaces the index with a pointer to that constant.
constexpr uint32_t FLAG_OWNED = 0x2000;

TEST_F(LoaderTest, LoadsStringsConstantsVariablesAndLists) {
    VuObjectBuilder b(10);
    uint32_t hello = b.add_string("hello");
    uint32_t seven = b.add_constant(7);
    uint32_t n = b.add_symbol("n", VU_TYPE_INT, 0, 0xc0);
    uint32_t greeting = b.add_symbol("greeting", VU_TYPE_STRING, hello, FLAG_OWNED);
    // The index is signed and goes into the value word as its 32-bit pattern; the loader casts it
    // back, so a negative index survives.
    int32_t array = b.add_int_array({4, 5, 6}, 0x7fffffff, 16);
    // Type 0x10 is one array level over integers. The 0x40 is a not-assigned bit that binding has
    // to clear once the variable owns its array, as checked below.
    uint32_t list = b.add_symbol("list", 0x10, static_cast<uint32_t>(array), FLAG_OWNED | 0x40);
    uint32_t s1 = b.add_symbol("s1", VU_TYPE_INT, 0, VU_VAR_SHARED);
    uint32_t s2 = b.add_symbol("s2", VU_TYPE_INT, 0, VU_VAR_SHARED);
    uint32_t think = b.add_symbol("Think_avg", VU_ENV_TYPE_INT, 27, VU_VAR_ENVIRONMENT);
    // The list runs from newest to oldest, so its last entry is sync point 1: number 1 gives
    // "first" and number 2 gives "second".
    b.contents().sync_points = {"second", "first"};
    // The first column takes its value from a variable, named here by symbol number, and the
    // second from a literal. Loading must turn the number into the very VuVariable that
    // s->variable(greeting) returns.
    b.contents().datapools = {{"pool", 0x2, {{"col", true, "", greeting}, {"c2", false, "lit", 0}}}};
    b.contents().cookie_caches = {{{{"name", "value", "a", "b", std::nullopt}}}};
    b.emit(OP_push_constant, {seven});
    b.emit(OP_assign_int_var, {n});
    b.emit(OP_end);
    b.write(path("a.vux"));

    LoadedScript *s = load("a.vux");
    ASSERT_NE(s, nullptr) << error_.describe();
    ASSERT_EQ(s->strings.size(), 3u);
    EXPECT_STREQ(s->strings[hello]->text, "hello");
    EXPECT_TRUE(string_is_constant(s->strings[hello]));
    EXPECT_EQ(s->constants[seven], 7);

    EXPECT_EQ(s->variable(n)->flags, 0xc0u);
    VuVariable *g = s->variable(greeting);
    EXPECT_EQ(vu_ptr<VuString>(g->value), s->strings[hello]);
    EXPECT_EQ((g->flags & VU_VAR_NOT_ASSIGNED), 0u);

    VuVariable *l = s->variable(list);
    auto *a = vu_ptr<VuArray>(l->value);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->parent, l);
    // The last index in use, not the count: three values fill elements 0 to 2, and element 3 must
    // read as not set.
    EXPECT_EQ(a->highest_set, 2);
    EXPECT_EQ(int_elements(a)[0], 4);
    EXPECT_EQ(int_elements(a)[2], 6);
    EXPECT_TRUE(element_is_set(a, 2));
    EXPECT_FALSE(element_is_set(a, 3));
    EXPECT_EQ((l->flags & VU_VAR_NOT_ASSIGNED), 0u);

    // Slots go in the variable table's order, newest first.
    EXPECT_EQ(s->variable(s2)->value, 0);
    EXPECT_EQ(s->variable(s1)->value, 1);
    ASSERT_EQ(s->shared.size(), 2u);
    EXPECT_EQ(s->shared[1].second, -1);
    EXPECT_EQ(s->variable(think)->value, 25);  // compiler 27 is services 25

    EXPECT_STREQ(s->sync_point_name(1), "first");
    EXPECT_STREQ(s->sync_point_name(2), "second");
    EXPECT_EQ(s->sync_point_name(3), nullptr);
    ASSERT_EQ(s->datapools.size(), 1u);
    EXPECT_EQ(s->datapools[0].name, "pool");
    EXPECT_EQ(s->datapools[0].columns[0].variable, g);
    EXPECT_EQ(s->datapools[0].columns[1].value, "lit");
    ASSERT_EQ(s->cookie_caches.size(), 1u);
    EXPECT_EQ(s->cookie_caches[0].cookies[0][1].text, "value");
    EXPECT_FALSE(s->cookie_caches[0].cookies[0][4].present);

    VuScriptContext c = s->context();
    // Counted in words, operands included: push_constant and assign_int_var take two each and end
    // takes one, 2 + 2 + 1 = 5.
    EXPECT_EQ(c.code_cells, 5u);
    EXPECT_EQ(c.sync_point_count, 2u);
    EXPECT_STREQ(c.sync_points[0], "first");
}

TEST_F(LoaderTest, RoutinesAndBuiltins) {
    VuObjectBuilder b;
    // Two argument types of 1 share one word, six bits apart: 1 << 6 | 1 = 65. The entry offset 0
    // makes the first instruction emitted below the procedure's body.
    uint32_t proc = b.add_routine("p", VU_VAR_PROCEDURE, 0, 2, {1u << 6 | 1u});
    uint32_t strlen_symbol = b.add_builtin("strlen", 5, 1);
    b.emit(OP_return);
    uint32_t main = b.emit(OP_call_proc, {proc, 0});
    b.emit(OP_end);
    b.set_entry(main);
    b.write(path("a.vux"));

    LoadedScript *s = load("a.vux");
    ASSERT_NE(s, nullptr) << error_.describe();
    // emit returns byte offsets and the loaded script counts words: the one-word return puts the
    // main block at byte 4, so entry is 1.
    EXPECT_EQ(s->entry, main / 4);
    auto *r = vu_ptr<VuRoutine>(s->variable(proc)->value);
    EXPECT_EQ(r->code, 0u);
    EXPECT_EQ(r->argc, 2);
    EXPECT_EQ(packed_arg_type(r->arg_types, 1), 1u);
    EXPECT_EQ(packed_arg_type(r->arg_types, 2), 1u);
    auto *builtin = vu_ptr<VuRoutine>(s->variable(strlen_symbol)->value);
    // A built-in's descriptor holds its number where a routine's holds the code offset, so 5
    // selects the handler and no code offset is set.
    EXPECT_EQ(builtin->builtin_number, 5);
    EXPECT_EQ(builtin->builtin, builtin_handler(5));
}

// Records whose numbers or offsets do not fit: each case changes one
// symbol of an otherwise good image.
TEST_F(LoaderTest, BindingErrors) {
    struct Case {
        const char *what;
        void (*edit)(VuObjectBuilder &b);
        const char *error;
    } cases[] = {
        {"built-in 198", [](VuObjectBuilder &b) { b.add_builtin("x", 198, 0); }, "program 194"},
        {"built-in 0", [](VuObjectBuilder &b) { b.add_builtin("x", 0, 0); }, "program 194"},
        {"env 74", [](VuObjectBuilder &b) { b.add_symbol("E", VU_ENV_TYPE_INT, 74, VU_VAR_ENVIRONMENT); },
         "program 192"},
        {"env type", [](VuObjectBuilder &b) { b.add_symbol("E", VU_TYPE_INT, 3, VU_VAR_ENVIRONMENT); }, "program 193"},
        {"routine entry outside code", [](VuObjectBuilder &b) { b.add_routine("p", VU_VAR_PROCEDURE, 64); },
         "program 203"},
        {"routine entry inside an instruction", [](VuObjectBuilder &b) { b.add_routine("p", VU_VAR_PROCEDURE, 4); },
         "program 203"},
        {"initial string index", [](VuObjectBuilder &b) { b.add_symbol("t", VU_TYPE_STRING, 99, FLAG_OWNED); },
         "program 202"},
        {"initial array index",
         [](VuObjectBuilder &b) { b.add_symbol("t", 0x10, static_cast<uint32_t>(-3), FLAG_OWNED); }, "program 202"},
        {"external not found",
         [](VuObjectBuilder &b) {
             // Without a library the index check in bind_external would refuse the record before
             // the resolver is asked. The resolver's table is empty in this test, so the name is
             // not found.
             b.contents().libraries = {"libnothing"};
             b.add_symbol("ext", VU_TYPE_INT, 0, VU_VAR_REFERENCE | VU_VAR_FUNCTION);
         },
         "user 182"},
    };
    for (const Case &c : cases) {
        VuObjectBuilder b;
        c.edit(b);
        // This code is three words, 12 bytes. Entry 64 lies outside it; entry 4 is aligned and
        // inside it, but is the operand of push_constant, so bind_routine's range test passes it
        // and a check of instruction starts has to refuse it.
        b.emit(OP_push_constant, {0});
        b.emit(OP_end);
        b.write(path("a.vux"));
        EXPECT_EQ(kind_and_number(load_error_of("a.vux")), c.error) << c.what;
    }
}

TEST_F(LoaderTest, SharedVariablesMustMatchTheHeaderCount) {
    VuObjectBuilder b;
    b.add_symbol("s", VU_TYPE_INT, 0, VU_VAR_SHARED);
    b.emit(OP_end);
    b.write(path("a.vux"));
    std::vector<uint8_t> bytes = read_file_bytes(path("a.vux"));
    put_word(bytes, 48, 2);  // block A: two shared variables
    // One record cannot fill two slots, so the comparison of the count with the table size refuses
    // the image before a variable is bound.
    EXPECT_EQ(kind_and_number(load_error_of_bytes(bytes)), "program 196");
    put_word(bytes, 48, 0);
    // With no slots the size comparison passes and binding starts; the first shared variable then
    // finds no slot left, which is the other error.
    EXPECT_EQ(kind_and_number(load_error_of_bytes(bytes)), "program 195");
    // A count no variable table can meet is refused before its store is made.
    put_word(bytes, 48, 0x7fffffff);
    EXPECT_EQ(kind_and_number(load_error_of_bytes(bytes)), "program 196");
}

TEST_F(LoaderTest, ExternalRoutinesAndDataFromTheResolver) {
    // Static because the script keeps this address until tear-down, which comes after the test
    // body has returned.
    static int datum = 41;
    int (*routine)(int) = [](int v) { return v + 1; };
    resolver_.names = {{"ext_routine", reinterpret_cast<void *>(routine)}, {"ext_value", &datum}};
    VuObjectBuilder b;
    // The bare name has to stay as it is, while the path keeps its part from shlib on and loses
    // what stands before it.
    b.contents().libraries = {"libtest", "d:/elsewhere/shlib/SAP/ZeRevIzoruv"};
    uint32_t r = b.add_symbol("ext_routine", VU_TYPE_INT, 0, VU_VAR_REFERENCE | VU_VAR_FUNCTION);
    b.symbol(r).external.arguments = {1, 5, {0}};
    uint32_t d = b.add_symbol("ext_value", VU_TYPE_STRING, 0, VU_VAR_REFERENCE | 0x40);
    b.symbol(d).external.declared = 32;
    b.emit(OP_end);
    b.write(path("a.vux"));

    LoadedScript *s = load("a.vux");
    ASSERT_NE(s, nullptr) << error_.describe();
    auto *er = vu_ptr<VuExternalRoutine>(s->variable(r)->value);
    EXPECT_EQ(er->address, reinterpret_cast<void *>(routine));
    EXPECT_TRUE(er->has_arguments);
    EXPECT_EQ(er->argc, 1);
    auto *ed = vu_ptr<VuExternalData>(s->variable(d)->value);
    EXPECT_EQ(ed->address, &datum);
    EXPECT_EQ(ed->buffer_size, 32);
    // The variable points at the data member; external_datum_of gets from there back to the
    // enclosing record, which also holds the dimensions.
    EXPECT_EQ(&external_datum_of(s->variable(d))->data, ed);
    EXPECT_EQ(s->variable(d)->flags & VU_VAR_NOT_ASSIGNED, 0u);
    ASSERT_EQ(s->libraries.size(), 2u);
    EXPECT_EQ(s->libraries[0].path, "libtest");
    // Recorded on another computer, found under this one's install root.
    EXPECT_EQ(s->libraries[1].path, std::string(get_install_root()) + "/shlib/SAP/ZeRevIzoruv");
}

// A corrupt list section or string table is refused, never read past.
TEST_F(LoaderTest, DamagedSectionsAreRefused) {
    VuObjectBuilder b;
    b.add_string("abc");
    b.contents().sync_points = {"one"};
    b.emit(OP_end);
    b.write(path("a.vux"));
    std::vector<uint8_t> good = read_file_bytes(path("a.vux"));

    std::vector<uint8_t> count = good;
    put_word(count, 104, 1000);  // sync point count beyond its area
    EXPECT_EQ(kind_and_number(load_error_of_bytes(count)), "program 202");

    std::vector<uint8_t> offset = good;
    // S1 starts at byte 132, right after the header and its blocks, as pairs of words: kind, then
    // offset. Adding 4 reaches the first pair's offset.
    put_word(offset, 132 + 4, 0x10000);  // S1: the newest string's offset past S2
    EXPECT_EQ(kind_and_number(load_error_of_bytes(offset)), "program 202");

    std::vector<uint8_t> kind = good;
    put_word(kind, 132, 0);  // a string of neither pool
    EXPECT_EQ(kind_and_number(load_error_of_bytes(kind)), "program 202");
}

}  // namespace

namespace {

// The fuzz target's seeds are whole, loadable images, so that fuzzing
// starts from the paths a good file takes.
TEST_F(LoaderTest, FuzzSeedsLoad) {
    for (const char *name : {"minimal.vux", "loop.vux", "array.vux"}) {
        std::vector<uint8_t> bytes = read_file_bytes(std::string(LOADER_FUZZ_SEEDS) + "/" + name);
        ASSERT_FALSE(bytes.empty()) << name;
        EXPECT_NE(load_bytes(bytes), nullptr) << name << ": " << error_.describe();
    }
    // array.vux must stay last in the list above, because the script loaded last is the one
    // examined here.
    LoadedScript *array = scripts_.back();
    ASSERT_EQ(array->arrays.size(), 1u);
    EXPECT_EQ(int_elements(array->arrays[0])[2], 6);
    EXPECT_EQ(array->arrays[0]->highest_set, 2);
    // Found by fuzzing: an array whose growth step would allocate gigabytes,
    // and a fixed inner level over a growing one, which has no memory form.
    for (const char *name : {"array_growth_step.vux", "fixed_over_growing_level.vux"}) {
        std::vector<uint8_t> bad = read_file_bytes(std::string(LOADER_FUZZ_SEEDS) + "/" + name);
        ASSERT_FALSE(bad.empty()) << name;
        EXPECT_EQ(kind_and_number(load_error_of_bytes(bad)), "program 202") << name;
    }
}

}  // namespace

namespace {

// The linked code runs on the machine: a function called with an argument
// returns its double, which the main block stores in a variable.
TEST_F(LoaderTest, LinkedCodeRunsOnTheMachine) {
    VuObjectBuilder b;
    uint32_t two = b.add_constant(2);
    uint32_t twenty_one = b.add_constant(21);
    // Entry 0 makes the instructions emitted first the body of the function; they come to seven
    // words, so the main block starts at byte 28.
    uint32_t twice = b.add_routine("twice", VU_VAR_FUNCTION, 0, 1, {0});
    uint32_t n = b.add_symbol("n", VU_TYPE_INT, 0, 0xc0);
    // Slot 1 holds the call's argument: 21 is pushed, multiplied by 2 and returned as 42.
    b.emit(OP_push_slot, {1});
    b.emit(OP_push_constant, {two});
    b.emit(OP_mul);
    b.emit(OP_return_value);
    b.emit(OP_end);
    uint32_t main = b.emit(OP_push_constant, {twenty_one});
    b.emit(OP_call_proc, {twice, 1});
    b.emit(OP_assign_int_var, {n});
    // Takes the remaining value off, so that the stack is empty at the end and m.top is 0.
    b.emit(OP_pop);
    b.emit(OP_end);
    b.set_entry(main);
    b.write(path("a.vux"));

    LoadedScript *s = load("a.vux");
    ASSERT_NE(s, nullptr) << error_.describe();
    VuMachine &m = vu_machine();
    run_script(m, s->context());
    EXPECT_EQ(m.status, 0u);
    EXPECT_EQ(m.top, 0u);
    EXPECT_EQ(vu_int(s->variable(n)->value), 42);
    EXPECT_EQ(s->variable(n)->flags & VU_VAR_NOT_ASSIGNED, 0u);
}

}  // namespace
