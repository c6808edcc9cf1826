// Symbol kind to token, tested in a fixed order: keywords and bank-valued
// built-ins, procedures, then by base type the read-only, built-in,
// argument, function and variable kinds, each by its array dimensions.
#include "vucomp/lexer/classify_symbol.h"

#include "vucomp/driver/diagnostics.h"
#include "vucomp/lexer/tokens.h"

namespace {

using namespace vu_token;

constexpr int PROGRAM_ERROR_BUILTIN_DIMENSIONS = 185;
constexpr int PROGRAM_ERROR_SYMBOL_TYPE = 189;

// One token per array dimension count 0-3.
struct ByDimensions {
    int tokens[4];
};

constexpr ByDimensions STRING_ARGUMENT{{S_ARG, S_A_ARG, S_AA_ARG, S_AAA_ARG}};
constexpr ByDimensions STRING_FUNCTION{{S_FUNCTION, S_A_FUNCTION, S_AA_FUNCTION, S_AAA_FUNCTION}};
constexpr ByDimensions STRING_VARIABLE{{S_VAR, S_A_VAR, S_AA_VAR, S_AAA_VAR}};
constexpr ByDimensions INT_ARGUMENT{{ARG, A_ARG, AA_ARG, AAA_ARG}};
constexpr ByDimensions INT_FUNCTION{{FUNCTION, A_FUNCTION, AA_FUNCTION, AAA_FUNCTION}};
constexpr ByDimensions INT_VARIABLE{{VAR, A_VAR, AA_VAR, AAA_VAR}};

}  // namespace

int classify_symbol(const SymbolNode &symbol) {
    const int type = symbol.type;
    const int flags = symbol.flags;
    if ((flags & SYM_KEYWORD) != 0 || type == B_BLTIN || type == B_VBLTIN) return type;
    if ((flags & SYM_PROCEDURE) != 0) return PROCEDURE;

    // Dimensions and the by-reference bit aside, the type is int or string.
    const int base = type & ~(TYPE_DIMENSION_MASK | TYPE_INT_REF);
    if (base != TYPE_INT && base != TYPE_STRING)
        program_error(3, PROGRAM_ERROR_SYMBOL_TYPE, symbol.name.c_str(), static_cast<unsigned>(type));
    const int d = type_dimensions(type);

    if (base == TYPE_STRING) {
        if ((flags & SYM_READONLY) != 0) return S_RDONLY;
        if ((flags & SYM_FIXED_BUILTIN) != 0) return S_BLTIN;
        if ((flags & SYM_VARIABLE_BUILTIN) != 0) {
            if (d > 1) program_error(3, PROGRAM_ERROR_BUILTIN_DIMENSIONS, symbol.name.c_str(), d);
            return d == 0 ? S_VBLTIN : S_A_VBLTIN;
        }
        if ((flags & SYM_ARGUMENT) != 0) return STRING_ARGUMENT.tokens[d];
        if ((flags & SYM_FUNCTION) != 0) return STRING_FUNCTION.tokens[d];
        return STRING_VARIABLE.tokens[d];
    }
    if ((flags & SYM_SHARED) != 0) return SH_VAR;
    if ((flags & SYM_READONLY) != 0) return RDONLY;
    if ((flags & SYM_FIXED_BUILTIN) != 0) return BLTIN;
    if ((flags & SYM_VARIABLE_BUILTIN) != 0) return VBLTIN;
    if ((flags & SYM_ARGUMENT) != 0) return INT_ARGUMENT.tokens[d];
    if ((flags & SYM_FUNCTION) != 0) return INT_FUNCTION.tokens[d];
    return INT_VARIABLE.tokens[d];
}
