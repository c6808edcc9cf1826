// Test-side reading of a written object file, independent of the writer:
// fields at byte offsets, and a walk that splits the native file into its
// fields (offset, width) from its own header, blocks and records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vucomp/objfile/object_file_writer.h"

namespace vuobj {

// Assembles each field byte by byte, so neither the host's byte order nor the field's alignment
// matters. Numeric reads go through at(), so a field running past the end throws
// std::out_of_range.
class FileView {
public:
    FileView(const std::vector<uint8_t> &bytes, bool big_endian) : bytes_(bytes), big_(big_endian) {}

    uint32_t u32(std::size_t at) const { return value(at, 4); }
    uint16_t u16(std::size_t at) const { return static_cast<uint16_t>(value(at, 2)); }
    // Ends at a NUL or at the end of the file, whichever comes first; an offset past the end gives
    // an empty string instead of throwing.
    std::string text(std::size_t at) const {
        std::string out;
        while (at < bytes_.size() && bytes_[at] != 0) out += static_cast<char>(bytes_[at++]);
        return out;
    }

private:
    uint32_t value(std::size_t at, int width) const {
        uint32_t v = 0;
        for (int i = 0; i < width; ++i) {
            // The bytes 01 02 read at width 2 give 0x0102 in big-endian order (shifts 8, 0) and
            // 0x0201 in little-endian order (shifts 0, 8).
            const int shift = big_ ? 8 * (width - 1 - i) : 8 * i;
            v |= static_cast<uint32_t>(bytes_.at(at + i)) << shift;
        }
        return v;
    }

    // Held by reference, so the caller's vector must outlive the view.
    const std::vector<uint8_t> &bytes_;
    bool big_;
};

// One field of the file: width 4 or 2 is swapped in the twin, 1 is kept.
struct FieldSpan {
    std::size_t offset;
    std::size_t width;
    const char *what;
};

// A cursor over the native, little-endian file. Each span starts where the one before ended, so
// the spans cover the walked bytes without gaps or overlaps, and their order is the file order.
class FileWalker {
public:
    explicit FileWalker(const std::vector<uint8_t> &bytes) : view_(bytes, false) {}

    uint32_t u32(const char *what) {
        // The value is read before add() moves the cursor; a read past the end throws before a
        // span is recorded.
        const uint32_t v = view_.u32(at_);
        add(4, what);
        return v;
    }
    uint16_t u16(const char *what) {
        const uint16_t v = view_.u16(at_);
        add(2, what);
        return v;
    }
    void bytes(std::size_t n, const char *what) {
        // One span per byte rather than one of width n, because a width above 1 means a swapped
        // field. A count of 0 adds nothing.
        for (std::size_t i = 0; i < n; ++i) add(1, what);
    }
    // A length-prefixed string; returns its length word.
    uint32_t string(const char *what) {
        const uint32_t length = u32(what);
        bytes(length, what);
        return length;
    }
    // Leaves the cursor and the spans alone, so the caller can choose how to record the word it
    // has seen.
    uint32_t peek_u32() const { return view_.u32(at_); }
    std::size_t at() const { return at_; }
    std::vector<FieldSpan> spans;

private:
    void add(std::size_t width, const char *what) {
        spans.push_back({at_, width, what});
        at_ += width;
    }

