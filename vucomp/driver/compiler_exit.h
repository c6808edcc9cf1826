// The compiler's one way out: cleanup_exit (declared with the diagnostics)
// closes or removes the outputs, removes every temporary, writes the end
// byte on the listing channel and exits.
#pragma once

// The object file path named when closing the outputs fails at exit.
void set_exit_output_path(const char *path);
