// write_object_file() over the compiler's own tables: the string pool, the
// constant table, the written globals with their descriptors and
// declarations, the libraries, the grammar's lists, the code, the array
// constants and the line table, turned into the writer's plain records.
#include <memory>

#include "vucomp/calls/external_libraries.h"
#include "vucomp/calls/routine_descriptors.h"
#include "vucomp/code/code_buffer.h"
#include "vucomp/constants/array_constants.h"
#include "vucomp/constants/constant_table.h"
#include "vucomp/constants/string_pool.h"
#include "vucomp/lexer/tokens.h"
#include "vucomp/objfile/line_table.h"
#include "vucomp/objfile/object_file_lists.h"
#include "vucomp/objfile/object_file_writer.h"
#include "vucomp/symbols/symbol_table.h"

namespace vuobj {

namespace {

ArgumentCodes file_codes(const ArgDescriptor &args) { return ArgumentCodes{args.argc, args.argm, args.argt}; }

// The fixed-size dimension chain of an external_C array, outermost first.
// A "string:N" array carries its fixed length on every level.
std::vector<DimensionRecord> external_dimensions(const ExternalDeclaration &ext, int type) {
    const uint16_t base = type_base(type) == TYPE_STRING ? VU_TYPE_STRING : VU_TYPE_INT;
    std::unique_ptr<Dimension> chain;
    for (int i = ext.dimension_count; i-- > 0;)
        chain = new_dimension(VU_DIM_NOT_GIVEN, ext.dimension_sizes[i], VU_DIM_NOT_GIVEN, std::move(chain), base);
    std::vector<DimensionRecord> records;
    for (const Dimension *level = chain.get(); level != nullptr; level = level->inner.get()) {
        DimensionRecord d = dimension_file_record(*level);
        if (base == VU_TYPE_STRING) d.fixed_string_length = static_cast<uint16_t>(ext.string_length);
        records.push_back(d);
    }
    return records;
}

bool valid_index(int32_t index, int count) { return index >= 1 && index <= count; }

// The compiler marks an environment variable by its token; the file carries
// the format's own type code for it.
uint16_t file_symbol_type(const SymbolNode &node) {
    if (node.flags & SYM_KEYWORD) {
        switch (node.type) {
        case vu_token::EVAR: return ENV_TYPE_INT;
        case vu_token::STR_EVAR: return ENV_TYPE_TEXT;
        case vu_token::BK_EVAR: return ENV_TYPE_LIST;
        }
    }
    return node.type;
}

SymbolInput file_symbol(const SymbolNode &node) {
    SymbolInput symbol;
    symbol.name = node.name;
    symbol.type = file_symbol_type(node);
    symbol.value = static_cast<uint32_t>(node.value);
    symbol.flags = node.flags;
    switch (node.flags) {
    case SYM_FIXED_BUILTIN:
    case SYM_VARIABLE_BUILTIN:
        if (valid_index(node.value, builtin_descriptor_count())) {
            const BuiltinDescriptor &b = builtin_descriptor(node.value);
            symbol.routine_entry = static_cast<uint32_t>(b.number);
            symbol.arguments = file_codes(b.args);
        }
        return symbol;
    case SYM_FUNCTION:
    case SYM_PROCEDURE:
        if (valid_index(node.value, routine_descriptor_count())) {
            const RoutineDescriptor &r = routine_descriptor(node.value);
            symbol.routine_entry = r.entry_offset;
            symbol.arguments = file_codes(r.args);
        }
        return symbol;
    default: break;
    }
    if ((node.flags & SYM_EXTERNAL_C) != 0 && valid_index(node.value, external_declaration_count())) {
        const ExternalDeclaration &ext = external_declaration(node.value);
        symbol.external.library_index = static_cast<uint32_t>(ext.library_index);
        if (ext.has_args) symbol.external.arguments = file_codes(ext.args);
        if (type_dimensions(node.type) != 0) symbol.external.dimensions = external_dimensions(ext, node.type);
        symbol.external.declared = static_cast<uint32_t>(ext.string_length);
    }
    return symbol;
}

}  // namespace

void write_object_file() {
    ObjectFileContents contents;
    contents.release_word = compiled_release_word();
    contents.global_count = static_cast<uint32_t>(global_count());
    contents.entry_offset = compiled_entry_offset();
    contents.feature_flags = compiled_feature_flags();

    // A literal may hold NUL bytes of its own: take the text by its length.
    for (int32_t i = 1; i <= string_count(); ++i) {
        const StringEntry &entry = string_entry(i);
        const uint32_t length = entry.length > 0 ? entry.length - 1 : 0;
        contents.strings.push_back(PoolString{static_cast<int16_t>(entry.kind), std::string(string_text(i), length)});
    }
    contents.constants.assign(constant_values(), constant_values() + constant_count());

    for (const SymbolNode *node = next_written_global(1); node != nullptr; node = next_written_global(0))
        contents.symbols.push_back(file_symbol(*node));
    for (int i = 0; i < library_count(); ++i) contents.libraries.emplace_back(library_name(i));

    collect_object_file_lists(contents);
    contents.code = compiled_code().words();

    for (std::size_t i = 1; i <= array_constant_count(); ++i)
        contents.array_objects.push_back(array_constant_object(-static_cast<int32_t>(i)));
    const auto &native_data = array_data();
    const auto swapped_data = array_data_swapped();
    contents.array_data = DualBytes::from_pair(std::vector<uint8_t>(native_data.begin(), native_data.end()),
                                               std::vector<uint8_t>(swapped_data.begin(), swapped_data.end()));

    contents.line_table = line_table_records();
    write_object_file(contents);
}

}  // namespace vuobj
