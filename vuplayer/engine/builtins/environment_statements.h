// The environment statements of the VU language (push, set, pop, show,
// reset, save, restore, eval): opcode handlers that convert VU values to
// and from the services' environment values and call the services.
#pragma once

// Installs the eight statement handlers into the machine's opcode table.
void install_environment_statements();
