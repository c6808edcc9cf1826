// The WDL scanner: turns the characters of the workload file being read into
// the grammar's tokens, one per call; skips blanks and "#" comments, reads
// numbers, words, back-quoted words, strings with escapes and environment
// substitution, and follows the preprocessor's "#line N "file"" markers.
#pragma once

#include <cstdio>

struct WdlSymbol;
struct ScheduleNode;
struct DlbList;

// The value handed to the parser with each token, and the value of every
// grammar symbol: two pointer-sized words. The second carries the upper
// bound of an index range; it is 0 for every token.
struct WdlValue {
    union {
        long number;
        char *text;         // STRING: a new text the parser's actions keep
        WdlSymbol *symbol;  // a word
        ScheduleNode *node;
        DlbList *dlb;
    };
    long second;
};

// The input of the scanner: the file being read (null: none). The line
// number (diagnostic_line) is set by the caller.
void set_wdl_input(std::FILE *input);
std::FILE *wdl_input();

// Path mode: "/" and "." are word characters (inside a schedule expression).
void set_wdl_path_mode(bool on);
bool wdl_path_mode();

// Preprocessor flag ("-m"): line markers are followed after each newline.
void set_wdl_preprocessed(bool on);
bool wdl_preprocessed();

// The next token (0 at the end of the input) and its value.
int next_wdl_token(WdlValue *value);

// Follows "#" lines at the present position: -1 at the end of the input,
// else 1 with the first other character pushed back.
int read_line_markers();

// The current line and file name of diagnostics (kept by the diagnostics).
int wdl_current_line();
const char *wdl_current_file();

// The string helpers: the character c of a string as it stands (a backslash
// reads its escape from the input), and "$NAME" / "${NAME}" substitution,
// which returns the text itself or a new kept text.
int scan_escape(int c);
char *substitute_env(char *text);

// Texts of STRING tokens live until the workload is cleared.
char *keep_wdl_text(const char *text, std::size_t length);
void clear_wdl_texts();
