// Tokens, parser messages, recovery and the main-statement count.
#include "vucomp/grammar/parser_hooks.h"

#include <cstring>

#include "vucomp/code/code_buffer.h"
#include "vucomp/constants/array_constants.h"
#include "vucomp/driver/diagnostics.h"
#include "vucomp/grammar/array_literal_code.h"
#include "vucomp/grammar/declaration_code.h"
#include "vucomp/grammar/grammar_state.h"
#include "vucomp/lexer/lexer.h"

namespace {
// Links Bison's parser to the lexer and the diagnostics, with GrammarState as the shared memory
// for nesting, statement count and trace switch.
constexpr int ERROR_MAIN_STATEMENT_TWICE = 1;
constexpr int ERROR_PARSE = 35;
}  // namespace

int next_grammar_token() { return lex_token(); }

void report_parser_message(const char *message) {
    // Matches Bison's own wording exactly; other messages pass through unchanged.
    if (std::strcmp(message, "syntax error") == 0)
        message = "parse error";
    else if (std::strcmp(message, "memory exhausted") == 0)
        message = "parser stack overflow";
    report_error(ERROR_PARSE, message);
}

void recover_from_syntax_error() {
    GrammarState &s = grammar_state();
    // Everything an unfinished construct may have left in the state is dropped here, or the next
    // statement would inherit its loop depth, exits or open scopes.
    abandon_routine();
    end_declaration_list();
    s.loop_depth = 0;
    s.logical_depth = 0;
    s.logical_exits.clear();
    s.open.clear();
    s.saved_depths.clear();
    s.saved_exits.clear();
    release_literals();
    // Keeps the first entry and drops those above it.
    s.shapes.resize(1);
    set_constant_context(false);
    set_concatenation(false);
}

void end_main_statement() {
    GrammarState &s = grammar_state();
    emit_word(0);
    // Counting comes first, so a third statement reaches 3 and stays silent, as does a second one
    // after an earlier error.
    if (++s.top_level_statements == 2 && error_count() == 0) report_error(ERROR_MAIN_STATEMENT_TWICE, "");
}

int main_statement_count() { return grammar_state().top_level_statements; }

void toggle_parser_trace() {
    GrammarState &s = grammar_state();
    s.trace = !s.trace;
    set_bison_trace(s.trace);
}

bool parser_trace_enabled() { return grammar_state().trace; }

void reset_grammar() { reset_grammar_state(); }
