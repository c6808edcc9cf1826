// VU string values: a NUL-terminated text shared by reference count. The
// flags say who owns the text; constants are never freed. The reference
// count is 32-bit in memory (the file form's 16 bits would wrap when one
// value fills a large array).
#pragma once

#include <cstdint>

#include "formats/vu/vu_value_layout.h"

struct VuString {
    uint16_t flags;      // VU_STRING_CONSTANT, _OWNS_TEXT, _HEAP_TEXT, _BORROWED
    uint32_t ref_count;  // holders besides the one that created the value
    char *text;          // null only for a fresh writable value
};

// A value over a heap text it takes over (flags 8, count 0).
VuString *new_string_value(char *heap_text);
// A value over a heap copy of the text (flags | 8); a null text copies "".
VuString *new_string_copy(const char *text, uint16_t flags = VU_STRING_HEAP_TEXT);
// A value over the first `length` bytes of the text (flags 8).
VuString *new_string_bytes(const char *text, uint32_t length);
// A value over a text that stays the caller's (flags 0x10).
VuString *new_borrowed_string(const char *text);
// The one shared "" constant (flags 3); read operations hand it out for nulls.
VuString *empty_string_constant();

inline void retain_string(VuString *s) { ++s->ref_count; }
// Frees the value (and its text unless borrowed) when it is not constant
// and its count is 0; returns 1 when freed.
int release_string(VuString *s);
// Lowers the count of a held value and releases it when no longer held.
void drop_string(VuString *s);
inline bool string_is_constant(const VuString *s) { return (s->flags & VU_STRING_CONSTANT) != 0; }
inline const char *string_text(const VuString *s) { return s && s->text ? s->text : ""; }

// Makes *holder a value whose text may be changed in place. A null holder
// gets a new value with a null text (flags 8). With `held` (the holder's
// reference is counted in the value) a value with count 0 or 1 that owns its
// text stays (count lowered to 0); otherwise the count is lowered and the
// holder gets a private heap copy. Without `held` a value with count 0 that
// owns its text stays; any other is copied.
void make_string_writable(VuString **holder, bool held);

// A new heap value a followed by b (neither released).
VuString *concat_strings(const VuString *a, const VuString *b);
