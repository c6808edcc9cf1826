// The line table (S20) in both byte orders, filled by the lexer as it reads
// and copied into the object file at the end.
#include "vucomp/objfile/line_table.h"

#include <cstring>

#include "vucomp/objfile/dual_bytes.h"

namespace {

bool enabled = true;
vuobj::DualBytes table;

}  // namespace

void set_line_table_enabled(bool on) { enabled = on; }
bool line_table_enabled() { return enabled; }

void line_table_add_file(const char *name) {
    if (!enabled) return;
    table.u32(vuobj::LINE_TABLE_FILE_MARK);
    table.bytes(name, std::strlen(name) + 1);
}

void line_table_add_line(uint32_t line, uint32_t code_offset) {
    if (!enabled) return;
    table.u32(line);
    table.u32(code_offset);
}

const std::vector<uint8_t> &line_table_bytes(int output) { return table.output(output); }
const vuobj::DualBytes &line_table_records() { return table; }
uint32_t line_table_size() { return static_cast<uint32_t>(table.size()); }

void reset_line_table() {
    enabled = true;
    table.clear();
}
