// The token numbers of WDL (the symbol kinds of the run master's symbol
// table), generated from wdl_tokens.def, and the texts that name a kind.
#pragma once

namespace wdl_token {
enum : int {
#define WDL_TOKEN(id, number, text) id = number,
#include "runmaster/workload/symbols/wdl_tokens.def"
#undef WDL_TOKEN
};
constexpr int first = INT_PARAMETER;
constexpr int last = PERCENT;
// The token the scanner returns after a word it could not accept.
constexpr int error_word = '_';
}  // namespace wdl_token

// The kind name that messages print for a symbol of the kind: the five
// object kinds have their own ("wdf identifier", ...); any other "WDL reserved".
const char *wdl_kind_name(int kind);

// The keyword or kind text of a token number (for traces); "" when unknown.
const char *wdl_token_text(int token);
