// The code pass: opcodes become handlers, operands are relocated by kind,
// and every index, code address and instruction end is checked.
#include "vuplayer/engine/loader/tests/loader_test_support.h"

#include "vuplayer/engine/machine/opcode_handlers.h"

namespace {

// The tests build small object files with VuObjectBuilder, load them through the fixture and look
// either at the linked cells in s->code or at the kind and number of the load error. Offsets
// returned by emit are in bytes while cells are indexed by word, so the checks divide by four.
// Faults are laid out as tables, and a fresh file is written for each row. Rows are checked with
// EXPECT, so one wrong row does not hide the ones after it.
TEST_F(LoaderTest, OperandsAreRelocatedByKind) {
    VuObjectBuilder b;
    uint32_t text = b.add_string("text");
    uint32_t nine = b.add_constant(9);
    uint32_t v = b.add_symbol("v", VU_TYPE_INT, 0, 0xc0);
    int32_t array = b.add_int_array({1}, 10, 0);
    // The symbol's value is the array's negative index stored as an unsigned word; index -1 stands
    // for s->arrays[0].
    uint32_t arr = b.add_symbol("arr", 0x10, static_cast<uint32_t>(array), 0x2000);
    uint32_t loop = b.emit(OP_while_loop, {0, 0});  // body, end: patched below
    b.emit(OP_push_int_var, {v});                   // the condition
    b.emit(OP_end);
    uint32_t body = b.emit(OP_push_symbol, {text});
    b.emit(OP_pop_string);
    b.emit(OP_end);
    uint32_t after = b.emit(OP_push_constant, {nine});
    b.emit(OP_push_int_readonly, {17});     // compiler 17 is run-time 26
    b.emit(OP_push_string_readonly, {11});  // compiler 11 is run-time 57
    b.emit(OP_push_array, {arr});
    b.emit(OP_push_array_2, {static_cast<uint32_t>(array)});
    b.emit(OP_send, {});  // no source-position word
    b.emit(OP_if_else, {body, 0, after});
    b.emit(OP_end);
    // The loop's two operands lie 4 and 8 bytes after its opcode and can be filled only now that
    // both targets are known. The body starts 6 cells after the loop: three for the loop, two for
    // the condition and one for its end.
    b.patch(loop + 4, body);
    b.patch(loop + 8, after);
    b.write(path("a.vux"));

    LoadedScript *s = load("a.vux");
    ASSERT_NE(s, nullptr) << error_.describe();
    const std::vector<VuCodeCell> &c = s->code;
    auto at = [](uint32_t offset) { return offset / 4; };
    EXPECT_EQ(c[at(loop)].handler, opcode_handler(OP_while_loop));
    EXPECT_EQ(c[at(loop) + 1].word, at(body));
    EXPECT_EQ(c[at(loop) + 2].word, at(after));
    EXPECT_EQ(c[at(loop) + 4].pointer, s->variable(v));
    EXPECT_EQ(c[at(loop) + 5].handler, nullptr);  // end
    EXPECT_EQ(c[at(body) + 1].pointer, s->strings[text]);
    EXPECT_EQ(c[at(after) + 1].word, nine);
    EXPECT_EQ(c[at(after) + 3].word, 26);
    EXPECT_EQ(c[at(after) + 5].word, 57);
    VuArray *constant = s->arrays[0];
    EXPECT_EQ(c[at(after) + 7].pointer, constant);  // through the variable
    EXPECT_EQ(c[at(after) + 9].pointer, constant);  // by its negative index
    EXPECT_EQ(c[at(after) + 10].handler, opcode_handler(OP_send));
    // Finding the next opcode in the very next cell shows that the linker took no source-position
    // cells for OP_send.
    EXPECT_EQ(c[at(after) + 11].handler, opcode_handler(OP_if_else));
    EXPECT_EQ(c[at(after) + 13].word, 0);  // no else block
    EXPECT_EQ(c[at(after) + 14].word, at(after));
}

TEST_F(LoaderTest, CountSizedOperands) {
    VuObjectBuilder b;
    uint32_t f = b.add_builtin("printf", 10, 1);
    b.symbol(f).flags = 0x800;
    // 7 arguments: (7 + 4) / 5 = 2 words of packed types.
    uint32_t call = b.emit(OP_call_builtin_varargs, {f, 7, 0x41, 0x42});
    // 20 slots: 16 words of slot bitmap.
    std::vector<uint32_t> words(16, 0);
    uint32_t exec = b.emit(OP_sqlexec, {20});
    // The bitmap words go straight into the code vector, so the offset emit returns for OP_end
    // already counts them.
    for (uint32_t w : words) b.contents().code.push_back(w);
    uint32_t last = b.emit(OP_end);
    b.write(path("a.vux"));
    LoadedScript *s = load("a.vux");
    ASSERT_NE(s, nullptr) << error_.describe();
    // Opcode, symbol, count and two type words make 5 cells, or 20 bytes.
    EXPECT_EQ(exec, call + 20);
    EXPECT_EQ(s->code[call / 4 + 3].word, 0x41);
    EXPECT_EQ(s->code[call / 4 + 4].word, 0x42);
    EXPECT_EQ(s->code[last / 4].handler, nullptr);
    // Opcode, count and 16 bitmap words make 18 cells. A wrong length for either instruction would
    // make the linker read OP_end at the wrong cell.
    EXPECT_EQ(last, exec + 4 * 18);
}

TEST_F(LoaderTest, CodeFaults) {
    // The number tells which check refuses the row: 197 the opcode, 198 and 199 the read-only
    // variable's number, 202 an index, 203 a code address or an instruction running past the end.
    // Of the jumps, 400 lies beyond the code, 6 is not a multiple of 4, and 4 is the cell of the
    // jump's own operand. The word 0xffffffff is index -1, the first string of the second pool,
    // which is empty here.
    struct Case {
        const char *what;
        std::vector<uint32_t> code;
        const char *error;
    } cases[] = {
        {"opcode 221", {221, 0}, "program 197"},
        {"opcode far out", {0xffffffffu, 0}, "program 197"},
        {"jump past the code", {OP_and_then, 400, 0}, "program 203"},
        {"jump not a word offset", {OP_and_then, 6, 0}, "program 203"},
        {"jump into an operand", {OP_and_then, 4, 0}, "program 203"},
        {"operand past the end", {OP_end, OP_push_constant}, "program 203"},
        {"count past the end", {OP_end, OP_sqlexec, 200, 0}, "program 203"},
        {"symbol outside", {OP_push_int_var, 5, 0}, "program 202"},
        {"symbol zero", {OP_push_int_var, 0, 0}, "program 202"},
        {"string outside", {OP_push_symbol, 9, 0}, "program 202"},
        {"second pool empty", {OP_push_symbol, 0xffffffffu, 0}, "program 202"},
        {"constant outside", {OP_push_constant, 3, 0}, "program 202"},
        {"array outside", {OP_push_array, static_cast<uint32_t>(-1), 0}, "program 202"},
        {"array of an int", {OP_push_array, 1, 0}, "program 202"},
        {"int read-only 41", {OP_push_int_readonly, 41, 0}, "program 198"},
        {"int read-only 0", {OP_push_int_readonly, 0, 0}, "program 198"},
        {"string read-only 15", {OP_push_string_readonly, 15, 0}, "program 199"},
    };
    for (const Case &c : cases) {
        VuObjectBuilder b;
        // The one symbol added gives "array of an int" something to name, so that row fails on the
        // type and not on the index.
        b.add_symbol("v", VU_TYPE_INT, 0, 0xc0);
        // The words are set directly instead of through emit, so a row can stop in the middle of
        // an instruction.
        b.contents().code = c.code;
        b.write(path("a.vux"));
        EXPECT_EQ(kind_and_number(load_error_of("a.vux")), c.error) << c.what;
    }
}

TEST_F(LoaderTest, OldReleasesCarrySourcePositions) {
    VuObjectBuilder b;
    uint32_t file = b.add_string("script.s", vuobj::STRING_FILE_NAME);
    b.emit(OP_send, {file, 12});  // source position: file symbol and line
    b.emit(OP_end);
    b.write(path("a.vux"));
    // The builder's file is turned into an old release by editing its bytes, and load_bytes writes
    // the result to a file of its own.
    std::vector<uint8_t> bytes = read_file_bytes(path("a.vux"));
    put_word(bytes, 0, 0xa0000015);  // release 21: old blocks, same layout up to block C
    // Release 21 has no blocks D, E, F: take their 48 bytes out of the prefix.
    bytes.erase(bytes.begin() + 84, bytes.begin() + 132);
    LoadedScript *s = load_bytes(bytes);
    ASSERT_NE(s, nullptr) << error_.describe();
    EXPECT_TRUE(s->source_positions);
    // The file operand becomes a string's address while the line number stays a plain word. With
    // these two cells OP_end moves from cell 1 to cell 3.
    EXPECT_EQ(s->code[1].pointer, s->strings[file]);
    EXPECT_EQ(s->code[2].word, 12);
    EXPECT_EQ(s->code[3].handler, nullptr);
}

}  // namespace

