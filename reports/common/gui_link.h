// The host progress channel: one code byte and a fixed-width payload per
// message, written to the file or FIFO named by PIPEPATH, or to standard
// error when PIPEPATH is unset or cannot be opened.
#pragma once

#include <string_view>

// Message codes of the channel.
enum GuiLinkCode : char {
    GUI_LINK_PROCESS = 'P',   // the process id, "%15d"
    GUI_LINK_COUNTER = 'c',   // four raw bytes of a 32-bit value
    GUI_LINK_DONE = 'd',      // percent done, "%3d": the program has finished
    GUI_LINK_PROGRESS = 'p',  // percent done, "%3d"
    GUI_LINK_ERROR = 'e',     // the text length, "%5d", then the text
    GUI_LINK_WARNING = 'w'    // the text length, "%5d", then the text
};

// The longest text an "e" or "w" message carries: its length must fit the
// five-character field, or the host would lose the framing.
constexpr std::size_t kGuiLinkMaxText = 99999;

// Opens the channel from PIPEPATH (the process environment first, then the
// array main received; null is allowed). Called once, before any message.
void gui_link_open(char **environment);

// Writes one message: `percent` for "p", "d" (and its 32 bits for "c"),
// `text` for "e" and "w" (cut to kGuiLinkMaxText). Any other code is the
// code byte alone. Write failures are not reported.
void gui_link_send(char code, int percent, std::string_view text = {});

// Closes an opened path; the channel is standard error again.
void gui_link_close();

// The channel's descriptor (2 until a path is opened); the fatal-signal
// handler writes to it directly.
int gui_link_descriptor();

// Formats one message into `out` (room for 6 + kGuiLinkMaxText bytes) and
// returns its length; what gui_link_send writes. Async-signal-safe.
std::size_t gui_link_format(char code, int percent, const char *text, std::size_t text_length, char *out);
