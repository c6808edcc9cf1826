/*
 * Runs every emulation installer through one macro from the generated-style include list.
 */
#include "vuplayer/emulations/install_emulations.h"

#include "emulation_installers.inc"

void install_emulations() { ZR_CALL_EMULATION_INSTALLERS(); }
