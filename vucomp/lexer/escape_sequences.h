// The backslash escapes that string and character literals and the file
// names of line markers share: one to three octal digits, and b, f, n, r, t.
// What any other escaped character means is up to the caller.
#pragma once

// Decodes the escape whose first character (after the backslash) is `c`.
// `next` yields further characters and `unread` gives back the one that
// ends an octal escape. Returns the byte (0-255), or -1 when `c` starts none
// of the shared escapes (nothing more has then been read).
template <typename Next, typename Unread>
int decode_escape(int c, Next &&next, Unread &&unread) {
    if (c >= '0' && c <= '7') {
        int value = c - '0';
        for (int digits = 1; digits < 3; ++digits) {
            int d = next();
            if (d < '0' || d > '7') {  // 8, 9 and any other character end the digits
                unread(d);
                break;
            }
            value = value * 8 + (d - '0');
        }
        return value & 0xff;
    }
    switch (c) {
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return -1;
    }
}
