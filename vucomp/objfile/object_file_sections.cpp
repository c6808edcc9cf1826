// Section layout of the VU object file: string pool, constants, routine
// descriptors, symbols and declarations, lists, code, array constants,
// shared names and line table, each built native and swapped together.
#include "vucomp/objfile/object_file_sections.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace vuobj {

namespace {

// Compared with a symbol's whole flag word, not used as masks.
constexpr uint32_t ROUTINE_FLAGS[] = {0x100, 0x200, 0x400, 0x800};
constexpr uint32_t FLAG_SHARED = 0x2;
constexpr uint32_t FLAG_EXTERNAL_C = 0x20;
// A mask, unlike ROUTINE_FLAGS: either bit is enough for put_declaration to look at the arguments.
constexpr uint32_t FLAG_VU_ROUTINE = 0x100 | 0x200;
constexpr uint32_t TYPE_DIMENSION_BITS = 0x30;

// Needs an exact match: 0x100 passes, but 0x120, a routine bit with FLAG_EXTERNAL_C, fails and so
// reaches the declaration branch of build_symbols.
bool has_routine_descriptor(uint32_t flags) {
    for (uint32_t f : ROUTINE_FLAGS)
        if (flags == f) return true;
    return false;
}

// Narrows without a check; build_object_image later rejects an image whose end passes UINT32_MAX.
uint32_t u32_size(std::size_t size) { return static_cast<uint32_t>(size); }

// The (argc + 4) / 5 packed code words of a descriptor, 0 where the
// descriptor holds fewer.
void put_packed_codes(DualBytes &out, const ArgumentCodes &codes) {
    // argc alone sets the word count, so the descriptor's length follows from its head: 5
    // arguments take one word, 6 take two.
    const uint32_t words = packed_code_words(codes.argc);
    for (uint32_t i = 0; i < words; ++i) out.u32(i < codes.packed.size() ? codes.packed[i] : 0);
}

// S1 and S2 up to the pool's texts: descriptors newest first, texts in
// index order.
void build_string_pool(const ObjectFileContents &contents, DualBytes &s1, DualBytes &s2) {
    // The texts must be placed before any descriptor can be written, since the two runs go in
    // opposite orders. Texts "ab" and "c" start at 0 and 3, and S1 then lists 3 before 0.
    std::vector<uint32_t> offsets;
    offsets.reserve(contents.strings.size());
    for (const PoolString &s : contents.strings) {
        offsets.push_back(u32_size(s2.size()));
        s2.text(s.text);
    }
    for (std::size_t i = contents.strings.size(); i-- > 0;) {
        const StringDescriptor d{contents.strings[i].kind, 0, offsets[i]};
        s1.record(d, STRING_DESCRIPTOR_FIELDS);
    }
}

// S9 entries of one external_C symbol; returns the offset of its
// declaration record.
uint32_t put_declaration(DualBytes &s9, const SymbolInput &symbol) {
    const ExternalDeclarationInput &ext = symbol.external;
    // The starting values of the two offsets stay when the symbol has no arguments or dimensions
    // to write.
    DeclarationRecord record{ext.library_index, NO_OFFSET, 0, ext.declared};
    if ((symbol.flags & FLAG_VU_ROUTINE) != 0 && ext.arguments.argc >= 1) {
        // Taken before the head is appended, so it points at the head, with the packed codes right
        // behind it.
        record.arguments_offset = u32_size(s9.size());
        const ArgumentDescriptorHead head{ext.arguments.argc, ext.arguments.argm, 0};
        s9.record(head, ARGUMENT_DESCRIPTOR_FIELDS);
        put_packed_codes(s9, ext.arguments);
    }
    if ((symbol.type & TYPE_DIMENSION_BITS) != 0 && !ext.dimensions.empty()) {
        // Innermost first, each pointing at the record written before it.
        uint32_t inner = NO_OFFSET;
        // The input is outermost first, so the walk runs backwards. With two levels, the inner
        // record goes in at x with NO_OFFSET, the outer one follows it and points at x, and the
        // declaration points at the outer one.
        for (std::size_t i = ext.dimensions.size(); i-- > 0;) {
            DimensionRecord d = ext.dimensions[i];
            d.inner = inner;
            inner = u32_size(s9.size());
            s9.record(d, DIMENSION_RECORD_FIELDS);
        }
        record.dimensions_offset = inner;
    }
    // The declaration record comes last because both of its offsets must be known by then; its own
    // offset becomes the symbol's value in S7.
    const uint32_t at = u32_size(s9.size());
    s9.record(record, DECLARATION_RECORD_FIELDS);
    return at;
}

// S6, S7, S9 and the symbol names of S2, in S7 order; S19 gets the names
// of the shared symbols. Returns the number of shared symbols.
uint32_t build_symbols(const ObjectFileContents &contents, ObjectFileImage &image) {
    DualBytes &s2 = image.section[2];
    DualBytes &s6 = image.section[6];
    DualBytes &s7 = image.section[7];
    DualBytes &s9 = image.section[9];
    DualBytes &s19 = image.section[19];
    uint32_t shared = 0;
    for (const SymbolInput &symbol : contents.symbols) {
        // S2 already holds the pool's texts, so name offsets go on from there. The size must be
        // read before the name is appended.
        SymbolRecord record{u32_size(s2.size()), symbol.type, 0, symbol.value, symbol.flags};
        s2.text(symbol.name);
        if ((symbol.flags & FLAG_SHARED) != 0) {
            s19.text(symbol.name);
            ++shared;
        }
        // The value given for a routine or external_C symbol is replaced by an offset into S6 or
        // S9; other symbols keep theirs.
        if (has_routine_descriptor(symbol.flags)) {
            record.value = u32_size(s6.size());
            const RoutineDescriptorHead head{symbol.routine_entry, symbol.arguments.argc, symbol.arguments.argm, 0};
            s6.record(head, ROUTINE_DESCRIPTOR_FIELDS);
            put_packed_codes(s6, symbol.arguments);
        } else if ((symbol.flags & FLAG_EXTERNAL_C) != 0) {
            record.value = put_declaration(s9, symbol);
        }
        s7.record(record, SYMBOL_RECORD_FIELDS);
    }
    return shared;
}

void build_libraries(const ObjectFileContents &contents, DualBytes &s2, DualBytes &s8) {
    for (const std::string &name : contents.libraries) {
        // One word per library: where its name starts within S2, after the pool texts and symbol
        // names.
        s8.u32(u32_size(s2.size()));
        s2.text(name);
    }
}

// S10: the configurations, then their recorded columns.
void build_datapools(const ObjectFileContents &contents, DualBytes &s10) {
    for (const DatapoolConfig &config : contents.datapools) {
        s10.string(config.name);
        s10.u32(config.flags);
        s10.u32(u32_size(config.columns.size()));
    }
    // Columns carry no mark of their configuration, so they must follow the same order as the
    // heads. With counts 2 and 1, the third column belongs to the second configuration.
    for (const DatapoolConfig &config : contents.datapools) {
        for (const DatapoolColumn &column : config.columns) {
            s10.string(column.name);
            if (column.from_variable) {
                // The marker stands where a literal value would have its length word.
                s10.u32(DATAPOOL_VALUE_FROM_VARIABLE);
                s10.u32(column.variable_index);
            } else {
                s10.string(column.value);
            }
        }
    }
}

// S12: each list that is not empty, its byte length in front.
void build_info(const ObjectFileContents &contents, DualBytes &s12) {
    if (!contents.servers.empty()) {
        // Built apart because the length goes in front. It leaves out the tag and itself: label
        // "a" and value "bc" make 6 + 7 = 13 bytes.
        DualBytes body;
        for (const ServerEntry &entry : contents.servers) {
            body.string(entry.label);
            body.string(entry.value);
        }
        s12.u32(INFO_SERVER_LIST);
        s12.u32(u32_size(body.size()));
        s12.append(body);
    }
    if (!contents.idl_repositories.empty()) {
        DualBytes body;
        for (const std::string &name : contents.idl_repositories) body.string(name);
        s12.u32(INFO_IDL_LIST);
        s12.u32(u32_size(body.size()));
        s12.append(body);
    }
}

// S13: the caches, then their cookies.
void build_cookies(const ObjectFileContents &contents, DualBytes &s13) {
    for (const CookieCache &cache : contents.cookie_caches) {
        s13.missing_string();
        s13.u32(0);
        s13.u32(u32_size(cache.cookies.size()));
    }
    for (const CookieCache &cache : contents.cookie_caches) {
        for (const Cookie &cookie : cache.cookies) {
            s13.string(cookie.name);
            s13.string(cookie.value);
            s13.string(cookie.third);
            s13.string(cookie.fourth);
            // An absent value is written as length 0, while an empty one has length 1 and its NUL.
            if (cookie.secure)
                s13.string(*cookie.secure);
            else
                s13.missing_string();
        }
    }
}

// S17: the array objects newest first.
void build_array_objects(const ObjectFileContents &contents, DualBytes &s17) {
    for (std::size_t i = contents.array_objects.size(); i-- > 0;)
        s17.record(contents.array_objects[i], ARRAY_OBJECT_FIELDS);
}

}  // namespace

