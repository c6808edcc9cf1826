// The GAP option table: the GUI playback options by id and name, in the
// order in which they are applied, shared by the run master's suite
// conversion and GUI playback. ReadAGapString is GUI playback's export that
// gives an option's current value.
#pragma once

#include <cstddef>

struct GapOption {
    unsigned id;
    const char *name;
};

// 33 named rows, ended by a row with id 0.
extern const GapOption gap_option_table[];
constexpr std::size_t kGapOptionCount = 33;
// The first 20 rows are the current playback options
// (GAPSO_DEFAULT_INFO .. GAPSO_TESTLOG_DETAIL).
constexpr std::size_t kGapCurrentOptionCount = 20;

// The table position of the name (exact comparison), or -1.
int gap_option_position(const char *name);

// Writes the current value of option `id` as text into buffer (260 bytes)
// and returns its length plus 1; an id it does not serve gives an empty
// text and 0. Until GUI playback is built, a weak default serves no id.
extern "C" unsigned ReadAGapString(char *buffer, unsigned id);
