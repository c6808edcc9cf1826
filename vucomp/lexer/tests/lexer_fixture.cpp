// The lexer test fixture: table resets, the source stream, and the token
// and line-table descriptions the tests compare.
#include "vucomp/lexer/tests/lexer_fixture.h"

#include <cstdint>
#include <cstring>

#include "vucomp/code/code_buffer.h"
#include "vucomp/constants/constant_table.h"
#include "vucomp/constants/string_pool.h"
#include "vucomp/lexer/lexer.h"
#include "vucomp/lexer/source_position.h"
#include "vucomp/lexer/tokens.h"
#include "vucomp/objfile/line_table.h"
#include "vucomp/testing/recording_diagnostics.h"
#include "vucomp/symbols/install_vocabulary.h"
#include "vucomp/symbols/symbol_table.h"

// An empty source gives even a test that never opens its own text fresh tables and a valid stream.
void LexerTest::SetUp() { open_source(""); }

// The reader lets go of the stream before it is closed, so next_char cannot read from a closed
// file. Clearing the pointer makes a second call harmless, which matters because open_source calls
// this too.
void LexerTest::TearDown() {
    set_source_stream(nullptr);
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
}

int LexerTest::open_source(const std::string &text, const char *vu_symbols) {
    // A test may open several sources in turn; the temporary file of the previous one is closed
    // here.
    TearDown();
    reset_symbol_tables();
    install_vocabulary(vu_symbols);
    init_constants();
    init_string_pool();
    compiled_code().clear();
    reset_line_table();
    reset_lexer();
    clear_recorded_diagnostics();
    // The recorder is handed the function, not a number, so each diagnostic gets the line that is
    // current when it is reported.
    set_recorded_line_source(current_line);

    stream_ = std::tmpfile();
    if (stream_ == nullptr) {
        ADD_FAILURE() << "no temporary file";
        return -1;
    }
    // Writing by size keeps NUL bytes inside the text. The rewind is required between writing and
    // reading the same stream, and it also puts the reader at the first byte.
    std::fwrite(text.data(), 1, text.size(), stream_);
    std::rewind(stream_);
    set_source_stream(stream_);
    set_current_line(1);
    return read_line_marker();
}

std::string LexerTest::next() {
    using namespace vu_token;
    int token = lex_token();
    if (token == 0) return "END";
    // Tokens below FIRST_TOKEN are character codes and are shown quoted.
    if (token < FIRST_TOKEN && token != INVALID_TOKEN) return std::string("'") + static_cast<char>(token) + "'";
    if (token == INVALID_TOKEN) return "INVALID";
    std::string name = token_name(token);
    int32_t value = token_value();
    switch (token) {
    // The value of NUMBER is an index into the constant table, while L_PARM carries the number
    // itself.
    case NUMBER: return name + "(" + std::to_string(constant_at(static_cast<std::size_t>(value))) + ")";
    case L_PARM: return name + "(" + std::to_string(value) + ")";
    case S_CONST:
    case S_PARM: return name + "(\"" + current_literal_text() + "\")";
    default: break;
    }
    // Locals have negative indexes, so only 0 means that there is no symbol.
    const SymbolNode *symbol = value != 0 ? get_symbol(value) : nullptr;
    if (symbol != nullptr && (symbol->flags & SYM_KEYWORD) == 0) return name + "(" + symbol->name + ")";
    return name;
}

std::string LexerTest::lex_all() {
    std::string all;
    for (;;) {
        std::string token = next();
        if (token == "END") return all;
        if (!all.empty()) all += ' ';
        all += token;
    }
}

std::string LexerTest::line_table_text() {
    const std::vector<uint8_t> &bytes = line_table_bytes(0);
    // Puts four bytes together with the lowest first: 8 0 0 0 gives 8.
    auto word = [&bytes](std::size_t at) {
        return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
               static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
    };
    std::string text;
    std::size_t at = 0;
    while (at + 4 <= bytes.size()) {
        if (!text.empty()) text += ' ';
        uint32_t first = word(at);
        at += 4;
        // A zero first word marks a file record, followed by a name up to its NUL; any other value
        // is the line of a line record, followed by its code offset.
        if (first == 0) {
            std::string name;
            while (at < bytes.size() && bytes[at] != 0) name += static_cast<char>(bytes[at++]);
            ++at;
            text += "F(" + name + ")";
        } else if (at + 4 <= bytes.size()) {
            text += "L(" + std::to_string(first) + "," + std::to_string(word(at)) + ")";
            at += 4;
        } else {
            // Fewer than four bytes remain here, so the loop ends after this.
            text += "TRUNCATED";
        }
    }
    return text;
}
