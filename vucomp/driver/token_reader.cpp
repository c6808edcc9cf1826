// Stands in for the grammar until it exists: reads the source's tokens
// through the lexer (so every lexical diagnostic, line marker and line
// record happens) and reports the end of the source.
#include "vucomp/driver/parse_script.h"

#include "vucomp/lexer/lexer.h"

int parse_script() {
    while (lex_token() != 0) {
    }
    return 0;
}
