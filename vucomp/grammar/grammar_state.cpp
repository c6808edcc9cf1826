// The grammar's state between reductions, one instance per compilation.
#include "vucomp/grammar/grammar_state.h"

#include <algorithm>
#include <cstdlib>

#include "vucomp/constants/array_constants.h"
#include "vucomp/driver/diagnostics.h"
#include "vucomp/grammar/object_list_code.h"
#include "vucomp/symbols/symbol_table.h"

namespace {
// Owns the single GrammarState, created on first use, and the parser's stack blocks.
// reset_grammar_state replaces the state, so references obtained earlier must not be used
// afterwards. Open constructs form a stack whose top is the command or call being parsed.
constexpr int PROGRAM_NO_OPEN_CONSTRUCT = 218;
GrammarState *current = nullptr;
std::vector<void *> stack_blocks;
}  // namespace

void *grammar_stack_alloc(std::size_t size) {
    void *block = std::malloc(size);
    if (block != nullptr) stack_blocks.push_back(block);
    return block;
}

void grammar_stack_free(void *block) {
    auto held = std::find(stack_blocks.begin(), stack_blocks.end(), block);
    // Forgetting the block before freeing it keeps reset_grammar_state from freeing it a second
    // time.
    if (held != stack_blocks.end()) stack_blocks.erase(held);
    std::free(block);
}

GrammarState::GrammarState() : declaration_type(TYPE_NONE), declaration_flags(SYM_DECLARED) {
    // Fills index 0 of each pool, so that a semantic value of 0 can mean none.
    texts.emplace_back();
    shapes.emplace_back();
    literals.push_back(nullptr);
}

GrammarState &grammar_state() {
    if (current == nullptr) current = new GrammarState();
    return *current;
}

void reset_grammar_state() {
    delete current;
    current = new GrammarState();
    reset_object_list_code();
    for (void *block : stack_blocks) std::free(block);
    stack_blocks.clear();
}

OpenConstruct &open_construct() {
    GrammarState &s = grammar_state();
    if (s.open.empty()) program_error(3, PROGRAM_NO_OPEN_CONSTRUCT);
    return s.open.back();
}

void push_open_construct() { grammar_state().open.emplace_back(); }

OpenConstruct pop_open_construct() {
    // open_construct stops on an empty stack, so the pop below has an element to remove.
    OpenConstruct top = std::move(open_construct());
    grammar_state().open.pop_back();
    return top;
}
