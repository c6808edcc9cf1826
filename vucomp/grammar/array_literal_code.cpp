// Array literals: each level is a compiler array whose elements are set as
// the list is read; a level of arrays takes copies of its inner literals.
#include "vucomp/grammar/array_literal_code.h"

#include "vucomp/constants/array_constants.h"
#include "vucomp/grammar/grammar_state.h"

namespace {

// The index is the array's place in the pool. Slot 0 must already exist, or the first literal
// would get index 0 and be taken for "{}".
int32_t pool(CompilerArray *array) {
    GrammarState &s = grammar_state();
    s.literals.push_back(array);
    return static_cast<int32_t>(s.literals.size() - 1);
}

// The slot is set to null, not erased, so the indexes of other literals stay valid and a second
// release does nothing.
void release(int32_t literal) {
    GrammarState &s = grammar_state();
    if (literal <= 0 || static_cast<std::size_t>(literal) >= s.literals.size()) return;
    if (s.literals[literal] != nullptr) release_array(s.literals[literal]);
    s.literals[literal] = nullptr;
}

}  // namespace

// Returns null for index 0, an index outside the pool and a literal already released, so callers
// need only one test.
CompilerArray *literal_array(int32_t literal) {
    GrammarState &s = grammar_state();
    if (literal <= 0 || static_cast<std::size_t>(literal) >= s.literals.size()) return nullptr;
    return s.literals[literal];
}

int32_t empty_literal() { return 0; }

int32_t start_literal(uint16_t element_type, int32_t value, int32_t repeat) {
    CompilerArray *array = new_literal_array(element_type);
    set_elements(array, value, repeat);
    return pool(array);
}

// For a literal without an array nothing is stored, and the same index is still passed on.
int32_t add_literal_element(int32_t literal, int32_t value, int32_t repeat) {
    if (CompilerArray *array = literal_array(literal)) set_elements(array, value, repeat);
    return literal;
}

int32_t start_literal_of_arrays(uint16_t element_type, int32_t inner, int32_t repeat) {
    CompilerArray *first = literal_array(inner);
    CompilerArray *array = new_literal_array(element_type, first);
    if (first != nullptr) set_elements(array, first, repeat);
    // The inner literal is released last, since both calls above read it and the new level holds
    // copies.
    release(inner);
    return pool(array);
}

int32_t add_literal_array(int32_t literal, int32_t inner, int32_t repeat) {
    CompilerArray *array = literal_array(literal);
    CompilerArray *element = literal_array(inner);
    // An empty inner literal adds no element to the level.
    if (array != nullptr && element != nullptr) set_elements(array, element, repeat);
    release(inner);
    return literal;
}

int32_t end_literal(int32_t literal) { return literal; }

int32_t literal_constant(int32_t literal) {
    CompilerArray *array = literal_array(literal);
    if (array == nullptr) return empty_array_constant_index();
    int32_t index = make_array_constant(array);
    release(literal);
    return index;
}

void release_literals() {
    GrammarState &s = grammar_state();
    for (std::size_t i = 1; i < s.literals.size(); ++i) release(static_cast<int32_t>(i));
    // Keeps only slot 0, so the next literal gets index 1 and older indexes must no longer be
    // used.
    s.literals.resize(1);
}
