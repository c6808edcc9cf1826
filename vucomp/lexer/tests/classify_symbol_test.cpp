// The token of each symbol kind, by type word and flags, in the order the
// kinds are tested; and the two impossible kinds that stop the compiler.
#include <gtest/gtest.h>

#include <string>

#include "vucomp/lexer/classify_symbol.h"
#include "vucomp/lexer/tokens.h"

namespace {

using namespace vu_token;

// The table holds plain ints, which the test narrows to the 16-bit fields of a SymbolNode. The
// token is what classify_symbol must return for that pair.
struct KindCase {
    int type;
    int flags;
    int token;
};

// The number of array dimensions sits in the type word above the base type: 0x10 is one, 0x20 two
// and 0x30 three.
constexpr int INT_ARRAY_1 = TYPE_INT | 0x10;
constexpr int INT_ARRAY_2 = TYPE_INT | 0x20;
constexpr int INT_ARRAY_3 = TYPE_INT | 0x30;
constexpr int STRING_ARRAY_1 = TYPE_STRING | 0x10;
constexpr int STRING_ARRAY_2 = TYPE_STRING | 0x20;
constexpr int STRING_ARRAY_3 = TYPE_STRING | 0x30;

// In the keyword and B_ rows the type word is itself the expected token. Rows that combine two
// flags fix the order of the tests: if that order changed, the symbol would get the token of the
// other flag.
const KindCase KIND_CASES[] = {
    {WHILE, SYM_KEYWORD, WHILE},
    {EVAR, SYM_KEYWORD, EVAR},
    {B_VBLTIN, SYM_VARIABLE_BUILTIN, B_VBLTIN},
    {B_BLTIN, SYM_FIXED_BUILTIN, B_BLTIN},
    {TYPE_INT, SYM_PROCEDURE, PROCEDURE},
    {TYPE_INT, SYM_PROCEDURE | SYM_EXTERNAL_C, PROCEDURE},
    // Strings.
    {TYPE_STRING, SYM_READONLY, S_RDONLY},
    {TYPE_STRING, SYM_FIXED_BUILTIN, S_BLTIN},
    {TYPE_STRING, SYM_VARIABLE_BUILTIN, S_VBLTIN},
    {STRING_ARRAY_1, SYM_VARIABLE_BUILTIN, S_A_VBLTIN},
    {TYPE_STRING, SYM_ARGUMENT, S_ARG},
    {TYPE_STRING_REF, SYM_ARGUMENT, S_ARG},
    {STRING_ARRAY_1, SYM_ARGUMENT, S_A_ARG},
    {STRING_ARRAY_2, SYM_ARGUMENT, S_AA_ARG},
    {STRING_ARRAY_3, SYM_ARGUMENT, S_AAA_ARG},
    {TYPE_STRING, SYM_FUNCTION, S_FUNCTION},
    {STRING_ARRAY_3, SYM_FUNCTION, S_AAA_FUNCTION},
    {TYPE_STRING, SYM_DECLARED, S_VAR},
    {TYPE_STRING, SYM_SHARED, S_VAR},  // shared strings do not exist; no SH_VAR
    {STRING_ARRAY_2, SYM_DECLARED | SYM_ARRAY, S_AA_VAR},
    // Ints: shared before read-only, argument before function.
    {TYPE_INT, SYM_SHARED, SH_VAR},
    {TYPE_INT, SYM_SHARED | SYM_READONLY, SH_VAR},
    {TYPE_INT, SYM_READONLY, RDONLY},
    {TYPE_INT, SYM_FIXED_BUILTIN, BLTIN},
    {TYPE_INT, SYM_VARIABLE_BUILTIN, VBLTIN},
    {TYPE_INT_REF, SYM_ARGUMENT, ARG},
    {INT_ARRAY_1, SYM_ARGUMENT, A_ARG},
    {INT_ARRAY_2, SYM_ARGUMENT | SYM_FUNCTION, AA_ARG},
    {INT_ARRAY_3, SYM_ARGUMENT, AAA_ARG},
    {TYPE_INT, SYM_FUNCTION, FUNCTION},
    {INT_ARRAY_1, SYM_FUNCTION, A_FUNCTION},
    {INT_ARRAY_2, SYM_FUNCTION, AA_FUNCTION},
    {TYPE_INT, SYM_UNDEFINED, VAR},
    {INT_ARRAY_1, SYM_DECLARED | SYM_ARRAY, A_VAR},
    {INT_ARRAY_3, SYM_PERSISTENT | SYM_ARRAY, AAA_VAR},
};

TEST(LexerClassifySymbolTest, EachKindHasItsToken) {
    for (const KindCase &c : KIND_CASES) {
        SymbolNode symbol;
        symbol.name = "s";
        symbol.type = static_cast<uint16_t>(c.type);
        symbol.flags = static_cast<uint16_t>(c.flags);
        // A token without a name is shown as "?", because streaming a null character pointer is
        // undefined. The flags are printed in hexadecimal so that single bits can be read off.
        EXPECT_EQ(classify_symbol(symbol), c.token)
            << "type " << c.type << " flags 0x" << std::hex << c.flags << ": got "
            << (token_name(classify_symbol(symbol)) ? token_name(classify_symbol(symbol)) : "?");
    }
}

// EXPECT_EXIT runs the call in a child process, so the exit with 255 leaves this test running, and
// the same symbol can be changed and used for the second case.
TEST(LexerClassifySymbolDeathTest, ImpossibleTypesStopTheCompiler) {
    SymbolNode symbol;
    symbol.name = "odd";
    symbol.type = 4;  // a token number without the keyword flag, say
    EXPECT_EXIT(classify_symbol(symbol), ::testing::ExitedWithCode(255),
                "fatal 3/9/189: symbol odd has the invalid type 0x4");

    // The name stays "odd", so both messages carry it. A built-in with one dimension is valid
    // (S_A_VBLTIN in the table above), so two is the smallest count that must stop the compiler.
    symbol.type = STRING_ARRAY_2;
    symbol.flags = SYM_VARIABLE_BUILTIN;
    EXPECT_EXIT(classify_symbol(symbol), ::testing::ExitedWithCode(255),
                "fatal 3/9/185: built-in odd returns an array of 2 dimensions");
}

}  // namespace
