// Operators and punctuation: a table of the two-character operators by
// their first character; the first continuation that matches wins, and a
// character that starts no operator is its own token.
#include <cstdio>

#include "vucomp/lexer/source_reader.h"
#include "vucomp/lexer/token_readers.h"
#include "vucomp/lexer/tokens.h"

namespace {

using namespace vu_token;

constexpr char ANY = 0;  // any other continuation (left unread)
constexpr int NONE = 0;

struct OperatorRule {
    char first;
    char second;  // ANY: the rule for any other character
    int token;
    int token_with_eq;  // LSHIFT and RSHIFT followed by '=' (NONE elsewhere)
};

// ORDER: for each first character, its continuations in matching order.
constexpr OperatorRule OPERATOR_RULES[] = {
    {'!', '=', NE, NONE},     {'!', ANY, NOT, NONE},    {'%', '=', MOD_EQ, NONE},   {'%', '%', HTTP_PERCENT, NONE},
    {'&', '=', AND_EQ, NONE}, {'&', '&', AND, NONE},    {'*', '=', MUL_EQ, NONE},   {'+', '=', ADD_EQ, NONE},
    {'+', '+', PP, NONE},     {'-', '=', SUB_EQ, NONE}, {'-', '-', MM, NONE},       {'.', '.', ELLIPSIS, NONE},
    {'/', '=', DIV_EQ, NONE}, {'<', '=', LE, NONE},     {'<', '<', LSHIFT, LSH_EQ}, {'<', ANY, LT, NONE},
    {'=', '=', EQ, NONE},     {'>', '=', GE, NONE},     {'>', '>', RSHIFT, RSH_EQ}, {'>', ANY, GT, NONE},
    {'^', '=', XOR_EQ, NONE}, {'|', '=', OR_EQ, NONE},  {'|', '|', OR, NONE},
};

}  // namespace

int read_operator(int first) {
    bool known_first = false;
    int c = EOF;
    for (const OperatorRule &rule : OPERATOR_RULES) {
        if (rule.first != first) continue;
        if (!known_first) {
            known_first = true;
            c = next_char();
        }
        if (rule.second == ANY) {
            unread_char(c);
            return rule.token;
        }
        if (c != rule.second) continue;
        if (rule.token_with_eq != NONE) {
            int third = next_char();
            if (third == '=') return rule.token_with_eq;
            unread_char(third);
        }
        return rule.token;
    }
    if (known_first) unread_char(c);
    return static_cast<unsigned char>(first);
}
