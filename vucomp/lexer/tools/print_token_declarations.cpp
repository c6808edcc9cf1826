// Prints the grammar's token declarations, "%token NAME number" one a line,
// from tokens.h, so the Bison grammar pins the numbers the lexer returns
// without typing them a second time.
#include <cstdio>

#include "vucomp/lexer/tokens.h"

int main() {
    for (int token = vu_token::FIRST_TOKEN; token < vu_token::AFTER_LAST_TOKEN; ++token)
        if (std::printf("%%token %s %d\n", vu_token::token_name(token), token) < 0) return 1;
    return std::fflush(stdout) == 0 ? 0 : 1;
}
