// The first string pool: entries in index order over one string area of
// NUL-terminated texts, and the current literal that the lexer fills and
// the next entry takes over. Equal texts get separate entries.
#include "vucomp/constants/string_pool.h"

#include <string>
#include <vector>

#include "vucomp/driver/diagnostics.h"

namespace {
constexpr int SET_VU = 3;
constexpr int PROGRAM_NO_SUCH_STRING = 224;

struct Pool {
    std::vector<StringEntry> entries;  // index 1 is entries[0]
    std::string area;                  // every text with its NUL
    std::string literal;               // the current literal, without its NUL
    bool has_literal = false;
    int32_t empty_index = 0;
};

Pool &pool() {
    static Pool p;
    return p;
}

const StringEntry &checked_entry(int32_t index) {
    Pool &p = pool();
    if (index < 1 || index > static_cast<int32_t>(p.entries.size()))
        program_error(SET_VU, PROGRAM_NO_SUCH_STRING, static_cast<int>(index));
    return p.entries[index - 1];
}
}  // namespace

int32_t init_string_pool() {
    pool() = Pool{};
    pool().empty_index = add_string_constant("", STRING_KIND_FILE_OR_EMPTY);
    return pool().empty_index;
}

int32_t empty_string_index() { return pool().empty_index; }

void clear_current_literal() {
    pool().literal.clear();
    pool().has_literal = false;
}

void append_current_literal(const char *text, std::size_t length) {
    pool().literal.append(text, length);
    pool().has_literal = true;
}

const char *current_literal_text() { return pool().literal.c_str(); }

std::size_t current_literal_length() { return pool().has_literal ? pool().literal.size() + 1 : 0; }

bool has_current_literal() { return pool().has_literal; }

int32_t add_string(uint16_t kind) {
    Pool &p = pool();
    StringEntry entry{kind, static_cast<uint32_t>(p.area.size()), static_cast<uint32_t>(p.literal.size() + 1)};
    p.area.append(p.literal);
    p.area.push_back('\0');
    p.entries.push_back(entry);
    clear_current_literal();
    std::string().swap(p.literal);
    return static_cast<int32_t>(p.entries.size());
}

int32_t add_string_constant(const char *text, uint16_t kind) {
    clear_current_literal();
    append_current_literal(text, std::char_traits<char>::length(text));
    return add_string(kind);
}

int32_t string_count() { return static_cast<int32_t>(pool().entries.size()); }

const StringEntry &string_entry(int32_t index) { return checked_entry(index); }

const char *string_text(int32_t index) { return pool().area.data() + checked_entry(index).offset; }

const char *string_area() { return pool().area.data(); }

uint32_t string_area_size() { return static_cast<uint32_t>(pool().area.size()); }
