// vuplayer: one virtual user that runs VU object files.
#include "vuplayer/engine/startup/vu_main.h"

int main(int argc, char **argv) { return vu_main(argc, argv); }
