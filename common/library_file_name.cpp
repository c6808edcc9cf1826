// The external_C library name rule shared by the compiler and the player.
#include "common/library_file_name.h"

#include <algorithm>

std::string library_file_name(const char *path) {
    std::string file(path != nullptr ? path : "");
    std::replace(file.begin(), file.end(), '\\', '/');
    const std::size_t dot = file.rfind('.');
    const std::size_t slash = file.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) file += LIBRARY_DEFAULT_EXTENSION;
    return file;
}
