// declare_name: checks that a name is still what the lexer made of it, then
// gives it its type and flags and, by kind, its shared index, initial value,
// array constant or external_C declaration record (resolved against the
// libraries at once, so an unknown external name stops the compilation).
#include "vucomp/calls/declarations.h"

#include <cstring>

#include "vucomp/calls/external_libraries.h"
#include "vucomp/calls/routine_descriptors.h"
#include "vucomp/constants/array_constants.h"
#include "vucomp/driver/diagnostics.h"
#include "vucomp/objfile/object_file_writer.h"
#include "vucomp/symbols/symbol_table.h"

namespace {

int shared_count = 0;

constexpr char ERP_NAME_PREFIX[] = "VuErp";
constexpr char CO_INITIALIZE_NAME[] = "vu_CoInitialize";

constexpr uint16_t ROUTINE_FLAGS = SYM_FUNCTION | SYM_PROCEDURE;
// An initialised name keeps its storage-class bits and is marked as
// holding its initial value.
constexpr int INITIALISED_KEEP_MASK = 0x3f;

int normal_type(int type) { return type == TYPE_NONE ? 0 : type; }

void declare_external(SymbolNode &node, const Declaration &declaration) {
    const char *name = node.name.c_str();
    int mode = (node.flags & ROUTINE_FLAGS) ? 0 : RESOLVE_DATA;
    if (std::strncmp(name, ERP_NAME_PREFIX, sizeof ERP_NAME_PREFIX - 1) == 0) {
        vuobj::set_feature_flag(vuobj::FEATURE_VUERP);
        mode |= RESOLVE_ERP_FIRST;
    }
    if (std::strcmp(name, CO_INITIALIZE_NAME) == 0) vuobj::set_feature_flag(vuobj::FEATURE_CO_INITIALIZE);
    // Kept undefined so that later uses do not turn it into a plain global.
    node.flags = static_cast<uint16_t>((node.flags | SYM_UNDEFINED) & ~SYM_DECLARED);
    int library = resolve_external(name, mode);
    int32_t length = type_base(node.type) == TYPE_STRING ? declaration.string_length : 0;
    node.value = add_external_declaration(library, length);
}

void declare_array(SymbolNode &node, const Declaration &declaration) {
    const Dimension *shape = declaration.array_shape;
    int levels = dimension_levels(shape) + type_dimensions(node.type);
    if (levels > MAX_ARRAY_DIMENSIONS) user_error(3, 18, node.name.c_str());
    node.type = static_cast<uint16_t>(type_with_dimensions(node.type, levels));

    if (node.flags & SYM_EXTERNAL_C) {
        ExternalDeclaration &record = external_declaration(node.value);
        int count = 0;
        for (const Dimension *level = shape; level; level = level->inner.get()) {
            if (!level->fixed()) {
                report_error(34, node.name.c_str());
                return;
            }
            record.dimension_sizes[count++] = level->limit;
        }
        record.dimension_count = count;
        return;
    }
    if (node.flags & (SYM_ARGUMENT | SYM_FUNCTION)) return;

    CompilerArray *array = declaration.array_initialiser;
    bool made_here = array == nullptr;
    if (made_here) array = new_array(*shape, node.name);
    array->owner = node.name;
    node.value = make_array_constant(array);
    // The constant holds its own copy; an empty initial array made here
    // has no other use.
    if (made_here) release_array(array);
    node.flags = static_cast<uint16_t>((node.flags & INITIALISED_KEEP_MASK) | SYM_ARRAY);
}

}  // namespace

bool declare_name(int symbol_index, const Declaration &declaration) {
    SymbolNode &node = *get_symbol(symbol_index);
    if (node.type != normal_type(declaration.expected_type) || node.flags != declaration.expected_flags) {
        report_error(declaration.expected_flags == SYM_ARGUMENT ? 32 : 33, node.name.c_str());
        return false;
    }
    node.type = static_cast<uint16_t>(normal_type(declaration.type));
    node.flags = static_cast<uint16_t>(declaration.flags);
    if (node.flags & SYM_SHARED) node.value = shared_count++;
    if (node.flags & SYM_EXTERNAL_C) declare_external(node, declaration);

    if (declaration.array_shape == nullptr) {
        if (declaration.has_initialiser) {
            node.value = declaration.initialiser;
            node.flags = static_cast<uint16_t>((node.flags & INITIALISED_KEEP_MASK) | SYM_ARRAY);
        }
    } else {
        declare_array(node, declaration);
    }
    return true;
}

int shared_variable_count() { return shared_count; }

void reset_declarations() { shared_count = 0; }
