// The regular expressions as the script sees them: built-in 16 `match`
// and the glue that `precv` uses (compile for a command, match, hand the
// subexpressions to the script's string variables). Pattern errors stop
// the user with user error 206 and the engine's number.
#pragma once

#include "vuplayer/engine/regex/regex_pattern.h"
#include "vuplayer/engine/values/vu_string.h"
#include "vuplayer/engine/values/vu_word.h"

// Compiles the pattern value for the command (its name in messages) with
// `variable_count` subexpression variables: user error 192 when the
// pattern uses a subexpression number not below the count. The value is
// remembered (retained) with the compiled code until store_subexpressions.
void compile_for_command(VuString *pattern, const char *command, int variable_count);
// 1 when the remembered pattern matches the subject somewhere, else 0;
// program error 212 when `pattern` is not the remembered value.
int match_for_command(VuString *pattern, const char *subject);
// Gives each recorded subexpression 0..highest to its variable (each
// `variables[i]` a stack word referring to a string variable or a string
// element), then releases the remembered value and the code. Program error
// 213 when the highest number is `variable_count` or more.
void store_subexpressions(int variable_count, const VuWord *variables);

// Installs `match` into the machine's built-in table.
void install_regex_builtins();
