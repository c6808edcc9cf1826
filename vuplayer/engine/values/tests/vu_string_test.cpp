// String values: reference counting, constants, borrowed texts and the
// copy-on-write rule of make_string_writable.
#include <gtest/gtest.h>

#include <cstring>

#include "vuplayer/engine/values/vu_string.h"

namespace {

// A new string starts with no holders. release_string frees only a value nobody holds and leaves
// the count alone: with two holders it returns 0, and the drop after it brings the count from 2 to
// 1.
TEST(VuString, ConstantsAreNeverFreedAndSharedValuesLastTillTheLastHolder) {
    VuString *empty = empty_string_constant();
    EXPECT_EQ(release_string(empty), 0);
    drop_string(empty);
    EXPECT_STREQ(empty_string_constant()->text, "");

    VuString *s = new_string_copy("shared");
    retain_string(s);                 // holder 1
    retain_string(s);                 // holder 2
    EXPECT_EQ(release_string(s), 0);  // still held
    drop_string(s);
    EXPECT_EQ(s->ref_count, 1u);
    EXPECT_STREQ(s->text, "shared");
    drop_string(s);  // the last holder frees it (ASan checks the rest)
}

// The value points at the caller's array instead of copying it, so releasing the value must not
// free the text, which here lies on the stack.
TEST(VuString, BorrowedTextStaysTheCallers) {
    char text[] = "outside";
    VuString *s = new_borrowed_string(text);
    EXPECT_EQ(s->text, text);
    EXPECT_EQ(release_string(s), 1);
    EXPECT_STREQ(text, "outside");
}

// The held argument says whether the caller's own reference is in the count: a count of 1 is the
// caller alone when held, but somebody else when not. Borrowed text is copied in either case.
TEST(VuString, MakeWritableCopiesOnlyWhatOthersSee) {
    struct Case {
        uint16_t flags;
        uint32_t count;
        bool held;
        bool stays;
    } cases[] = {
        {VU_STRING_HEAP_TEXT, 0, true, true},   {VU_STRING_HEAP_TEXT, 1, true, true},
        {VU_STRING_HEAP_TEXT, 2, true, false},  {VU_STRING_HEAP_TEXT, 0, false, true},
        {VU_STRING_HEAP_TEXT, 1, false, false}, {VU_STRING_BORROWED, 0, false, false},
    };
    for (const Case &c : cases) {
        VuString *s = c.flags == VU_STRING_BORROWED ? new_borrowed_string("text") : new_string_copy("text");
        s->ref_count = c.count;
        VuString *holder = s;
        make_string_writable(&holder, c.held);
        EXPECT_STREQ(holder->text, "text");
        EXPECT_EQ(holder == s, c.stays) << c.count << " " << c.held;
        if (holder != s) {
            EXPECT_EQ(holder->ref_count, 0u);
            EXPECT_EQ(holder->flags & VU_STRING_HEAP_TEXT, VU_STRING_HEAP_TEXT);
            release_string(holder);
            // Clears the count set by hand above, so that the release below frees the original.
            s->ref_count = 0;
        }
        release_string(s);
    }
    // A null holder gets a new value without text, which string_text reads as "".
    VuString *fresh = nullptr;
    make_string_writable(&fresh, false);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->text, nullptr);
    EXPECT_STREQ(string_text(fresh), "");
    release_string(fresh);

    // The constant is shared, so the holder is moved to a copy and the constant keeps its count of
    // 0.
    VuString *constant = empty_string_constant();
    make_string_writable(&constant, true);
    EXPECT_NE(constant, empty_string_constant());
    EXPECT_EQ(empty_string_constant()->ref_count, 0u);
    release_string(constant);
}

// new_string_bytes takes two of the four bytes and ends them with a terminator; a null operand of
// concat_strings adds nothing. Every release returns 1, as concatenation keeps no hold on its
// operands.
TEST(VuString, ConcatenationAndBytes) {
    VuString *a = new_string_copy("ab");
    VuString *b = new_string_bytes("cdef", 2);
    VuString *c = concat_strings(a, b);
    EXPECT_STREQ(c->text, "abcd");
    VuString *d = concat_strings(nullptr, c);
    EXPECT_STREQ(d->text, "abcd");
    for (VuString *s : {a, b, c, d}) EXPECT_EQ(release_string(s), 1);
}

}  // namespace
