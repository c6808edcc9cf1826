// Argument descriptors of calls and the call instruction.
#include "vucomp/grammar/call_code.h"

#include "vucomp/calls/call_check.h"
#include "vucomp/code/code_buffer.h"
#include "vucomp/code/line_markers.h"
#include "vucomp/grammar/grammar_state.h"
#include "vucomp/grammar/open_construct_scope.h"
#include "vucomp/symbols/symbol_table.h"

int32_t begin_call() {
    open_scope();
    return static_cast<int32_t>(code_size());
}

// The code goes to the innermost open construct, so a call nested in an argument collects its own
// descriptor.
void add_call_argument(uint32_t code) { append_arg_code(open_construct().args, code); }

void end_call(int32_t symbol) {
    OpenConstruct call = close_scope();
    const SymbolNode &node = *get_symbol(symbol);
    bool vu_routine = (node.flags & (SYM_FUNCTION | SYM_PROCEDURE)) && !(node.flags & SYM_EXTERNAL_C);
    emit_call(node, symbol, call.args);
    // The marker is made due only after the call instruction is emitted, and not for built-ins or
    // external_C routines.
    if (vu_routine) set_file_marker_due();
}
