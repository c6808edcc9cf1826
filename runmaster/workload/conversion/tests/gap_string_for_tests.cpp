// A ReadAGapString for the conversion tests: it serves every option once a
// test turns it on, else (like the stand-in) none.
#include <cstdio>

#include "common/gap_options.h"

bool gap_strings_served = false;

extern "C" unsigned ReadAGapString(char *buffer, unsigned id) {
    if (!gap_strings_served) {
        buffer[0] = '\0';
        return 0;
    }
    const int length = std::snprintf(buffer, 260, id == 315 ? "\"" : "v%u", id);
    return static_cast<unsigned>(length + 1);
}