DualBytes encode_prefix(const FilePrefix &prefix) {
    uint32_t words[PREFIX_WORDS];
    // Copying the prefix as plain words relies on it being made of 32-bit fields only; a narrower
    // field would be swapped wrongly.
    std::memcpy(words, &prefix, sizeof words);
    DualBytes out;
    for (uint32_t word : words) out.u32(word);
    return out;
}

// Fills the sections first, then derives the prefix from their sizes. On failure it returns false
// with errno set and leaves the prefix as it was, though the sections have already been replaced.
bool build_object_image(const ObjectFileContents &contents, ObjectFileImage &image) {
    for (DualBytes &section : image.section) section.clear();
    auto &s = image.section;

    // The first three calls all append to S2, so their order fixes its layout: pool texts, symbol
    // names, library names.
    build_string_pool(contents, s[1], s[2]);
    const uint32_t shared_count = build_symbols(contents, image);
    build_libraries(contents, s[2], s[8]);
    for (int32_t value : contents.constants) s[5].u32(static_cast<uint32_t>(value));
    build_datapools(contents, s[10]);
    for (const std::string &name : contents.sync_points) s[11].string(name);
    build_info(contents, s[12]);
    build_cookies(contents, s[13]);
    for (uint32_t word : contents.code) s[14].u32(word);
    build_array_objects(contents, s[17]);
    s[18] = contents.array_data;
    s[20] = contents.line_table;

    // Runs handed over whole must have two copies of one size.
    for (const DualBytes &section : s) {
        // size() looks at the native copy only, so copies of different sizes would make the
        // offsets wrong for the swapped file.
        if (!section.consistent()) {
            errno = EINVAL;
            return false;
        }
    }

    // Offsets of every section, checked to fit the file's 32-bit words.
    uint64_t offset[SECTION_COUNT + 2];
    // Indexed by section number from 1, so slot 0 is unused and the last slot holds the end of the
    // file. The 64-bit sums cannot wrap before the limit is tested.
    offset[1] = FIRST_SECTION_OFFSET;
    for (int i = 1; i <= SECTION_COUNT; ++i) offset[i + 1] = offset[i] + s[i].size();
    if (offset[SECTION_COUNT + 1] > UINT32_MAX) {
        errno = EFBIG;
        return false;
    }
    // The cast loses nothing here, as no section starts beyond the end just checked.
    auto at = [&](int i) { return static_cast<uint32_t>(offset[i]); };
    auto size = [&](int i) { return u32_size(s[i].size()); };

    FilePrefix &p = image.prefix;
    p = FilePrefix{};
    // Sections 3, 4, 15 and 16 get no bytes in this function, so their sizes are recorded as 0.
    p.header = FileHeader{contents.release_word,
                          contents.global_count,
                          contents.entry_offset,
                          size(1),
                          size(2),
                          size(5),
                          size(6),
                          size(7),
                          size(14),
                          size(15),
                          size(16),
                          size(20)};
    p.shared = SharedBlock{shared_count, at(19), size(19)};
    p.arrays = ArrayBlock{size(3), size(4), size(17), size(18)};
    p.libraries = LibraryBlock{size(8), size(9)};
    p.datapools = DatapoolBlock{at(10),
                                size(10),
                                u32_size(contents.datapools.size()),
                                at(11),
                                size(11),
                                u32_size(contents.sync_points.size()),
                                contents.feature_flags | FEATURE_ALWAYS};
    p.info = InfoBlock{at(12), size(12)};
    p.cookies = CookieBlock{at(13), u32_size(contents.cookie_caches.size()), size(13)};
    return true;
}

}  // namespace vuobj
