// Line markers before statements: 204 when due, 205 on a new line or file,
// nothing on the same line; loops always get one.
#include <gtest/gtest.h>

#include <vector>

#include "vucomp/code/code_buffer.h"
#include "vucomp/code/line_markers.h"
#include "formats/vu/vu_opcodes.h"

namespace {

std::vector<uint32_t> emitted_since(std::size_t start) {
    const std::vector<uint32_t> &words = compiled_code().words();
    return std::vector<uint32_t>(words.begin() + static_cast<std::ptrdiff_t>(start), words.end());
}

TEST(LineMarkers, StatementAndLoopMarkers) {
    compiled_code().clear();
    reset_line_markers();
    EXPECT_TRUE(file_marker_due());
    struct Step {
        bool loop;
        bool due_first;
        uint32_t file;
        uint32_t line;
        std::vector<uint32_t> words;
    } steps[] = {
        // The first statement of the script names its file.
        {false, false, 5, 1, {OP_source_file_line, 5, 1}},
        // A second statement on the same line: no marker.
        {false, false, 5, 1, {}},
        {false, false, 5, 2, {OP_source_line, 2}},
        // Another file (a new index from a line marker) on the same line.
        {false, false, 7, 2, {OP_source_line, 2}},
        // After a call of a VU routine the file marker is due again.
        {false, true, 7, 2, {OP_source_file_line, 7, 2}},
        // A loop condition on the line just marked still gets a marker.
        {true, false, 7, 2, {OP_source_line, 2}},
        {true, true, 7, 3, {OP_source_file_line, 7, 3}},
        {false, false, 7, 3, {}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.line);
        if (step.due_first) set_file_marker_due();
        std::size_t start = compiled_code().words().size();
        if (step.loop)
            emit_loop_marker(step.file, step.line);
        else
            emit_statement_marker(step.file, step.line);
        EXPECT_EQ(emitted_since(start), step.words);
        EXPECT_FALSE(file_marker_due());
    }
    compiled_code().clear();
}

}  // namespace
