// The lexer's character input and its position: the stream, the push-back,
// the line number and the current source name.
#include "vucomp/lexer/source_reader.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "vucomp/driver/diagnostics.h"
#include "vucomp/lexer/lexer.h"
#include "vucomp/lexer/source_position.h"

namespace {

constexpr int SYSTEM_ERROR_SOURCE_UNREADABLE = 75;

std::FILE *source_stream = nullptr;
int pushed_back[SOURCE_PUSHBACK];
std::size_t pushed_count = 0;

int line_number = 0;
char source_name[SOURCE_NAME_MAX + 1] = "";
bool position_known = false;

}  // namespace

void set_source_stream(std::FILE *stream) {
    source_stream = stream;
    pushed_count = 0;
}

int next_char() {
    if (pushed_count > 0) return pushed_back[--pushed_count];
    if (source_stream == nullptr) return EOF;
    int c = std::getc(source_stream);
    // A read error is no end of the source: the rest would go uncompiled.
    if (c == EOF && std::ferror(source_stream)) system_error(3, SYSTEM_ERROR_SOURCE_UNREADABLE, current_source_name());
    return c;
}

void unread_char(int c) {
    if (c == EOF || pushed_count == SOURCE_PUSHBACK) return;
    pushed_back[pushed_count++] = c;
}

// Line numbers stop at the largest a line record, a code marker and a
// diagnostic can carry.
void count_line() {
    if (line_number < INT_MAX) ++line_number;
}

void set_current_line(int line) { line_number = line; }

int current_line() { return line_number; }

void set_current_source_name(const char *text, std::size_t length) {
    if (length > SOURCE_NAME_MAX) length = SOURCE_NAME_MAX;
    std::memmove(source_name, text, length);  // the text may be the current name
    source_name[length] = '\0';
    position_known = true;
}

const char *current_source_name() { return source_name; }

bool source_position_known() { return position_known; }

void reset_source_reader() {
    source_stream = nullptr;
    pushed_count = 0;
    line_number = 0;
    source_name[0] = '\0';
    position_known = false;
}
