// Where the program counter of the running script lies in its sources: the
// object file's line table (file records and line records) is walked until
// the first line whose code ends at or after the program counter.
#include <cstring>

#include "base/byte_order.h"
#include "vuplayer/engine/diagnostics/player_diagnostics.h"

namespace {

CodePositionProvider position_provider = nullptr;
constexpr std::size_t MAX_FILE_NAME = 255;

bool read_word(const CodePosition &position, std::size_t &at, uint32_t &word) {
    if (at > position.line_table_size || position.line_table_size - at < 4) return false;
    std::memcpy(&word, position.line_table + at, 4);
    if (position.byte_swapped) word = zr::swap32(word);
    at += 4;
    return true;
}

}  // namespace

void set_code_position_provider(CodePositionProvider provider) { position_provider = provider; }

std::string source_location_text(const CodePosition &position) {
    if (!position.inside_code) return "source file location unknown\n\t";
    if (position.line_table == nullptr)
        return "no source file information:\n\t\t\t\t(cross-reference section stripped)\n\t";
    std::string file;
    std::size_t at = 0;
    uint32_t line = 0;
    while (read_word(position, at, line)) {
        if (line == 0) {
            file.clear();
            while (at < position.line_table_size && position.line_table[at] != 0) {
                if (file.size() < MAX_FILE_NAME) file += static_cast<char>(position.line_table[at]);
                ++at;
            }
            ++at;  // the terminating zero byte
            continue;
        }
        uint32_t offset = 0;
        if (!read_word(position, at, offset)) break;
        if (offset >= position.code_offset) {
            std::string text;
            if (!file.empty()) text = file + ", ";
            return text + "line " + std::to_string(static_cast<int>(line)) + "\n\t";
        }
    }
    return "source file location not found\n\t";
}

void print_source_location(std::FILE *stream) {
    CodePosition position;
    if (position_provider == nullptr || !position_provider(&position)) position = CodePosition{};
    std::fputs(source_location_text(position).c_str(), stream);
}
