// Scopes of calls and emulation commands (see the header).
#include "vucomp/grammar/open_construct_scope.h"

#include <utility>

// Sets the current AND/OR depth and exits aside on stacks and restores them at the close, so the
// two calls must pair up, innermost construct first.
void open_scope() {
    GrammarState &s = grammar_state();
    s.saved_depths.push_back(s.logical_depth);
    s.saved_exits.push_back(std::move(s.logical_exits));
    s.logical_depth = 0;
    s.logical_exits.clear();
    push_open_construct();
}

OpenConstruct close_scope() {
    GrammarState &s = grammar_state();
    // Syntax error recovery empties both stacks, and back() on an empty one is undefined.
    if (!s.saved_depths.empty()) {
        s.logical_depth = s.saved_depths.back();
        s.logical_exits = std::move(s.saved_exits.back());
        s.saved_depths.pop_back();
        s.saved_exits.pop_back();
    }
    return pop_open_construct();
}
