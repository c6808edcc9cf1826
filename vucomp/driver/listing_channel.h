// The listing channel ("-L"): the program that starts the compiler reads
// every diagnostic from it as one record (a letter, the text, a NUL) and
// learns the outcome from the end byte, "n" for success and "a" otherwise.
#pragma once

#include <string>

// Record letters.
constexpr char LISTING_ERROR = 'E';
constexpr char LISTING_WARNING = 'W';
constexpr char LISTING_DEBUG = 'D';
constexpr char LISTING_FATAL = 'F';

// Opens the path (a named-pipe name is mapped to its FIFO) write-only
// without creating it. Returns false with errno set when it cannot be used.
bool open_listing_channel(const char *path);
bool listing_channel_is_open();
// The channel's descriptor, or -1; read by the interrupt handler.
int listing_channel_descriptor();

// Writes one diagnostic: a record on the channel, or the bare text on
// standard error without it. A channel whose reader went away falls back to
// standard error, so no diagnostic is lost silently.
void write_diagnostic(char letter, const std::string &text);

// Writes the end byte for the exit status (once) and closes the channel.
void finish_listing_channel(int status);

// Forgets the channel without an end byte (tests).
void close_listing_channel_for_tests();
