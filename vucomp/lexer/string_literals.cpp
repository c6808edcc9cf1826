// "..." and '...' literals: escapes, the one-character '' literal that is a
// number, and strings left as the string pool's current literal, where
// adjacent literals join while the grammar's concatenation flag is set.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "vucomp/constants/constant_table.h"
#include "vucomp/constants/string_pool.h"
#include "vucomp/driver/diagnostics.h"
#include "vucomp/lexer/escape_sequences.h"
#include "vucomp/lexer/lexer.h"
#include "vucomp/lexer/source_reader.h"
#include "vucomp/lexer/token_readers.h"
#include "vucomp/lexer/tokens.h"

namespace {

constexpr int ERROR_UNCLOSED_LITERAL = 9;

}  // namespace

// Reads up to the closing quote. In both kinds an escaped newline is part of
// the text and is counted as a source line.
int read_literal(int quote) {
    std::string text;
    bool kept_backslash_first = false;  // '\q': the backslash stays, q is literal
    auto next = [] { return next_char(); };
    auto unread = [](int c) { unread_char(c); };
    for (;;) {
        int c = next_char();
        if (c == EOF) {
            report_error(ERROR_UNCLOSED_LITERAL);
            return 0;
        }
        if (c == '\n') {
            // The literal ends with its line; the next line may be a marker.
            report_error(ERROR_UNCLOSED_LITERAL);
            count_line();
            read_line_marker();
            break;
        }
        if (c == quote) break;
        if (c != '\\') {
            text += static_cast<char>(c);
            continue;
        }
        int e = next_char();
        if (e == '\r') {  // a backslash before CRLF escapes the newline, as before LF
            int after = next_char();
            if (after == '\n')
                e = after;
            else
                unread_char(after);
        }
        if (e == EOF) {
            report_error(ERROR_UNCLOSED_LITERAL);
            return 0;
        }
        int byte = decode_escape(e, next, unread);
        if (byte >= 0) {
            text += static_cast<char>(byte);
            continue;
        }
        if (quote == '\'' && e != '\'') {
            if (text.empty()) kept_backslash_first = true;
            text += '\\';
        }
        if (e == '\n') count_line();
        text += static_cast<char>(e);
    }

    bool character = quote == '\'' && (text.size() == 1 || (text.size() == 2 && kept_backslash_first));
    if (character) {
        set_token_value(add_int_constant(static_cast<unsigned char>(text.back())));
        return vu_token::NUMBER;
    }
    // The string area keeps texts up to their NUL, so an escaped NUL ends
    // the text there.
    if (!concatenation()) clear_current_literal();
    append_current_literal(text.c_str(), std::strlen(text.c_str()));
    set_token_value(0);
    return constant_context() ? vu_token::S_PARM : vu_token::S_CONST;
}
