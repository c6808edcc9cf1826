// The player's own regular expressions: a pattern compiler to a small byte
// code and a backtracking matcher with counted limits, "(...)$n" captures
// and 7-bit classes. Errors carry the engine's numbers; callers turn them
// into the user's fatal error (see regex_builtins.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Item codes of the byte code. A quantifier adds 0x01 (star form) or 0x03
// (counted form, followed by a minimum and a maximum byte; 255 = open).
enum RegexCode : uint8_t {
    RX_CHAR = 0x84,
    RX_END_OF_SUBJECT = 0x86,
    RX_ANY = 0x88,
    RX_CLASS = 0x8C,       // followed by 16 bytes, one bit per 7-bit character
    RX_GROUP_OPEN = 0x93,  // followed by the group's alternative count
    RX_CAPTURE_OPEN = 0x97,
    RX_END_OF_PATTERN = 0x96,
    RX_ALTERNATIVE = 0x9C,
    RX_GROUP_CLOSE = 0xA3,    // followed by minimum and maximum
    RX_CAPTURE_CLOSE = 0xB7,  // followed by minimum, maximum and the subexpression number
};
constexpr uint8_t RX_STAR = 0x01;
constexpr uint8_t RX_COUNTED = 0x03;
constexpr uint8_t RX_OPEN_MAXIMUM = 255;
constexpr uint8_t RX_NO_SUBEXPRESSION = 0xFF;

// Limits of the matcher.
constexpr int RX_MAX_NESTED_GROUPS = 18;
constexpr int RX_MAX_REPEAT_FRAMES = 80;
constexpr int RX_MAX_OPEN_REPEATS = 20000;
constexpr int RX_SUBEXPRESSIONS = 10;
// Backtracking work one search may do (calls of the sequence matcher) before
// it stops with the repetition limit's error: nested repetitions such as
// "(.*)+x" would otherwise take exponential time and hang the user.
constexpr long RX_MAX_MATCH_STEPS = 10'000'000;
constexpr std::size_t RX_CODE_STEP = 1024;

// A compiled pattern: code[0] is the highest subexpression number (0-9) or
// 0xFF, code[1] the alternative count of the top level, the items follow.
struct CompiledPattern {
    std::vector<uint8_t> code;
    bool anchored = false;  // the pattern started with "^"
    int highest_subexpression() const { return code.empty() || code[0] == RX_NO_SUBEXPRESSION ? -1 : code[0]; }
};

// A pattern or matching error with the engine's number (2, 3, 11, 30, ...).
struct RegexError {
    int number;
};

// Compiles the pattern; throws RegexError on a syntax error.
CompiledPattern compile_pattern(const char *pattern);

// What a match found: spans of subexpressions 0-9 (end exclusive here,
// null when not recorded) and the whole match.
struct MatchState {
    const char *sub_start[RX_SUBEXPRESSIONS] = {};
    const char *sub_end[RX_SUBEXPRESSIONS] = {};
    const char *match_start = nullptr;
    const char *match_end = nullptr;
};

// Matches at exactly `subject`: the address after the match, or null.
// Throws RegexError when a limit is passed.
const char *regex_match(const CompiledPattern &pattern, const char *subject, MatchState &state);
// 1 when the pattern matches somewhere in the NUL-terminated subject (an
// anchored pattern at its start only); the spans are in state.
int regex_search(const char *subject, const CompiledPattern &pattern, MatchState &state);

// The literal tail of a pattern text: the text whose arrival can complete
// a match; empty when there is none.
std::string literal_tail(const char *pattern);
