// Socket and release-4 HTTP commands in an image of an old release, where
// each emulation opcode begins with its source position: the command takes
// it (_lineno, _source_file) and its own operands and stack values stay in
// place, so the script runs on past it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vuplayer/builtins/vu_script_runner.h"
#include "formats/vu/vu_opcodes.h"
#include "vuplayer/emulations/sockets/tests/old_release_image.h"

namespace {

// Compiler numbers of the read-only variables the image prints.
constexpr uint32_t INT_LINENO = 5, INT_CMDCNT = 6;
constexpr uint32_t STRING_SOURCE_FILE = 3, STRING_CMD_ID = 5;

// Prints "<result>|<_lineno>|<_source_file>|<_cmd_id>\n" after a command.
void print_outcome(VuObjectBuilder &b, uint32_t bar, uint32_t newline) {
    b.emit(OP_print_int);
    b.emit(OP_push_symbol, {bar});
    b.emit(OP_print_string);
    b.emit(OP_push_int_readonly, {INT_LINENO});
    b.emit(OP_print_int);
    b.emit(OP_push_symbol, {bar});
    b.emit(OP_print_string);
    b.emit(OP_push_string_readonly, {STRING_SOURCE_FILE});
    b.emit(OP_print_string);
    b.emit(OP_push_symbol, {bar});
    b.emit(OP_print_string);
    b.emit(OP_push_string_readonly, {STRING_CMD_ID});
    b.emit(OP_print_string);
    b.emit(OP_push_symbol, {newline});
    b.emit(OP_print_string);
}

TEST(OldReleaseScripts, CommandsTakeTheirSourcePositionFromTheCode) {
    VuScriptRunner runner;
    VuObjectBuilder b;
    uint32_t file = b.add_string("old.s", vuobj::STRING_FILE_NAME);
    uint32_t bar = b.add_string("|"), newline = b.add_string("\n");
    // sock_send ["s1"] "data" on line 42: no connection is selected, so it fails.
    b.emit(OP_push_symbol, {b.add_string("s1")});
    b.emit(OP_push_symbol, {b.add_string("data")});
    b.emit(OP_sock_send, {file, 42});
    print_outcome(b, bar, newline);
    // http_request ["r1"] to a port nothing listens on, on line 43.
    b.emit(OP_push_symbol, {b.add_string("r1")});
    b.emit(OP_push_symbol, {b.add_string("127.0.0.1:1")});
    b.emit(OP_push_symbol, {b.add_string("GET / HTTP/1.0\r\n\r\n")});
    b.emit(OP_http_request, {file, 43});
    print_outcome(b, bar, newline);
    b.emit(OP_push_int_readonly, {INT_CMDCNT});
    b.emit(OP_print_int);
    b.emit(OP_end);
    std::string image = runner.dir() + "/old.vux";
    write_release21_image(b, image);

    // The old image runs first, then a compiled script with nothing in it.
    VuScriptRun r = runner.run("{\n}\n", {"-l", "srv", "-D", "SERVER", image});
    ASSERT_EQ(r.compile_status, 0) << r.compile_err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // print writes a blank after each item.
    EXPECT_EQ(r.out, "0 | 42 | old.s | s1 \n 0 | 43 | old.s | r1 \n 2 ");
}

}  // namespace