namespace {

// A call or environment statement whose symbol is of another kind would make
// the machine take an integer for an address.
TEST_F(LoaderTest, SymbolOperandsMustFitTheirOpcode) {
    struct Case {
        const char *what;
        uint32_t opcode;
    } cases[] = {
        {"call of an integer", OP_call_proc},
        {"built-in call of an integer", OP_call_builtin},
        {"external call of an integer", OP_call_external},
        {"environment statement", OP_env_set},
    };
    for (const Case &c : cases) {
        VuObjectBuilder b;
        // v is a valid index, so the refusal comes from the symbol's kind, although an index out
        // of range has the same number 202.
        uint32_t v = b.add_symbol("v", VU_TYPE_INT, 0, 0xc0);
        b.contents().code = {c.opcode, v, 0, 0};
        if (c.opcode == OP_env_set) b.contents().code = {c.opcode, v, 0};
        b.write(path("a.vux"));
        EXPECT_EQ(kind_and_number(load_error_of("a.vux")), "program 202") << c.what;
    }
    // The same rule for pushing an array variable: v exists, but its type is a plain integer.
    VuObjectBuilder b;
    uint32_t v = b.add_symbol("v", VU_TYPE_INT, 0, 0xc0);
    b.contents().code = {OP_push_array_var, v, 0};
    b.write(path("a.vux"));
    EXPECT_EQ(kind_and_number(load_error_of("a.vux")), "program 202");
}

}  // namespace

