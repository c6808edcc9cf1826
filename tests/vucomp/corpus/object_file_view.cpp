// Object-file reading for the corpus tests: sections located from the
// header and descriptor blocks, records decoded with the shared layout.
#include "tests/vucomp/corpus/object_file_view.h"

#include <cstring>
#include <stdexcept>

namespace corpus {

namespace {

// A byte range [offset, offset + size) of the file, checked.
bool take(const std::vector<uint8_t> &bytes, uint64_t offset, uint64_t size, std::vector<uint8_t> &out) {
    // The offset is tested first, so the subtraction cannot wrap. In a 100-byte file, offset 90
    // takes size 10 but not 11, and an empty range at offset 100 is accepted.
    if (offset > bytes.size() || size > bytes.size() - offset) return false;
    out.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
               bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
    return true;
}

// Copies the bytes instead of casting the pointer, because the offset may not be aligned for T; T
// must be trivially copyable. A record that does not fit throws, and read_object_file turns that
// into its error text.
template <typename T>
T record_at(const std::vector<uint8_t> &bytes, std::size_t offset) {
    if (offset > bytes.size() || sizeof(T) > bytes.size() - offset)
        throw std::out_of_range("record past the end of its section");
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

std::string text_at(const std::vector<uint8_t> &area, uint32_t offset) {
    if (offset >= area.size()) throw std::out_of_range("text offset past the string area");
    const char *start = reinterpret_cast<const char *>(area.data() + offset);
    // The bound makes a text without a closing NUL end with the area instead of running past it.
    std::size_t length = strnlen(start, area.size() - offset);
    return std::string(start, length);
}

}  // namespace

uint32_t ByteCursor::word() {
    uint32_t value = record_at<uint32_t>(bytes_, at_);
    at_ += 4;
    return value;
}

std::string ByteCursor::string() {
    uint32_t length = word();
    if (length == 0) return "<missing>";
    if (length > bytes_.size() - at_) throw std::out_of_range("string past the end of its section");
    // The stored length counts the NUL, so 4 gives three characters and 1 gives an empty string,
    // which stays distinct from a missing one. The position then moves by the full length.
    std::string text(reinterpret_cast<const char *>(bytes_.data() + at_), length - 1);
    at_ += length;
    return text;
}

int32_t ObjectFileView::index_of(const std::string &name) const {
    auto found = symbol_index.find(name);
    if (found == symbol_index.end()) throw std::out_of_range("no symbol named " + name);
    return found->second;
}

const vuobj::SymbolRecord &ObjectFileView::symbol(const std::string &name) const { return symbols.at(index_of(name)); }

uint32_t ObjectFileView::routine_entry(const std::string &name) const {
    // The symbol's value serves as a byte offset into S6, so the name must belong to a routine.
    return record_at<vuobj::RoutineDescriptorHead>(routines, symbol(name).value).entry;
}

std::optional<ObjectFileView> read_object_file(const std::vector<uint8_t> &bytes, std::string &error) {
    ObjectFileView view;
    if (bytes.size() < sizeof view.prefix) {
        error = "shorter than the header";
        return std::nullopt;
    }
    std::memcpy(&view.prefix, bytes.data(), sizeof view.prefix);
    const vuobj::FileHeader &h = view.prefix.header;
    std::vector<uint8_t> s1, s2, s5, s7, code;
    // S1, S2, S5, S6 and S7 lie back to back and are located by size alone, so the order of these
    // steps matters. After a failure ok stops further reads while the sums go on harmlessly.
    uint64_t at = vuobj::FIRST_SECTION_OFFSET;
    bool ok = take(bytes, at, h.s1_size, s1);
    at += h.s1_size;
    ok = ok && take(bytes, at, h.s2_size, s2);
    at += h.s2_size;
    ok = ok && take(bytes, at, h.s5_size, s5);
    at += h.s5_size;
    ok = ok && take(bytes, at, h.s6_size, view.routines);
    at += h.s6_size;
    ok = ok && take(bytes, at, h.s7_size, s7);
    const vuobj::DatapoolBlock &d = view.prefix.datapools;
    const vuobj::CookieBlock &f = view.prefix.cookies;
    ok = ok && take(bytes, d.s10_offset, d.s10_size, view.datapools);
    ok = ok && take(bytes, d.s11_offset, d.s11_size, view.sync_points);
    ok = ok && take(bytes, view.prefix.info.s12_offset, view.prefix.info.s12_size, view.info);
    ok = ok && take(bytes, f.s13_offset, f.s13_size, view.cookies);
    // The code starts right behind S13. Widening to 64 bits before adding keeps the sum from
    // wrapping at 32 bits.
    uint64_t code_at = uint64_t{f.s13_offset} + f.s13_size;
    ok = ok && h.s14_size % 4 == 0 && take(bytes, code_at, h.s14_size, code);
    // S15 and S16 are not read; their sizes are needed to reach S17.
    uint64_t s17_at = code_at + h.s14_size + h.s15_size + h.s16_size;
    ok = ok && take(bytes, s17_at, view.prefix.arrays.s17_size, view.array_objects);
    ok = ok && take(bytes, s17_at + view.prefix.arrays.s17_size, view.prefix.arrays.s18_size, view.array_data);
    std::vector<uint8_t> s19;
    ok = ok && take(bytes, view.prefix.shared.s19_offset, view.prefix.shared.s19_size, s19);
    // The loops below step by whole records and would silently drop a partial one at the end.
    if (!ok || s1.size() % 8 != 0 || s5.size() % 4 != 0 || s7.size() % 16 != 0) {
        error = "a section does not fit the file";
        return std::nullopt;
    }
    try {
        // S1 lists the highest string index first.
        std::size_t string_count = s1.size() / 8;
        view.strings.resize(string_count + 1);
        for (std::size_t p = 0; p < string_count; ++p) {
            auto d1 = record_at<vuobj::StringDescriptor>(s1, p * 8);
            // With three strings, p = 0 fills slot 3 and p = 2 fills slot 1; slot 0 keeps its
            // default.
            view.strings[string_count - p] = {d1.kind, text_at(s2, d1.offset)};
        }
        for (std::size_t i = 0; i < s5.size() / 4; ++i) view.constants.push_back(record_at<int32_t>(s5, i * 4));
        // S7 is newest first: its first record is the highest index.
        for (std::size_t p = 0; p < s7.size() / 16; ++p) {
            auto record = record_at<vuobj::SymbolRecord>(s7, p * 16);
            int32_t index = static_cast<int32_t>(h.global_count - p);
            view.symbols[index] = record;
            std::string name = text_at(s2, record.name_offset);
            // On a duplicate name the first record met wins, which is the one with the highest
            // index. Unnamed symbols can be found by index only.
            if (!name.empty() && !view.symbol_index.count(name)) view.symbol_index[name] = index;
        }
        for (std::size_t i = 0; i < code.size() / 4; ++i) view.code.push_back(record_at<uint32_t>(code, i * 4));
        for (uint32_t at19 = 0; at19 < s19.size();) {
            std::string name = text_at(s19, at19);
            // The extra 1 skips the NUL and keeps the loop moving even on an empty name.
            at19 += static_cast<uint32_t>(name.size()) + 1;
            view.shared_names.push_back(name);
        }
    } catch (const std::out_of_range &e) {
        error = e.what();
        return std::nullopt;
    }
    return view;
}

}  // namespace corpus
