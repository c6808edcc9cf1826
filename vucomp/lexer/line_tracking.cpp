// Source lines and files: the preprocessor's line markers ("# N "file" flags"
// and "#line N "file""), the current source file with its string index, and
// the line table's file and line records.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "vucomp/code/code_buffer.h"
#include "vucomp/constants/string_pool.h"
#include "vucomp/driver/diagnostics.h"
#include "vucomp/lexer/escape_sequences.h"
#include "vucomp/lexer/lexer.h"
#include "vucomp/lexer/source_position.h"
#include "vucomp/lexer/source_reader.h"
#include "vucomp/lexer/token_readers.h"
#include "vucomp/objfile/line_table.h"

namespace {

constexpr int ERROR_MARKER_TOO_LONG = 10;
constexpr int ERROR_BAD_MARKER = 11;
// Source file names are string constants of this kind.
constexpr int FILE_NAME_STRING_KIND = 3;

// A marker line is read into this many bytes, its newline included.
constexpr std::size_t MARKER_BUFFER_SIZE = 2048;

uint32_t code_size_at_last_record = 0;
int32_t source_string = 0;
std::string substituted_name;
std::string substitute_name;

// Decodes the escapes of a marker's file name in place: the shared ones,
// and any other escaped character stands for itself.
void decode_marker_name(char *text) {
    const char *in = text;
    char *out = text;
    auto next = [&in]() -> int { return *in != '\0' ? static_cast<unsigned char>(*in++) : EOF; };
    auto unread = [&in](int c) {
        if (c != EOF) --in;
    };
    while (*in != '\0') {
        int c = next();
        if (c == '\\' && *in != '\0') {
            int e = next();
            int byte = decode_escape(e, next, unread);
            c = byte >= 0 ? byte : e;
        }
        *out++ = static_cast<char>(c);
    }
    *out = '\0';
}

// Reads the rest of a marker line after its '#'. Returns the line's length
// without the newline, or -1 when the line does not fit the buffer.
// `at_end` tells that the source ended on this line.
long read_marker_line(char *line, bool *at_end) {
    std::size_t length = 0;
    *at_end = false;
    for (;;) {
        int c = next_char();
        if (c == EOF) {
            *at_end = true;
            break;
        }
        if (c == '\n') break;
        if (length == MARKER_BUFFER_SIZE - 2) {  // no room for the newline
            unread_char(c);
            return -1;
        }
        line[length++] = static_cast<char>(c);
    }
    if (length > 0 && line[length - 1] == '\r') --length;
    line[length] = '\0';
    return static_cast<long>(length);
}

// A number as "%d" reads it (blanks, a sign, digits), held at the ends of
// the int range instead of overflowing; false without a digit.
bool scan_number(const char *text, int *number) {
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    long long value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text)
        if (value <= INT_MAX) value = value * 10 + (*text - '0');
    value = negative ? -value : value;
    *number = static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
    return true;
}

// The line number a marker line gives ("%d", or "%4s%d" with the word
// "line"), or false when it is no marker.
bool parse_marker_number(const char *line, int *number) {
    if (scan_number(line, number)) return true;
    const char *word = line;
    while (std::isspace(static_cast<unsigned char>(*word))) ++word;
    std::size_t length = 0;
    while (length < 4 && word[length] != '\0' && !std::isspace(static_cast<unsigned char>(word[length]))) ++length;
    return length == 4 && std::strncmp(word, "line", 4) == 0 && scan_number(word + 4, number);
}

}  // namespace

int read_line_marker() {
    for (;;) {
        int c = next_char();
        if (c == EOF) return -1;
        if (c != '#') {
            unread_char(c);
            return 1;
        }
        char line[MARKER_BUFFER_SIZE];
        bool at_end = false;
        if (read_marker_line(line, &at_end) < 0) {
            report_error(ERROR_MARKER_TOO_LONG);
            do {
                c = next_char();
                if (c == EOF) return -1;
            } while (c != '\n');
            count_line();
            continue;
        }
        int number = 0;
        if (!parse_marker_number(line, &number)) {
            // The bad line's own newline (pushed back) counts it as a line.
            if (!at_end) unread_char('\n');
            report_error(ERROR_BAD_MARKER);
            return at_end ? -1 : 1;
        }
        set_current_line(number);
        if (char *quote = std::strchr(line, '"')) {
            char *name = quote + 1;
            decode_marker_name(name);
            name[std::strcspn(name, "\"")] = '\0';
            bool substituted = !substituted_name.empty() && substituted_name == name;
            set_source_file(substituted ? substitute_name.c_str() : name);
        }
        if (at_end) return -1;
    }
}

// A marker may come between two adjacent string literals (the preprocessor
// writes one in place of many blank lines); entering the file name goes
// through the pool's current literal, so the literal waiting to be joined
// is kept aside and put back.
void set_source_file(const char *name) {
    set_current_source_name(name, std::strcspn(name, "\""));
    const char *current = current_source_name();
    const bool literal_waiting = has_current_literal();
    std::string waiting;
    if (literal_waiting) waiting.assign(current_literal_text(), current_literal_length() - 1);
    source_string = add_string_constant(current, FILE_NAME_STRING_KIND);
    if (literal_waiting) {
        clear_current_literal();
        append_current_literal(waiting.data(), waiting.size());
    }
    if (line_table_enabled()) line_table_add_file(current);
}

int32_t current_source_string() { return source_string; }

void set_marker_name_substitute(const std::string &from, const std::string &to) {
    substituted_name = from;
    substitute_name = to;
}

void add_line_record() {
    code_size_at_last_record = code_size();
    line_table_add_line(static_cast<uint32_t>(current_line()), code_size_at_last_record);
}

int end_source_line() {
    if (error_count() == 0 && line_table_enabled() && code_size() > code_size_at_last_record) add_line_record();
    count_line();
    return read_line_marker();
}

void reset_line_tracking() {
    code_size_at_last_record = 0;
    source_string = 0;
    substituted_name.clear();
    substitute_name.clear();
}