namespace {

// An integer that the code visibly hands to an instruction taking a string
// (a corrupt code word) is refused at load time; the same instructions with
// strings, or with a value whose kind only a run shows (a call's result),
// load.
TEST_F(LoaderTest, IntegerHandedToAStringInstructionIsRefused) {
    struct Operands {
        uint32_t text, number, v, builtin;
    };
    struct Case {
        const char *what;
        // Symbol and string indexes are known only once the builder is filled, so each row holds a
        // function that makes its code from them. The lambdas capture nothing, which lets them
        // convert to plain function pointers.
        std::vector<uint32_t> (*code)(const Operands &o);
        const char *error;  // "" when it loads
    } cases[] = {
        {"integer under concat",
         [](const Operands &o) -> std::vector<uint32_t> {
             // The walk has seen integer, then string; concat takes the string on top without
             // complaint and is refused at the integer below it.
             return {OP_push_constant, o.number, OP_push_symbol, o.text, OP_concat, OP_pop_string, OP_end};
         },
         "program 214"},
        {"integer on top of concat",
         [](const Operands &o) -> std::vector<uint32_t> {
             return {OP_push_symbol, o.text, OP_push_int_var, o.v, OP_concat, OP_pop_string, OP_end};
         },
         "program 214"},
        {"sum printed as a string",
         [](const Operands &o) -> std::vector<uint32_t> {
             // OP_add leaves an integer of its own, so the kind of a computed result is judged
             // too, not just that of a direct push.
             return {OP_push_constant, o.number, OP_push_constant, o.number, OP_add, OP_print_string, OP_end};
         },
         "program 214"},
        {"integer compared as a string",
         [](const Operands &o) -> std::vector<uint32_t> {
             return {OP_push_symbol, o.text, OP_push_constant, o.number, OP_str_eq, OP_pop, OP_end};
         },
         "program 214"},
        {"integer dropped as a string",
         [](const Operands &) -> std::vector<uint32_t> {
             return {OP_push_int_readonly, 17, OP_pop_string, OP_end};
         },
         "program 214"},
        {"strings concatenated",
         [](const Operands &o) -> std::vector<uint32_t> {
             return {OP_push_symbol, o.text, OP_push_symbol, o.text, OP_concat, OP_print_string, OP_end};
         },
         ""},
        {"strings compared",
         [](const Operands &o) -> std::vector<uint32_t> {
             // The comparison takes two strings and leaves an integer; OP_pop is not modelled by
             // the walk, so it accepts either kind.
             return {OP_push_symbol, o.text, OP_push_symbol, o.text, OP_str_eq, OP_pop, OP_end};
         },
         ""},
        {"a call's result",
         [](const Operands &o) -> std::vector<uint32_t> {
             // A call makes the walk forget every kind it knew, the pushed text included, so
             // OP_concat finds nothing to judge.
             return {OP_push_symbol, o.text, OP_call_builtin, o.builtin, 0, OP_concat, OP_pop_string, OP_end};
         },
         ""},
    };
    for (const Case &c : cases) {
        VuObjectBuilder b;
        Operands o;
        o.text = b.add_string("text");
        o.number = b.add_constant(4096);
        o.v = b.add_symbol("v", VU_TYPE_INT, 0, 0xc0);
        o.builtin = b.add_builtin("tod", 29, 0);
        b.contents().code = c.code(o);
        b.write(path("a.vux"));
        LoadedScript *s = load("a.vux");
        // error_ still holds the failure of an earlier row when this one loads, so it is read only
        // if s is null.
        EXPECT_EQ(s == nullptr ? kind_and_number(error_.describe()) : "", c.error) << c.what;
    }
}

}  // namespace
