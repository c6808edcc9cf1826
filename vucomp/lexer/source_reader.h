// Character input of the lexer: the current source stream with a few
// characters of push-back, and the line counter and source name that the
// diagnostics read through source_position.h.
#pragma once

#include <cstddef>

// The next byte of the source (0-255), or EOF at its end; a read error is
// fatal system error 75 with the source name.
int next_char();
// Gives a character back; the next call of next_char returns it. EOF is
// ignored. At most SOURCE_PUSHBACK characters may wait at once.
void unread_char(int c);
inline constexpr std::size_t SOURCE_PUSHBACK = 4;

// One more line has been read.
void count_line();

// The longest source name kept (longer names are cut).
inline constexpr std::size_t SOURCE_NAME_MAX = 255;
// Makes the first `length` bytes of the text (at most SOURCE_NAME_MAX) the
// current source name and marks source positions as known.
void set_current_source_name(const char *text, std::size_t length);

// Forgets the stream, the push-back, the line and the name.
void reset_source_reader();
