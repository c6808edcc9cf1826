// Installs the opcode and built-in handlers of every protocol emulation
// built into the player (sockets, HTTP, protocol drivers). Called once at
// start-up, after the general built-ins and before the first load.
#pragma once

void install_emulations();
