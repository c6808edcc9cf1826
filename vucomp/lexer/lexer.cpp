// lex_token: skips white space and newlines (following the line markers at
// the start of each line), then hands the token to its reader by the first
// character. Also the token value and the flags the grammar sets.
#include "vucomp/lexer/lexer.h"

#include <cstdio>

#include "vucomp/lexer/char_class.h"
#include "vucomp/lexer/source_reader.h"
#include "vucomp/lexer/token_readers.h"
#include "vucomp/lexer/tokens.h"
#include "vucomp/symbols/symbol_table.h"

namespace {

int32_t value_of_token = 0;
bool in_constant_context = false;
bool concatenating = false;
int type_of_declaration = TYPE_NONE;
int last_token = 0;

}  // namespace

namespace {

int next_token() {
    for (;;) {
        int c = next_char();
        if (c == EOF) return 0;
        if (c == '\n') {
            if (end_source_line() < 0) return 0;
            continue;
        }
        if (is_vu_space(c)) continue;
        if (is_vu_digit(c)) return read_number(c);
        if (c == '"' || c == '\'') return read_literal(c);
        if (is_vu_letter(c) || c == '_') return read_name(c);
        set_token_value(0);
        if (c == '\0') return vu_token::INVALID_TOKEN;  // 0 would end the source unseen
        return read_operator(c);
    }
}

}  // namespace

int lex_token() {
    last_token = next_token();
    return last_token;
}

int previous_token() { return last_token; }

int32_t token_value() { return value_of_token; }
void set_token_value(int32_t value) { value_of_token = value; }

void set_constant_context(bool on) { in_constant_context = on; }
bool constant_context() { return in_constant_context; }
void set_concatenation(bool on) { concatenating = on; }
bool concatenation() { return concatenating; }

void set_declaration_type(int type) { type_of_declaration = type; }
int declaration_type() { return type_of_declaration; }

void reset_lexer() {
    reset_source_reader();
    reset_line_tracking();
    value_of_token = 0;
    in_constant_context = false;
    concatenating = false;
    type_of_declaration = TYPE_NONE;
    last_token = 0;
}
