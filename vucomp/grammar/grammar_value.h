// The parser's semantic value: three words, the value itself and two
// auxiliary words (for instance the start of an array expression and its
// symbol, or a declaration's type and flags). A plain struct, so Bison's
// stacks can grow by copying.
#pragma once

#include <cstdint>

struct GrammarValue {
    int32_t v;
    int32_t a;
    int32_t b;
};
