// The descriptor side tables. Deques keep each descriptor's address while
// later ones are added; an index is its position from 1.
#include "vucomp/calls/routine_descriptors.h"

#include <deque>
#include <utility>

#include "vucomp/driver/diagnostics.h"
#include "vucomp/symbols/symbol_table.h"

namespace {

// The three tables are filled independently, so the same index can exist in each of them. A
// symbol's flags decide which table its value refers to.
std::deque<BuiltinDescriptor> builtins;
std::deque<RoutineDescriptor> routines;
std::deque<ExternalDeclaration> externals;

// An index that no table entry has is a compiler fault (program error 240,
// the guard of symbol indices, names the bad index).
template <typename T>
T &at(std::deque<T> &table, int index) {
    // The range is tested before 1 is subtracted, so the value 0 of a symbol without a descriptor
    // stops here and never reaches table[-1].
    if (index < 1 || index > static_cast<int>(table.size())) program_error(3, 240, index);
    return table[index - 1];
}

}  // namespace

int add_builtin_descriptor(int32_t number, ArgDescriptor args) {
    builtins.push_back(BuiltinDescriptor{number, std::move(args)});
    // The size after the push is the new entry's index: the first call returns 1, which at() maps
    // to element 0.
    return static_cast<int>(builtins.size());
}

BuiltinDescriptor &builtin_descriptor(int index) { return at(builtins, index); }
int builtin_descriptor_count() { return static_cast<int>(builtins.size()); }

int add_routine_descriptor(ArgDescriptor args) {
    routines.push_back(RoutineDescriptor{0, std::move(args)});
    return static_cast<int>(routines.size());
}

RoutineDescriptor &routine_descriptor(int index) { return at(routines, index); }
int routine_descriptor_count() { return static_cast<int>(routines.size()); }

int add_external_declaration(int32_t library_index, int32_t string_length) {
    // has_args stays false here, so declared_arguments gives null for the name until a descriptor
    // is stored in the record.
    ExternalDeclaration record;
    record.library_index = library_index;
    record.string_length = string_length;
    externals.push_back(std::move(record));
    return static_cast<int>(externals.size());
}

ExternalDeclaration &external_declaration(int index) { return at(externals, index); }
int external_declaration_count() { return static_cast<int>(externals.size()); }

const ArgDescriptor *declared_arguments(const SymbolNode &symbol) {
    // Zero and negative values, such as the -1 of an array constant, give a quiet null, where at()
    // would be fatal.
    if (symbol.value < 1) return nullptr;
    // This test must come first: an external_C routine also carries SYM_FUNCTION or SYM_PROCEDURE,
    // but its value indexes externals, not routines.
    if (symbol.flags & SYM_EXTERNAL_C) {
        if (symbol.value > external_declaration_count()) return nullptr;
        const ExternalDeclaration &record = externals[symbol.value - 1];
        return record.has_args ? &record.args : nullptr;
    }
    if (symbol.flags & (SYM_FIXED_BUILTIN | SYM_VARIABLE_BUILTIN)) {
        return symbol.value <= builtin_descriptor_count() ? &builtins[symbol.value - 1].args : nullptr;
    }
    if (symbol.flags & (SYM_FUNCTION | SYM_PROCEDURE)) {
        return symbol.value <= routine_descriptor_count() ? &routines[symbol.value - 1].args : nullptr;
    }
    return nullptr;
}

void reset_routine_descriptors() {
    // Clearing ends the life of every reference and pointer handed out, and numbering restarts at
    // 1, so symbols holding old indices must be reset too.
    builtins.clear();
    routines.clear();
    externals.clear();
}
