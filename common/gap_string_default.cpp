// The stand-in for GUI playback's ReadAGapString while GUI playback is not
// built: it serves no option. A program that links GUI playback gets the
// real export instead (this definition is weak).
#include <cstring>

#include "common/gap_options.h"

extern "C" __attribute__((weak)) unsigned ReadAGapString(char *buffer, unsigned) {
    buffer[0] = '\0';
    return 0;
}
