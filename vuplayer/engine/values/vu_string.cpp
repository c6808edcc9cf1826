// VU string values: creation, reference counting and copy-on-write. Value
// headers are recycled through a free list, since string-building loops make
// and drop one per operation.
#include "vuplayer/engine/values/vu_string.h"

#include <cstdlib>
#include <cstring>

#include "common/memory.h"

namespace {

// Free list of value headers, linked through their text field.
VuString *free_headers = nullptr;

// Takes the head of the free list, or allocates when it is empty. The link sits in the text field,
// so it must be read before text is overwritten. The count starts at 0 because the creator is not
// counted.
VuString *new_header(uint16_t flags, char *text) {
    VuString *s = free_headers;
    if (s != nullptr)
        free_headers = reinterpret_cast<VuString *>(s->text);
    else
        s = static_cast<VuString *>(safe_malloc(sizeof(VuString)));
    s->flags = flags;
    s->ref_count = 0;
    s->text = text;
    return s;
}

// Overwrites text with the list link, so the caller must have freed or given up the text first.
void free_header(VuString *s) {
    s->flags = 0;
    s->text = reinterpret_cast<char *>(free_headers);
    free_headers = s;
}

char *copy_text(const char *text, std::size_t length) {
    char *copy = static_cast<char *>(safe_malloc(length + 1));
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// A constant or borrowed flag overrules the ownership flags, so such a text is never changed in
// place.
bool owns_text(const VuString *s) {
    return (s->flags & (VU_STRING_OWNS_TEXT | VU_STRING_HEAP_TEXT)) != 0 &&
           (s->flags & (VU_STRING_CONSTANT | VU_STRING_BORROWED)) == 0;
}

}  // namespace

VuString *new_string_value(char *heap_text) { return new_header(VU_STRING_HEAP_TEXT, heap_text); }

VuString *new_string_copy(const char *text, uint16_t flags) {
    if (text == nullptr) text = "";
    return new_header(static_cast<uint16_t>(flags | VU_STRING_HEAP_TEXT), copy_text(text, std::strlen(text)));
}

VuString *new_string_bytes(const char *text, uint32_t length) {
    return new_header(VU_STRING_HEAP_TEXT, copy_text(text, length));
}

VuString *new_borrowed_string(const char *text) {
    return new_header(VU_STRING_BORROWED, const_cast<char *>(text ? text : ""));
}

VuString *empty_string_constant() {
    static char empty_text[1] = "";
    static VuString empty = {VU_STRING_CONSTANT, 0, empty_text};
    return &empty;
}

// The text has to be freed before free_header reuses its field as a link.
int release_string(VuString *s) {
    if (s == nullptr || string_is_constant(s) || s->ref_count != 0) return 0;
    if ((s->flags & VU_STRING_BORROWED) == 0) std::free(s->text);
    free_header(s);
    return 1;
}

// A count of 2 becomes 1 and the value stays; a count of 1 or 0 ends in its release.
void drop_string(VuString *s) {
    if (s == nullptr || string_is_constant(s)) return;
    if (s->ref_count > 0) --s->ref_count;
    release_string(s);
}

// On every path *holder ends up with a count of 0, so a holder that counts its reference must
// raise it again afterwards.
void make_string_writable(VuString **holder, bool held) {
    VuString *s = *holder;
    if (s == nullptr) {
        *holder = new_header(VU_STRING_HEAP_TEXT, nullptr);
        return;
    }
    if (held) {
        if (s->ref_count <= 1 && owns_text(s)) {
            s->ref_count = 0;
            return;
        }
        // Gives up this holder's share before copying: a count of 3 becomes 2, and the other
        // holders keep the old text.
        if (!string_is_constant(s) && s->ref_count > 0) --s->ref_count;
    } else if (s->ref_count == 0 && owns_text(s)) {
        return;
    }
    *holder = new_string_copy(s->text);
}

VuString *concat_strings(const VuString *a, const VuString *b) {
    const char *ta = string_text(a);
    const char *tb = string_text(b);
    std::size_t la = std::strlen(ta);
    std::size_t lb = std::strlen(tb);
    char *text = static_cast<char *>(safe_malloc(la + lb + 1));
    std::memcpy(text, ta, la);
    // The extra byte copies b's terminator, which ends the joined text.
    std::memcpy(text + la, tb, lb + 1);
    return new_header(VU_STRING_HEAP_TEXT, text);
}
