/*
 * Checks that the body of an "#if 0" block is emptied without changing the number of lines, first
 * on lines in memory and then from one file to another. A body is blanked only when it holds no
 * other directive, and the directive lines themselves stay as they were. Keeping one output line
 * for each input line keeps the line numbers of the text that follows.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vucomp/driver/if0_blanking.h"

namespace {

using Lines = std::vector<std::string>;

TEST(DriverIf0Blanking, BlanksOnlyBodiesWithoutOtherDirectives) {
    // In the CRLF case the blanked line becomes a bare newline while the "#if 0" line keeps its
    // carriage return.
    struct Case {
        const char *what;
        Lines in;
        Lines out;
    } cases[] = {
        {"plain block",
         {"a\n", "#if 0\n", "it's\n", "x\n", "#endif\n", "b\n"},
         {"a\n", "#if 0\n", "\n", "\n", "#endif\n", "b\n"}},
        {"a nested directive keeps the lines around it",
         {"#if 0\n", "p\n", "#if 1\n", "q\n", "#endif\n", "r\n", "#endif\n"},
         {"#if 0\n", "p\n", "#if 1\n", "q\n", "#endif\n", "r\n", "#endif\n"}},
        {"#if 1 is kept", {"#if 1\n", "x\n", "#endif\n"}, {"#if 1\n", "x\n", "#endif\n"}},
        {"indented directives are no directives", {" #if 0\n", "x\n", "#endif\n"}, {" #if 0\n", "x\n", "#endif\n"}},
        {"CRLF lines and a last line without newline", {"#if 0\r\n", "x\r\n", "#endif"}, {"#if 0\r\n", "\n", "#endif"}},
        {"#endif without #if", {"x\n", "#endif\n"}, {"x\n", "#endif\n"}},
        {"two blocks",
         {"#if 0\n", "a\n", "#endif\n", "#if 0\n", "b\n", "#endif\n"},
         {"#if 0\n", "\n", "#endif\n", "#if 0\n", "\n", "#endif\n"}},
    };
    // The reference is not const because the lines are edited in place.
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        blank_if0_lines(c.in);
        EXPECT_EQ(c.in, c.out);
    }
}

TEST(DriverIf0Blanking, CopyKeepsTheLineCountAndLongLines) {
    char folder[] = "/tmp/vucomp-blank-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string source = std::string(folder) + "/a.s";
    std::string copy = std::string(folder) + "/blank_a.s";
    // If the copy handled a long line in pieces, the blanked body could come out as several empty
    // lines instead of one.
    std::string long_line(3000, 'z');
    {
        // The inner block closes the stream, so the text is on disk before it is copied.
        std::ofstream out(source);
        out << "#if 0\n" << long_line << "\n#endif\n" << long_line << "\n";
    }
    ASSERT_TRUE(blank_if0_blocks(source.c_str(), copy.c_str()));
    std::ifstream in(copy);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "#if 0\n\n#endif\n" + long_line + "\n");
    EXPECT_FALSE(blank_if0_blocks((std::string(folder) + "/missing.s").c_str(), copy.c_str()));
    EXPECT_FALSE(blank_if0_blocks(source.c_str(), (std::string(folder) + "/no/copy").c_str()));
    // rmdir removes only an empty folder, so both files go first.
    unlink(source.c_str());
    unlink(copy.c_str());
    rmdir(folder);
}

}  // namespace
