// Fuzz target of the pattern compiler and matcher: the input's first line
// is a pattern, the rest a subject. Compiling may refuse the pattern and
// matching may hit a limit (both RegexError); nothing else may go wrong.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vuplayer/engine/regex/regex_pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    std::string input(reinterpret_cast<const char *>(data), size);
    std::size_t nl = input.find('\n');
    std::string pattern = input.substr(0, nl);
    std::string subject = nl == std::string::npos ? std::string() : input.substr(nl + 1);
    // Keep the backtracking bounded in time.
    if (pattern.size() > 64 || subject.size() > 256) return 0;
    try {
        CompiledPattern p = compile_pattern(pattern.c_str());
        MatchState state;
        if (regex_search(subject.c_str(), p, state) == 1) {
            if (state.match_start == nullptr || state.match_end < state.match_start) __builtin_trap();
            for (int i = 0; i < RX_SUBEXPRESSIONS; ++i)
                if (state.sub_start[i] != nullptr && state.sub_end[i] <= state.sub_start[i]) __builtin_trap();
        }
        (void)literal_tail(pattern.c_str());
    } catch (const RegexError &) {}
    return 0;
}
