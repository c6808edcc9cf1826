// The backslash escapes that string and character literals and the file
// names of line markers share: one to three octal digits, and b, f, n, r, t.
// What any other escaped character means is up to the caller.
#pragma once

#include "base/escapes.h"

// Decodes the escape whose first character (after the backslash) is `c`.
// `next` yields further characters and `unread` gives back the one that
// ends an octal escape. Returns the byte (0-255), or -1 when `c` starts none
// of the shared escapes (nothing more has then been read).
template <typename Next, typename Unread>
int decode_escape(int c, Next &&next, Unread &&unread) {
    return zr::decode_streamed_escape(c, next, unread);
}