    FileView view_;
    std::size_t at_ = 0;
};

// Walks the data of one array in S18: element objects (for array elements)
// or element words, the bitmap, then the element arrays' data.
inline void walk_array_data(FileWalker &w, uint16_t element_type, uint32_t allocated, uint32_t element_count,
                            uint32_t bitmap) {
    // Types from 0x10 up have arrays as elements. Each allocated slot then holds a 44-byte object:
    // ten words, the type half and two closing bytes. Below 0x10 the elements are plain words.
    if (element_type >= 0x10) {
        struct Child {
            uint16_t type;
            uint32_t allocated, count, bitmap;
        };
        // Collected first because all the sibling objects and the bitmap come before any child's
        // data.
        std::vector<Child> children;
        for (uint32_t i = 0; i < allocated; ++i) {
            uint32_t words[10];
            for (uint32_t &word : words) word = w.u32("S18 element object");
            const uint16_t type = w.u16("S18 element type");
            w.bytes(2, "S18 element object end");
            children.push_back({type, words[4], words[9], words[7]});
        }
        for (uint32_t i = 0; i < bitmap; ++i) w.u32("S18 bitmap");
        for (const Child &c : children) walk_array_data(w, c.type, c.allocated, c.count, c.bitmap);
        return;
    }
    for (uint32_t i = 0; i < element_count; ++i) w.u32("S18 element");
    for (uint32_t i = 0; i < bitmap; ++i) w.u32("S18 bitmap");
}

// The whole native file as fields. The contents tell only which external
// routines carry an argument descriptor in S9 (the file does not say).
inline std::vector<FieldSpan> walk_object_file(const std::vector<uint8_t> &file, const ObjectFileContents &contents) {
    FileWalker w(file);
    // The 33 words take 132 bytes, and S1 starts right after them. The s-values are section sizes
    // in bytes, while datapools, sync_points and caches count records.
    uint32_t prefix[33];
    for (uint32_t &word : prefix) word = w.u32("header or block");
    const uint32_t s1 = prefix[3], s2 = prefix[4], s5 = prefix[5], s6 = prefix[6], s7 = prefix[7];
    const uint32_t s14 = prefix[8], s15 = prefix[9], s16 = prefix[10], s20 = prefix[11];
    const uint32_t s19 = prefix[14], s17 = prefix[17], s8 = prefix[19];
    const uint32_t datapools = prefix[12 + 11], sync_points = prefix[12 + 14];
    const uint32_t s12 = prefix[12 + 17], caches = prefix[12 + 19];

    for (uint32_t i = 0; i < s1 / 8; ++i) {
        w.u16("S1 kind");
        w.u16("S1 zero");
        w.u32("S1 offset");
    }
    w.bytes(s2, "S2");
    for (uint32_t i = 0; i < s5 / 4; ++i) w.u32("S5");
    // Descriptors vary in length, so the walk runs to the section's end: 12 fixed bytes, then the
    // packed codes at five to a word. An argc of 2 gives one word, 6 gives two and 0 none.
    for (const std::size_t end = w.at() + s6; w.at() < end;) {
        w.u32("S6 entry");
        const uint16_t argc = w.u16("S6 argc");
        w.u16("S6 argm");
        w.u32("S6 zero");
        for (uint32_t i = 0; i < (argc + 4u) / 5; ++i) w.u32("S6 codes");
    }
    struct Symbol {
        uint16_t type;
        uint32_t flags;
    };
    // Kept because the layout of S9 follows from these types and flags, in S7 order.
    std::vector<Symbol> symbols;
    for (uint32_t i = 0; i < s7 / 16; ++i) {
        w.u32("S7 name");
        const uint16_t type = w.u16("S7 type");
        w.bytes(2, "S7 zero half");
        w.u32("S7 value");
        symbols.push_back({type, w.u32("S7 flags")});
    }
    for (uint32_t i = 0; i < s8 / 4; ++i) w.u32("S8");
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        if ((symbols[i].flags & 0x20) == 0) continue;
        // The index i is shared with contents.symbols, which must therefore list the symbols in S7
        // order. It is consulted only for external symbols with a 0x100 or 0x200 flag.
        if ((symbols[i].flags & 0x300) != 0 && contents.symbols.at(i).external.arguments.argc >= 1) {
            const uint16_t argc = w.u16("S9 argc");
            w.u16("S9 argm");
            w.u32("S9 zero");
            for (uint32_t k = 0; k < (argc + 4u) / 5; ++k) w.u32("S9 codes");
        }
        // Bits 4 and 5 of the type hold the number of dimensions: 0x20 gives two records of 32
        // bytes each.
        for (int d = 0; d < ((symbols[i].type >> 4) & 3); ++d) {
            for (int k = 0; k < 5; ++k) w.u32("S9 dimension");
            w.u16("S9 dimension type");
            w.u16("S9 dimension fixed length");
            w.u32("S9 dimension stride");
            w.u32("S9 dimension inner");
        }
        for (int k = 0; k < 4; ++k) w.u32("S9 declaration");
    }
    // The headers of all datapools come before the first column, so the column counts have to be
    // remembered.
    std::vector<uint32_t> columns;
    for (uint32_t i = 0; i < datapools; ++i) {
        w.string("S10 name");
        w.u32("S10 flags");
        columns.push_back(w.u32("S10 columns"));
    }
    for (uint32_t count : columns) {
        for (uint32_t i = 0; i < count; ++i) {
            w.string("S10 column");
            // The mark stands where a literal value would have its length word, so it must be
            // tested before the word is taken as a length.
            if (w.peek_u32() == DATAPOOL_VALUE_FROM_VARIABLE) {
                w.u32("S10 variable mark");
                w.u32("S10 variable");
            } else {
                w.string("S10 value");
            }
        }
    }
    for (uint32_t i = 0; i < sync_points; ++i) w.string("S11");
    for (const std::size_t end = w.at() + s12; w.at() < end;) {
        w.u32("S12 kind");
        const uint32_t n = w.u32("S12 length");
        // The length counts bytes, including the strings' own length words, and starts after
        // itself.
        for (const std::size_t list_end = w.at() + n; w.at() < list_end;) w.string("S12 string");
    }
    std::vector<uint32_t> cookies;
    for (uint32_t i = 0; i < caches; ++i) {
        w.string("S13 name");
        w.u32("S13 zero");
        cookies.push_back(w.u32("S13 count"));
    }
    // Five strings per cookie, so a cache of 3 cookies takes 15. As in S10, all cache headers come
    // first.
    for (uint32_t count : cookies)
        for (uint32_t i = 0; i < 5 * count; ++i) w.string("S13 cookie field");
    for (uint32_t i = 0; i < s14 / 4; ++i) w.u32("S14");
    for (uint32_t i = 0; i < s15 / 8; ++i) {
        w.u16("S15 kind");
        w.u16("S15 zero");
        w.u32("S15 length");
    }
    w.bytes(s16, "S16");
    struct Object {
        uint32_t words[10];
        uint16_t type;
    };
    std::vector<Object> objects;
    for (uint32_t i = 0; i < s17 / 44; ++i) {
        Object o{};
        for (uint32_t &word : o.words) word = w.u32("S17 object");
        o.type = w.u16("S17 element type");
        w.bytes(2, "S17 object end");
        objects.push_back(o);
    }
    // S18 in creation order: S17 backwards.
    const std::size_t s18_start = w.at();
    // Testing before the decrement lets the unsigned index reach 0 without wrapping, and an empty
    // S17 skips the loop.
    for (std::size_t i = objects.size(); i-- > 0;) {
        const Object &o = objects[i];
        // Word 5 is the elements' byte offset within S18; what lies before it is dimension records
        // of 32 bytes. With the cursor at the start of S18, an offset of 64 gives two.
        while (w.at() < s18_start + o.words[5]) {
            for (int k = 0; k < 5; ++k) w.u32("S18 dimension");
            w.u16("S18 dimension type");
            w.u16("S18 dimension fixed length");
            w.u32("S18 dimension stride");
            w.u32("S18 dimension inner");
        }
        walk_array_data(w, o.type, o.words[4], o.words[9], o.words[7]);
    }
    w.bytes(s19, "S19");
    for (const std::size_t end = w.at() + s20; w.at() < end;) {
        // A zero word opens a file record; a nonzero one is a line number followed by its code
        // offset.
        if (w.u32("S20 mark or line") == 0) {
            // Counts the closing NUL too: "ab" takes 3 bytes, and the next record follows without
            // padding.
            std::size_t n = 1;
            while (file.at(w.at() + n - 1) != 0) ++n;
            w.bytes(n, "S20 file name");
        } else {
            w.u32("S20 code offset");
        }
    }
    // The end reached is not compared with the file's size here; the caller checks that the widths
    // add up to it.
    return w.spans;
}

}  // namespace vuobj
