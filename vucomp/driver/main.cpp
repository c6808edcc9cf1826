// The vucomp program: compiles VU scripts into a VU object file (and its
// byte-swapped twin with "-O"). All the work is in the compiler's modules.
#include "vucomp/driver/compiler_main.h"

int main(int argc, char **argv) { compiler_main(argc, argv); }
