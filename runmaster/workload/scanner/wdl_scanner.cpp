// The WDL scanner: one token per call from the parser. Words are looked up
// in (or entered into) the symbol table; strings go through their escapes
// and environment substitution; with the preprocessor flag, "#line" markers
// after each newline set the line and file of diagnostics.
#include "runmaster/workload/scanner/wdl_scanner.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/escapes.h"
#include "runmaster/diagnostics/master_diagnostics.h"
#include "runmaster/workload/symbols/symbol_table.h"
#include "runmaster/workload/symbols/wdl_tokens.h"

namespace {
constexpr std::size_t word_capacity = 2047;  // characters of the 2048-byte buffer

// One state serves the whole process: replacing the input leaves path mode, the preprocessor flag
// and the diagnostic line as they were, so a caller that switches files has to set or restore
// those itself.
std::FILE *input = nullptr;
bool path_mode = false;
bool preprocessed = false;

int get() { return input ? std::getc(input) : EOF; }
// read_number, scan_word and scan_follow read one character too far and give it back here. C
// guarantees room for a single pushed-back character, so looking further ahead would need another
// method.
void unget(int c) {
    if (c != EOF && input) std::ungetc(c, input);
}

// The C library's classification, on the byte value (bytes above 127 follow
// the C locale: neither letters nor digits nor spaces).
bool is_space(int c) { return c != EOF && std::isspace(static_cast<unsigned char>(c)); }
bool is_alpha(int c) { return c != EOF && std::isalpha(static_cast<unsigned char>(c)); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
// With path mode on, a dot starts a word before next_wdl_token reaches its switch, so ".." and
// "..." become range tokens only while the mode is off.
bool is_word_start(int c) { return is_alpha(c) || c == '_' || (path_mode && (c == '/' || c == '.')); }
bool is_word_char(int c) { return is_word_start(c) || is_digit(c); }

int scan_follow(int expected, int token, int other) {
    const int c = get();
    if (c == expected) return token;
    unget(c);
    return other;
}

// Decimal digits as "%ld" reads them. WDL numbers are 32-bit: a value
// beyond that range stays at its largest value, the same on every platform.
long read_number(int first) {
    std::string digits(1, static_cast<char>(first));
    for (int c = get();; c = get()) {
        if (!is_digit(c)) {
            unget(c);
            break;
        }
        digits += static_cast<char>(c);
    }
    // strtol stops at the largest long on overflow, and the clamp brings a 64-bit long down to the
    // same result: 3000000000 gives 2147483647. No sign is read here, so there is no lower bound
    // to check.
    const long number = std::strtol(digits.c_str(), nullptr, 10);
    return number > INT32_MAX ? INT32_MAX : number;
}

// A known word returns the kind stored in its symbol, so keywords and declared names take the same
// path. An unknown one is entered as NEW_NAME unless it begins with an underscore. The word must
// not be empty, which both callers ensure.
int word_token(const std::string &word, WdlValue *value, int new_underscore_error) {
    WdlSymbol *symbol = lookup_symbol(word.c_str());
    if (symbol) {
        value->symbol = symbol;
        return symbol->kind;
    }
    if (word[0] == '_') {
        workload_error(new_underscore_error, word.c_str());
        return wdl_token::error_word;
    }
    value->symbol = insert_symbol(word.c_str(), wdl_token::NEW_NAME);
    return wdl_token::NEW_NAME;
}

// A full word is reported and dropped, and collecting goes on with the current character. A word
// of 2050 characters therefore ends as its last three, and the result is never empty after an
// overflow.
void add_word_char(std::string &word, int c, int overflow_error) {
    if (word.size() == word_capacity) {
        workload_error(overflow_error, word.c_str());
        word.clear();
    }
    word += static_cast<char>(c);
}

int scan_word(int first, WdlValue *value) {
    std::string word;
    add_word_char(word, first, 74);
    for (int c = get();; c = get()) {
        if (!is_word_char(c)) {
            unget(c);
            break;
        }
        add_word_char(word, c, 74);
    }
    return word_token(word, value, 75);
}

int scan_quoted_word(WdlValue *value) {
    std::string word;
    for (int c = get(); c != '`' && c != EOF; c = get()) {
        if (c == '\n') ++diagnostic_line();
        add_word_char(word, c, 76);
    }
    if (word.empty()) {
        workload_error(77);
        return wdl_token::error_word;
    }
    return word_token(word, value, 78);
}

// The end of the input inside a string ends the token stream with 0, while a bare newline reports
// the same error but still yields the text read so far, so that parsing can go on.
int scan_string(WdlValue *value) {
    std::string text;
    text.reserve(100);
    for (int c = get();; c = get()) {
        if (c == EOF) {
            workload_error(79);
            return 0;
        }
        if (c == '\n') {
            workload_error(79);
            // Counted after the error, so that the message names the line the string broke off on.
            ++diagnostic_line();
            if (preprocessed && read_line_markers() < 0) return 0;
            break;
        }
        if (c == '"') break;
        // Noted before scan_escape replaces c, because afterwards a decoded character looks like a
        // plain one.
        const bool escaped = c == '\\';
        c = scan_escape(c);
        if (c == EOF) {
            workload_error(79);
            return 0;
        }
        if (escaped && c == '\n') ++diagnostic_line();
        text += static_cast<char>(c);
    }
    value->text = substitute_env(keep_wdl_text(text.data(), text.size()));
    return wdl_token::STRING;
}
}  // namespace

void set_wdl_input(std::FILE *stream) { input = stream; }
std::FILE *wdl_input() { return input; }
void set_wdl_path_mode(bool on) { path_mode = on; }
bool wdl_path_mode() { return path_mode; }
void set_wdl_preprocessed(bool on) { preprocessed = on; }
bool wdl_preprocessed() { return preprocessed; }
int wdl_current_line() { return diagnostic_line(); }
const char *wdl_current_file() { return diagnostic_file_name(); }

int scan_escape(int c) {
    if (c != '\\') return c;
    c = get();
    const int decoded = zr::decode_streamed_escape(
        c, [] { return get(); }, [](int d) { unget(d); });
    return decoded >= 0 ? decoded : c;  // any other character (EOF too) stands for itself
}

int next_wdl_token(WdlValue *value) {
    value->number = 0;
    value->second = 0;
    for (;;) {
        int c = get();
        while (is_space(c)) {
            if (c == '\n') {
                // The newline is counted before the markers are followed; counting it afterwards
                // would move a line number set by a marker one too far.
                ++diagnostic_line();
                if (preprocessed && read_line_markers() < 0) return 0;
            }
            c = get();
        }
        if (c == EOF) return 0;
        if (c == '#') {
            // This loop consumes the newline that ends the comment, so the blank-skipping loop
            // above never sees it and the line has to be counted here.
            do c = get();
            while (c != '\n' && c != EOF);
            ++diagnostic_line();
            if (c == EOF) return 0;
            if (preprocessed && read_line_markers() < 0) return 0;
            continue;
        }
        // Digits are tested before words, so "12ab" gives the number 12 and then the word "ab".
        if (is_digit(c)) {
            value->number = read_number(c);
            return wdl_token::NUMBER;
        }
        if (is_word_start(c)) return scan_word(c, value);
        switch (c) {
        case '`': return scan_quoted_word(value);
        case '"': return scan_string(value);
        case '%': return wdl_token::PERCENT;
        case '=': return wdl_token::EQUALS;
        case ':': return scan_follow('=', wdl_token::FORCE_ASSIGN, ':');
        case '.': {
            const int token = scan_follow('.', wdl_token::DOTDOT, '.');
            // Two steps of one character each: "..." passes through DOTDOT to ELLIPSIS, while in
            // "..5" the 5 is pushed back and DOTDOT stands.
            return token == wdl_token::DOTDOT ? scan_follow('.', wdl_token::ELLIPSIS, wdl_token::DOTDOT) : token;
        }
        default: return c;
        }
    }
}
