// Opening and closing a call or an emulation command: its operand
// records, and an AND/OR nesting of its own so that an operator inside an
// argument never jumps out of the construct.
#pragma once

#include "vucomp/grammar/grammar_state.h"

void open_scope();
OpenConstruct close_scope();
