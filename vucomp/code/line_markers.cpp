// Line markers before statements. A 204 names the file and the line; a 205
// only the line, and is left out when neither changed since the last
// marker. Loop conditions and for-increments always get one, since they
// run again on every pass.
#include "vucomp/code/line_markers.h"

#include "vucomp/code/code_buffer.h"
#include "formats/vu/vu_opcodes.h"

namespace {
struct MarkerState {
    bool file_due = true;
    uint32_t file = 0;
    uint32_t line = 0;
};
MarkerState state;

void emit_marker(uint32_t file_string_index, uint32_t line) {
    if (state.file_due) {
        emit_word(OP_source_file_line);
        emit_word(file_string_index);
        emit_word(line);
        state.file_due = false;
    } else {
        emit_word(OP_source_line);
        emit_word(line);
    }
    state.file = file_string_index;
    state.line = line;
}
}  // namespace

void set_file_marker_due() { state.file_due = true; }
bool file_marker_due() { return state.file_due; }

void emit_statement_marker(uint32_t file_string_index, uint32_t line) {
    if (!state.file_due && state.file == file_string_index && state.line == line) return;
    emit_marker(file_string_index, line);
}

void emit_loop_marker(uint32_t file_string_index, uint32_t line) { emit_marker(file_string_index, line); }

void reset_line_markers() { state = MarkerState{}; }
