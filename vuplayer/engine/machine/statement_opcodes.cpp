// Statement opcodes: print, the source-position markers (which also end the
// life of the views the previous statement pushed) and sync points.
#include <cstring>

#include "platform/vusvc/vusvc.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"
#include "vuplayer/engine/diagnostics/readonly_numbers.h"
#include "vuplayer/engine/machine/opcode_support.h"

namespace {

// A file compiled from a temporary copy ("...\tmp.XXXX_name.s") is shown
// by the name after the first underscore of its last path part.
void strip_temporary_prefix(VuString *file) {
    char *text = file->text;
    if (text == nullptr || (file->flags & POSITION_TEXT_CHECKED) != 0) return;
    file->flags |= POSITION_TEXT_CHECKED;
    char *last = text;
    for (char *p = text; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/') last = p + 1;
    if (std::strncmp(last, "tmp.", 4) != 0) return;
    char *underscore = std::strchr(last, '_');
    if (underscore == nullptr) return;
    std::memmove(text, underscore + 1, std::strlen(underscore + 1) + 1);
}

}  // namespace

void op_print_int(VuMachine &m) {
    hand_over_line(m);
    int32_t v = pop_int(m);
    if (tss_fprintf(tss_getstdout(), "%ld ", static_cast<long>(v)) < 0) system_error(10);
}

void op_print_string(VuMachine &m) {
    hand_over_line(m);
    VuString *s = pop_string(m);
    int written = tss_fprintf(tss_getstdout(), "%s ", string_text(s));
    release_string(s);
    if (written < 0) system_error(11);
}

void op_source_file_line(VuMachine &m) {
    VuString *file = next_operand_ptr<VuString>(m);
    int32_t line = vu_int(next_operand(m));
    source_position(m, file, line);
}

void source_position(VuMachine &m, VuString *file, int32_t line) {
    if (!m.scratch.empty()) release_scratch_arrays(m, m.frame);
    strip_temporary_prefix(file);
    const char *text = string_text(file);
    const char *changed = text == m.last_position_file ? nullptr : text;
    if (changed == nullptr && line >= 0) {
        // The same file: as a line marker.
        m.pending_line = line;
        m.line_pending = true;
        return;
    }
    m.line_pending = false;  // this marker hands over a line of its own
    if (changed != nullptr) tss_ivset_str(iv::source_file, text);
    tss_ivset_int(iv::lineno, line);
    m.last_position_file = text;
    if (TSSPositionSet(changed, line) == -4) program_error(76, text, static_cast<int>(line));
}

void op_source_line(VuMachine &m) { note_line(m, vu_int(next_operand(m))); }

void op_sync_point(VuMachine &m) {
    hand_over_line(m);
    VuWord n = next_operand(m);
    if (n < 1 || static_cast<uint64_t>(n) > m.script.sync_point_count) program_error(75, static_cast<int>(n));
    const char *name = m.script.sync_points[n - 1];
    if (TSSSyncPoint(name) != 0) user_error(68, name);
    look_at_interrupt(m);
}
